#!/bin/bash
# Builds everything from scratch and runs every test: plain, under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the bare-metal compile of
# the firmware for the module's ARM926EJ-S.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
JOBS=$(nproc)

echo "== build and test"
cmake -S . -B build -G Ninja
ninja -C build
ctest --test-dir build --output-on-failure -j "$JOBS"

echo "== build and test under ASan + UBSan"
cmake -S . -B build-asan -G Ninja -DVOXA_SANITIZE=ON
ninja -C build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" -LE budget

echo "== firmware/ and lib/ for bare-metal arm-none-eabi"
cmake -S . -B build-arm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake \
  -DVOXA_BARE_METAL=ON -DVOXA_GENERATED_DIR="$PWD/build/generated"
ninja -C build-arm
echo "bare-metal firmware library: OK"
