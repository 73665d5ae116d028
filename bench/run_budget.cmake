# Runs a budget program once per case under callgrind, collecting only inside
# the measured function, and fails if a case costs more than its limit (or did
# not take the path it names). The program lists its cases with --list, one
# "index<TAB>limit<TAB>description" per line, and exits 0 from `PROGRAM index`
# when the case went the way it should.
#   cmake -DVALGRIND=... -DPROGRAM=... -DMEASURE=function -DWHAT=name -DWORK_DIR=... -P run_budget.cmake
if(NOT VALGRIND)
  message(FATAL_ERROR "valgrind not found: the ${WHAT} budget needs it (Debian package valgrind)")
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
  set(limit ${CMAKE_MATCH_2})
  set(name "${CMAKE_MATCH_3}")
  set(out ${WORK_DIR}/callgrind.${index})
  file(REMOVE ${out})
  execute_process(
    COMMAND ${VALGRIND} --tool=callgrind --collect-atstart=no
            --toggle-collect=${MEASURE}*
            --callgrind-out-file=${out} ${PROGRAM} ${index}
    OUTPUT_VARIABLE taken OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE log
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: did not end where it should (${taken})\n${log}")
    set(failed 1)
    continue()
  endif()
  file(STRINGS ${out} summary REGEX "^summary: [0-9]+$")
  if(NOT summary MATCHES "^summary: ([0-9]+)$" OR CMAKE_MATCH_1 EQUAL 0)
    message(SEND_ERROR "${name}: no instructions counted\n${log}")
    set(failed 1)
    continue()
  endif()
  set(count ${CMAKE_MATCH_1})
  if(count GREATER limit)
    message(SEND_ERROR "${name}: ${count} instructions, budget ${limit}")
    set(failed 1)
  else()
    message(STATUS "${name}: ${count} instructions (budget ${limit})")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${WHAT} budget not kept")
endif()
