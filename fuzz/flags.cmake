# Compiler flags of a fuzzing build (VOXA_FUZZ), included by the top
# CMakeLists.txt before any target: the firmware, the simulated board and
# everything else get libFuzzer's coverage instrumentation and the address
# and undefined-behaviour sanitizers; only the targets in fuzz/ link
# libFuzzer itself (-fsanitize=fuzzer).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VOXA_FUZZ needs clang (libFuzzer): configure with "
          "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
if(VOXA_SANITIZE)
  message(FATAL_ERROR "VOXA_FUZZ already builds with the sanitizers; leave VOXA_SANITIZE off")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined
                    -fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/fuzz/coverage-ignore.txt)
add_link_options(-fsanitize=address,undefined)
if(VOXA_FUZZ_COVERAGE)
  # Source-based coverage: replaying a corpus gives the llvm-cov report.
  add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
  add_link_options(-fprofile-instr-generate)
endif()
