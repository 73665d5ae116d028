# The include checks themselves, on a copy of the firmware: they pass on the
# tree as it is, and fail on an include planted one rank up and on a circle
# planted between two modules.
#
# Run: cmake -DROOT=<repository> -DWORK=<empty scratch folder> -P check_includes_test.cmake
function(run_check script expect_fail pattern what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${ROOT}/cmake/${script}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(text "${out}${err}")
  if(expect_fail AND rc EQUAL 0)
    message(FATAL_ERROR "${what}: ${script} passed\n${text}")
  elseif(NOT expect_fail AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: ${script} failed\n${text}")
  endif()
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: ${script} did not say \"${pattern}\"\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${ROOT}/firmware ${ROOT}/lib DESTINATION ${WORK})

run_check(check_includes.cmake OFF "folder ranks.*firmware/board.*firmware/app" "the tree as it is")
run_check(check_include_cycles.cmake OFF "" "the tree as it is")

# The tick (core, a service) including the command table (cmd, above it).
set(tick ${WORK}/firmware/core/tick.h)
file(READ ${tick} original)
file(APPEND ${tick} "#include \"cmd/commands.h\"\n")
run_check(check_includes.cmake ON
          "firmware/core/tick.h: \"cmd/commands.h\" goes up from firmware/core \\(3\\) to firmware/cmd"
          "an upward include")
file(WRITE ${tick} "${original}")

# Two modules of one folder that include each other: the ranks allow it,
# the module check does not.
file(WRITE ${WORK}/firmware/core/loop_a.h "#pragma once\n#include \"core/loop_b.h\"\n")
file(WRITE ${WORK}/firmware/core/loop_b.h "#pragma once\n#include \"core/loop_a.h\"\n")
run_check(check_includes.cmake OFF "" "a circle inside one folder")
run_check(check_include_cycles.cmake ON "firmware/core/loop_a -> firmware/core/loop_b" "a circle")

# A file in a folder without a rank.
file(REMOVE ${WORK}/firmware/core/loop_a.h ${WORK}/firmware/core/loop_b.h)
file(WRITE ${WORK}/firmware/extra/extra.h "#pragma once\n")
run_check(check_includes.cmake ON "firmware/extra/extra.h: its folder has no rank" "an unranked folder")

file(REMOVE_RECURSE ${WORK})
