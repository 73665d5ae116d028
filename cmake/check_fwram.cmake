# Every writable variable of the firmware must sit in the fwram_* sections, so
# that the simulator can put all firmware RAM back to its power-on values.
execute_process(COMMAND ${READELF} -SW ${OBJ} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${OBJ}")
endif()
string(REGEX MATCHALL "\\] (\\.data[^ ]*|\\.bss[^ ]*|\\.tbss[^ ]*|\\.tdata[^ ]*) " found "${sections}")
foreach(s IN LISTS found)
  if(NOT s MATCHES "\\.data\\.rel\\.ro")
    message(FATAL_ERROR "firmware RAM outside the restorable sections: ${s}\n"
            "(a function-local static, an inline variable or a template static?)")
  endif()
endforeach()
