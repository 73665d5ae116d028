# The firmware's own sources: firmware/ and lib/. Shared by the host build and
# the bare-metal check. Generated font data is added by the callers.
function(voxa_firmware_sources out)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/firmware/*.cpp
       ${CMAKE_SOURCE_DIR}/lib/*.cpp)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()
