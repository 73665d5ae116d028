# Runs dispatch-budget once per budgeted line under callgrind, collecting only
# inside dispatchFind, and fails if any line costs more than LIMIT
# instructions (or is taken by another entry than the one it is meant for).
#   cmake -DVALGRIND=... -DPROGRAM=... -DLIMIT=5000 -DWORK_DIR=... -P run_budget.cmake
if(NOT VALGRIND)
  message(FATAL_ERROR "valgrind not found: the dispatch budget needs it (Debian package valgrind)")
endif()
file(MAKE_DIRECTORY ${WORK_DIR})

execute_process(COMMAND ${PROGRAM} --list OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --list failed")
endif()
string(REPLACE "\n" ";" entries "${listing}")

set(failed 0)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^([0-9]+)\t([0-9]+)\t(.*)$")
    continue()
  endif()
  set(index ${CMAKE_MATCH_1})
  set(expected ${CMAKE_MATCH_2})
  set(line "${CMAKE_MATCH_3}")
  set(out ${WORK_DIR}/callgrind.${index})
  file(REMOVE ${out})
  execute_process(
    COMMAND ${VALGRIND} --tool=callgrind --collect-atstart=no
            --toggle-collect=dispatchFind*
            --callgrind-out-file=${out} ${PROGRAM} ${index}
    OUTPUT_VARIABLE taken OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE log
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "\"${line}\": taken by entry ${taken}, expected ${expected}\n${log}")
    set(failed 1)
    continue()
  endif()
  file(STRINGS ${out} summary REGEX "^summary: [0-9]+$")
  if(NOT summary MATCHES "^summary: ([0-9]+)$" OR CMAKE_MATCH_1 EQUAL 0)
    message(SEND_ERROR "\"${line}\": no instructions counted in dispatchFind\n${log}")
    set(failed 1)
    continue()
  endif()
  set(count ${CMAKE_MATCH_1})
  if(count GREATER LIMIT)
    message(SEND_ERROR "\"${line}\" (entry ${expected}): ${count} instructions, budget ${LIMIT}")
    set(failed 1)
  else()
    message(STATUS "\"${line}\" (entry ${expected}): ${count} instructions")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "dispatch budget of ${LIMIT} instructions per line not kept")
endif()
