# voxa-img's command line: exit statuses, help texts and messages.
#   cmake -DIMG=<voxa-img> -DCARD=<demo card folder> -DWORK=<scratch> -P cli_test.cmake

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# run(<expected status> <text the output must hold or ""> args...)
function(run status expect)
  execute_process(COMMAND ${IMG} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL status)
    message(FATAL_ERROR "voxa-img ${ARGN}: status ${rc}, wanted ${status}\n${out}${err}")
  endif()
  if(NOT expect STREQUAL "")
    string(FIND "${out}${err}" "${expect}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "voxa-img ${ARGN}: output lacks '${expect}':\n${out}${err}")
    endif()
  endif()
endfunction()

# Bad command lines: 2.
run(2 "" )
run(2 "" frobnicate)
run(2 "" build)
run(2 "" extract ${CARD}/VOXA1.BIN)
run(2 "" extract ${CARD}/VOXA1.BIN x -o ${WORK}/x.png)

# Help on every subcommand: 0.
run(0 "build" --help)
run(0 "truncation" build --help)
run(0 "composited" build --help)
run(0 "top bits" extract --help)
run(0 "FILE" ls --help)
run(0 "DIR" card --help)

# Content errors: 1, naming the file.
run(1 "${WORK}/none.toml: no such manifest" build ${WORK}/none.toml -o ${WORK}/x.bin)
run(1 "${WORK}: no such manifest" build ${WORK} -o ${WORK}/x.bin)
file(WRITE ${WORK}/bad.toml "[[record]]\ntype = \"picture\"\n")
run(1 "bad.toml:2: unknown record type 'picture'" build ${WORK}/bad.toml -o ${WORK}/x.bin)
if(EXISTS ${WORK}/x.bin)
  message(FATAL_ERROR "a failed build left ${WORK}/x.bin behind")
endif()
file(WRITE ${WORK}/junk.bin "not an image")
run(1 "not a bitmap/macro image" ls ${WORK}/junk.bin)
run(1 "not a bitmap" extract ${CARD}/VOXA1.BIN 6 -o ${WORK}/x.png)
run(1 "there is no record 99" extract ${CARD}/VOXA1.BIN 99 -o ${WORK}/x.png)

# Names the system refuses are a message and 1, never an abort.
string(REPEAT "a" 300 long)
file(WRITE ${WORK}/longref.toml "macros = \"${long}.mac\"\n")
run(1 "File name too long" build ${WORK}/longref.toml -o ${WORK}/x.bin)
run(1 "File name too long" build ${WORK}/${long}.toml -o ${WORK}/x.bin)
run(1 "File name too long" ls ${WORK}/${long}.bin)

# A full disk (a file size limit, its signal ignored as a shell can): the
# old output stays as it was, a new one is not made, nothing is left beside.
# disk_full(<file that exists before> args...)
function(disk_full old)
  file(WRITE ${old} "the old file")
  execute_process(COMMAND sh -c "trap '' XFSZ; exec prlimit --fsize=256 \"$@\"" sh ${IMG} ${ARGN}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  file(READ ${old} after)
  file(GLOB left ${WORK}/*voxa-tmp*)
  if(NOT rc EQUAL 1 OR NOT after STREQUAL "the old file" OR left)
    message(FATAL_ERROR "voxa-img ${ARGN} on a full disk: status ${rc}, old file '${after}', "
                        "left ${left}\n${err}")
  endif()
endfunction()
disk_full(${WORK}/full.bin build ${CMAKE_CURRENT_LIST_DIR}/../../content/demo/demo.toml -o ${WORK}/full.bin)
disk_full(${WORK}/full.png extract ${CARD}/VOXA1.BIN 2 -o ${WORK}/full.png)
if(HAVE_CARD)
  disk_full(${WORK}/full.img card ${CARD} -o ${WORK}/full.img)
  file(REMOVE ${WORK}/new.img)
  execute_process(COMMAND sh -c "trap '' XFSZ; exec prlimit --fsize=256 \"$@\"" sh ${IMG} card
                          ${CARD} -o ${WORK}/new.img RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 1 OR EXISTS ${WORK}/new.img)
    message(FATAL_ERROR "card -o on a full disk: status ${rc}; a new image was left behind")
  endif()
endif()

# The demo card lists and unpacks.
run(0 "# of Bitmaps: " ls ${CARD}/VOXA1.BIN)
run(0 "" extract ${CARD}/VOXA1.BIN 2 -o ${WORK}/banner.png)
if(NOT EXISTS ${WORK}/banner.png)
  message(FATAL_ERROR "extract wrote no PNG")
endif()

# card: the demo card folder on a FAT image, read back by mtools.
if(HAVE_CARD)
  run(0 "" card ${CARD} -o ${WORK}/card.img)
  execute_process(COMMAND mcopy -n -i ${WORK}/card.img@@1M ::VOXA1.BIN ${WORK}/back.bin
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mcopy cannot read VOXA1.BIN from the card image: ${err}")
  endif()
  file(SHA256 ${CARD}/VOXA1.BIN want)
  file(SHA256 ${WORK}/back.bin got)
  if(NOT want STREQUAL got)
    message(FATAL_ERROR "VOXA1.BIN on the card differs from the folder's")
  endif()
  run(0 "" card ${CARD} -o ${WORK}/bare.img --bare --size 8 --fat 16)
  file(SIZE ${WORK}/bare.img size)
  if(NOT size EQUAL 8388608)
    message(FATAL_ERROR "an 8 MiB card image has ${size} bytes")
  endif()
  execute_process(COMMAND minfo -i ${WORK}/bare.img :: OUTPUT_VARIABLE info RESULT_VARIABLE rc)
  string(FIND "${info}" "FAT16" fat16)
  if(NOT rc EQUAL 0 OR fat16 EQUAL -1)
    message(FATAL_ERROR "the bare image is no FAT16 volume mtools knows:\n${info}")
  endif()
  file(WRITE ${WORK}/long/a_long_file_name.txt "x")
  run(1 "a_long_file_name.txt" card ${WORK}/long -o ${WORK}/long.img)
else()
  run(1 "not built yet" card ${CARD} -o ${WORK}/card.img)
endif()

# lint: 0 clean, 1 warnings (build still writes the image), 2 content that
# does not build.
file(WRITE ${WORK}/lint.mac "@macro 1 ok\nz\n")
file(WRITE ${WORK}/lint.toml "macros = \"lint.mac\"\n")
run(0 "no warnings" lint ${WORK}/lint.toml)
file(WRITE ${WORK}/lint.mac "@macro 1 late\n:again\nz\n")
run(1 "lint.mac:2: warning: macro 1 (late) begins with the label ':again'" lint ${WORK}/lint.toml)
run(0 "lint.mac:2: warning" build ${WORK}/lint.toml -o ${WORK}/lint.bin)
run(2 "no such manifest" lint ${WORK}/none.toml)
run(2 "" lint)
