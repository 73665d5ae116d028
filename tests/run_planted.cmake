# Runs copies of one scenario script with a step planted in each, and
# requires every copy to fail its expects (exit status 1, the failing step
# named on standard error): a scenario that says a port stays silent or
# answers exactly so must notice an extra report or reply.
#
# NAME.plant holds pairs of lines: "after LINE" names a line of NAME.vsim
# (its first occurrence) and "plant STEP" the step put right after it.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/scenario_args.cmake)
scenario_args(${dir} ${name} args)
file(READ ${SCRIPT} text)
file(STRINGS ${dir}/${name}.plant plants)
set(after "")
set(n 0)
foreach(line IN LISTS plants)
  if(line MATCHES "^after (.*)$")
    set(after "${CMAKE_MATCH_1}")
    continue()
  endif()
  if(NOT line MATCHES "^plant (.*)$" OR after STREQUAL "")
    message(FATAL_ERROR "${name}.plant: expected 'after LINE' then 'plant STEP', not: ${line}")
  endif()
  set(step "${CMAKE_MATCH_1}")
  string(FIND "${text}" "\n${after}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}.plant: ${name}.vsim has no line '${after}'")
  endif()
  string(LENGTH "\n${after}\n" len)
  math(EXPR cut "${at} + ${len}")
  string(SUBSTRING "${text}" 0 ${cut} head)
  string(SUBSTRING "${text}" ${cut} -1 tail)
  math(EXPR n "${n} + 1")
  set(copy ${WORK}/${name}.planted${n}.vsim)
  file(WRITE ${copy} "${head}${step}\n${tail}")
  execute_process(COMMAND ${SIM} --script ${copy} ${args} WORKING_DIRECTORY ${WORK}
                  OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "expect")
    message(FATAL_ERROR "${name}: '${step}' planted after '${after}' went unnoticed "
                        "(exit status ${rc}):\n${err}")
  endif()
  message(STATUS "${name}: '${step}' after '${after}': ${err}")
  set(after "")
endforeach()
if(n EQUAL 0)
  message(FATAL_ERROR "${name}.plant plants nothing")
endif()
