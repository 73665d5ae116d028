# Runs one scenario script. The script's own expect steps check the answers
# (voxa-sim exits 1 when one is not met), NAME.status the exit status (default
# 0) and NAME.err a text standard error must contain. Where the exact byte
# stream is the point (flow control bytes, receive edges, CRC lines,
# frame-buffer rows), NAME.out holds it and what the module sent must equal
# it byte for byte; without NAME.out only the expects and the exit status
# count.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
file(MAKE_DIRECTORY ${WORK})
set(actual ${WORK}/${name}.actual)
include(${CMAKE_CURRENT_LIST_DIR}/scenario_args.cmake)
scenario_args(${dir} ${name} args)
# A card image the scenario names is used through a copy of its own: the
# module may write to its card, and a card in use by one voxa-sim is refused
# to another (scenarios run side by side).
set(card_next OFF)
set(own_args "")
foreach(a IN LISTS args)
  if(card_next AND NOT IS_ABSOLUTE "${a}")
    set(a ${WORK}/${a})
  endif()
  if(card_next AND NOT IS_DIRECTORY "${a}" AND EXISTS "${a}")
    file(COPY_FILE ${a} ${WORK}/${name}.card.img)
    set(a ${WORK}/${name}.card.img)
  endif()
  set(card_next OFF)
  if(a STREQUAL "--card")
    set(card_next ON)
  endif()
  list(APPEND own_args "${a}")
endforeach()
set(args "${own_args}")
execute_process(COMMAND ${SIM} --script ${SCRIPT} --trace ${WORK}/${name}.trace ${args}
                WORKING_DIRECTORY ${WORK}
                OUTPUT_FILE ${actual} ERROR_VARIABLE err RESULT_VARIABLE rc)
set(want_rc 0)
if(EXISTS ${dir}/${name}.status)
  file(READ ${dir}/${name}.status want_rc)
  string(STRIP "${want_rc}" want_rc)
endif()
if(NOT rc STREQUAL want_rc)
  message(FATAL_ERROR "${name}: exit status ${rc}, expected ${want_rc}\n${err}")
endif()
if(EXISTS ${dir}/${name}.err)
  file(READ ${dir}/${name}.err want_err)
  string(STRIP "${want_err}" want_err)
  string(FIND "${err}" "${want_err}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: standard error lacks \"${want_err}\":\n${err}")
  endif()
endif()
if(NOT EXISTS ${dir}/${name}.out AND NOT EXISTS ${dir}/${name}.status
   AND NOT EXISTS ${dir}/${name}.err)
  file(STRINGS ${SCRIPT} expects REGEX "^[ \t]*expect1?(-exact|-none)?[ \t]")
  if(NOT expects)
    message(FATAL_ERROR "${name}: checks nothing: no expect step and no ${name}.out")
  endif()
endif()
if(EXISTS ${dir}/${name}.out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${actual} ${dir}/${name}.out
                  RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    file(READ ${actual} got HEX)
    file(READ ${dir}/${name}.out want HEX)
    message(FATAL_ERROR "${name}: output differs\n got (hex): ${got}\nwant (hex): ${want}")
  endif()
endif()
