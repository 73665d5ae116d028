# Runs every scenario twice, once with the simulator's tickless idle and once
# with it off (VOXA_SIM_NO_TICKLESS=1), each in a working folder of its own,
# and requires every file the two runs leave (what the module sent, the
# trace, the cards it wrote, the screens) to be equal byte for byte. STRICT=1
# runs both in the strict interrupt mode. Each run is also an ordinary
# scenario run (run_scenario.cmake), so its own checks must pass too.
file(GLOB scripts ${SCENARIOS}/*.vsim)
list(SORT scripts)
if(NOT scripts)
  message(FATAL_ERROR "no scenario scripts in ${SCENARIOS}")
endif()
set(env "")
if(STRICT)
  list(APPEND env VOXA_SIM_STRICT_IRQ=1)
endif()
# Both folders (WORK-on, WORK-off) sit as deep as the scenarios' own, so
# the cards their .args name by relative path are found from either.
file(REMOVE_RECURSE ${WORK}-on ${WORK}-off)
set(failed "")
foreach(script ${scripts})
  get_filename_component(name ${script} NAME_WE)
  foreach(mode on off)
    set(run_env ${env})
    if(mode STREQUAL "off")
      list(APPEND run_env VOXA_SIM_NO_TICKLESS=1)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${run_env}
                            ${CMAKE_COMMAND} -DSIM=${SIM} -DSCRIPT=${script}
                            -DWORK=${WORK}-${mode} -P ${RUN_SCENARIO}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      list(APPEND failed "${name} (tickless ${mode}): ${out}")
    endif()
  endforeach()
  foreach(want ${name}.actual ${name}.trace)
    if(NOT EXISTS ${WORK}-on/${want})
      list(APPEND failed "${name}: no ${want} to compare")
    endif()
  endforeach()
endforeach()
# Compared once all have run (a later scenario may write a file of the same
# name). A trace names the card by its path, which holds the folder's name.
file(GLOB_RECURSE on_files RELATIVE ${WORK}-on ${WORK}-on/*)
file(GLOB_RECURSE off_files RELATIVE ${WORK}-off ${WORK}-off/*)
list(SORT on_files)
list(SORT off_files)
if(NOT on_files STREQUAL off_files)
  list(APPEND failed "the runs left different files: [${on_files}] [${off_files}]")
endif()
foreach(f ${on_files})
  if(f MATCHES "\\.trace$")
    file(READ ${WORK}-on/${f} on_text)
    file(READ ${WORK}-off/${f} off_text)
    string(REPLACE "${WORK}-on/" "" on_text "${on_text}")
    string(REPLACE "${WORK}-off/" "" off_text "${off_text}")
    if(NOT on_text STREQUAL off_text)
      list(APPEND failed "${f} differs with tickless idle on and off")
    endif()
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}-on/${f} ${WORK}-off/${f}
                  RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    list(APPEND failed "${f} differs with tickless idle on and off")
  endif()
endforeach()
if(failed)
  string(REPLACE ";" "\n" failed "${failed}")
  message(FATAL_ERROR "${failed}")
endif()
list(LENGTH scripts n)
message(STATUS "${n} scenarios equal with tickless idle on and off")
