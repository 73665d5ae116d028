# Runs demo_card.vsim on a copy of the demo card image, so that other tests
# may hold the image itself (voxa-sim locks the card it uses).
#   cmake -DSIM=<voxa-sim> -DCARD=<card.img> -DSCRIPT=<vsim> -DWORK=<dir> -P run_demo_card.cmake
file(MAKE_DIRECTORY ${WORK})
file(COPY_FILE ${CARD} ${WORK}/card.img)
execute_process(COMMAND ${SIM} --card ${WORK}/card.img --script ${SCRIPT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE ${WORK}/card.img)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "voxa-sim exit status ${rc}\n${err}")
endif()
