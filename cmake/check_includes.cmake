# The firmware and the kit reach the outside only through firmware/board/:
# they include standard headers from a short list, and their own headers.
#
# Their folders are layers: each folder has a rank and includes only its own
# files and folders of lower rank. A lower folder that must reach up takes a
# hook installed by start-up (app/). The ranks are written here and nowhere
# else; folders of equal rank do not include each other.
#
# Run: cmake -DROOT=<repository> -P check_includes.cmake
set(ranks
  firmware/board      0   # what the firmware needs of the chip and the board
  lib/base            1   # byte order
  lib/fat             2   # SD card file system
  lib/gui             2   # the graphics kit
  firmware/core       3   # services: tick, UARTs and rings, host link, port roles, RS-485, text, the settings block's layout
  firmware/graphics   4   # graphics state, shapes, fonts, screen areas
  firmware/panel      5   # panel timing and power, waiting for the scan
  firmware/indicators 6   # backlight, beeper, LEDs
  firmware/touch      7   # sampling, calibration, hot spots
  firmware/content    8   # card, images, bitmaps, macros, data flash, screen capture
  firmware/settings   9   # saving the settings, config.ini
  firmware/widgets    10  # buttons, sliders, meters, level bars, charts, animations
  firmware/cmd        11  # the dispatcher and the command handlers
  firmware/app        12  # start-up, the main loop, clearing the screen
)
get_filename_component(ROOT ${ROOT} ABSOLUTE)
set(allowed cstdint cstring cstdio cstdlib cmath climits cstddef cstdarg
            type_traits array algorithm)

set(folders "")
set(table "folder ranks (a folder includes only folders of lower rank):\n")
list(LENGTH ranks n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET ranks ${i} folder)
  list(GET ranks ${j} rank)
  set(rank_${folder} ${rank})
  list(APPEND folders ${folder})
  string(APPEND table "  ${rank}  ${folder}\n")
endforeach()
message(STATUS "${table}")

# The ranked folder a repository path lies in, or "".
function(folder_of path out)
  foreach(f ${folders})
    if(path MATCHES "^${f}/")
      set(${out} ${f} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/firmware/*.h ${ROOT}/firmware/*.cpp
                                         ${ROOT}/lib/*.h ${ROOT}/lib/*.cpp)
set(bad "")
foreach(f ${files})
  folder_of(${f} from)
  if(NOT from)
    string(APPEND bad "${f}: its folder has no rank\n")
    continue()
  endif()
  file(STRINGS ${ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(l ${lines})
    if(l MATCHES "<([^>]+)>")
      list(FIND allowed "${CMAKE_MATCH_1}" i)
      if(i EQUAL -1)
        string(APPEND bad "${f}: <${CMAKE_MATCH_1}>\n")
      endif()
    elseif(l MATCHES "\"([^\"]+)\"")
      set(h "${CMAKE_MATCH_1}")
      get_filename_component(d ${f} DIRECTORY)
      set(target "")
      foreach(c "${d}/${h}" "firmware/${h}" "${h}")
        if(NOT target AND EXISTS ${ROOT}/${c})
          get_filename_component(abs ${ROOT}/${c} ABSOLUTE)
          file(RELATIVE_PATH target ${ROOT} ${abs})
        endif()
      endforeach()
      if(h MATCHES "^ports/" OR h MATCHES "^tools/" OR h MATCHES "^tests/")
        string(APPEND bad "${f}: \"${h}\" is outside the firmware\n")
      elseif(NOT target)
        string(APPEND bad "${f}: \"${h}\" not found in the firmware\n")
      else()
        folder_of(${target} to)
        if(NOT to)
          string(APPEND bad "${f}: \"${h}\" is outside the firmware\n")
        elseif(NOT to STREQUAL from AND NOT rank_${to} LESS rank_${from})
          string(APPEND bad "${f}: \"${h}\" goes up from ${from} (${rank_${from}}) to ${to} (${rank_${to}})\n")
        endif()
      endif()
    endif()
  endforeach()
endforeach()
if(bad)
  # Printed as it is (an error message would be re-wrapped).
  message("${bad}")
  message(FATAL_ERROR "firmware includes that break the layers: see above")
endif()
