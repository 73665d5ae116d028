#!/bin/bash
# Builds everything from scratch and runs every test: plain (with the load
# tests and the instruction budgets), again with interrupts taken at every
# board call, under AddressSanitizer + UndefinedBehaviorSanitizer, a Release
# build, the bare-metal compile of the firmware for the module's ARM926EJ-S,
# the firmware booted on the emulated ARM board, and the fuzz targets for a
# short fixed time.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
JOBS=$(nproc)

echo "== build and test"
cmake -S . -B build -G Ninja
ninja -C build
ctest --test-dir build --output-on-failure -j "$JOBS"
(cd build && echo "== the unit suite as one process, shuffled" && bin/voxa-unit --gtest_shuffle --gtest_brief=1)

echo "== the same suite with interrupts taken at every board call"
VOXA_SIM_STRICT_IRQ=1 ctest --test-dir build --output-on-failure -j "$JOBS" -LE 'budget|load'

echo "== build and test under ASan + UBSan (the power-cut sweeps run in the two runs above)"
cmake -S . -B build-asan -G Ninja -DVOXA_SANITIZE=ON
ninja -C build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" -LE 'budget|load|sweep'

echo "== Release build"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
ninja -C build-release

echo "== firmware/ and lib/ for bare-metal arm-none-eabi"
cmake -S . -B build-arm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake \
  -DVOXA_BARE_METAL=ON -DVOXA_GENERATED_DIR="$PWD/build/generated"
ninja -C build-arm
echo "bare-metal firmware library: OK"

echo "== the firmware on the emulated ARM board"
ports/arm/check-arm.sh build build-arm-port

echo "== fuzz targets"
fuzz/run-ci.sh "${VOXA_FUZZ_SECONDS:-60}"
