# The firmware's own sources: firmware/ and the graphics kit in lib/. Shared
# by the host build and the bare-metal check. lib/fat is a library of its own
# (lib/CMakeLists.txt); generated font data is added by the callers.
function(voxa_firmware_sources out)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/firmware/*.cpp
       ${CMAKE_SOURCE_DIR}/lib/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/lib/fat/")
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()
