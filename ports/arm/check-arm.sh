#!/bin/bash
# The firmware on the emulated versatilepb board: builds bin/voxa-fw.elf,
# reports its code size and static RAM, boots it under qemu-system-arm for a
# smoke test (the start-up message, the first prompt and vers), checks the SD
# card driver with a board test image, checks the board's clock with
# instruction counting, then runs the scenario suite on it.
#
#   ports/arm/check-arm.sh [--no-suite] [HOST_BUILD [ARM_BUILD]]
#
# HOST_BUILD (default build) is a host build of the repository: it provides
# the generated font data and voxa-arm-run. ARM_BUILD defaults to
# build-arm-port. VOXA_FIRMWARE_ROOT=DIR builds firmware/ and lib/ from
# another tree.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
suite=1
if [ "${1:-}" = "--no-suite" ]; then
    suite=0
    shift
fi
host=$(realpath -m "${1:-build}")
arm=$(realpath -m "${2:-build-arm-port}")

echo "== the firmware for the versatilepb board"
# All of it: voxa-arm-run, and what scenario scripts use (the demo card).
ninja -C "$host"
fwroot=()
[ -n "${VOXA_FIRMWARE_ROOT:-}" ] && fwroot=(-DVOXA_FIRMWARE_ROOT="$VOXA_FIRMWARE_ROOT")
cmake -S ports/arm -B "$arm" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/arm-versatilepb.cmake" \
      -DVOXA_GENERATED_DIR="$host/generated" "${fwroot[@]}" > /dev/null
ninja -C "$arm"
elf=$arm/bin/voxa-fw.elf
runner=$host/bin/voxa-arm-run

ports/arm/size-report.py "$elf" "$arm/voxa-fw.map"

echo "== smoke test: boot under qemu-system-arm"
smoke=$(mktemp)
trap 'rm -f "$smoke"' EXIT
start=$(date +%s.%N)
printf '%s\n' 'expect ">\r" 5000' > "$smoke.boot"
"$runner" --voxa-arm ports/arm/voxa-arm --elf "$elf" "$smoke.boot" > /dev/null 2>"$smoke.err" || {
    cat "$smoke.err" >&2
    echo "the board did not reach its first prompt" >&2
    exit 1
}
end=$(date +%s.%N)
rm -f "$smoke.boot" "$smoke.err"
cat > "$smoke" <<'SCRIPT'
expect "!Error loading bitmaps from SD card or Data Flash.\r>\r" 5000
send "vers\r"
expect "VOXA5 V"
expect ">\r"
SCRIPT
out=$("$runner" --voxa-arm ports/arm/voxa-arm --elf "$elf" "$smoke" 2> >(grep -v '^qemu' >&2))
printf '%s\n' "$out" | tr '\r' '\n' | grep -m1 VOXA5
secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
echo "boot to the first prompt: $secs s" \
     "wall time, emulator start included"

echo "== board checks: watchdog restart, tick rate, SD card driver"
tests/arm/board_checks.sh "$arm/bin/voxa-board-test.elf"

echo "== voxa-arm-run"
tests/arm/runner_checks.sh "$runner" "$elf"

echo "== the board's clock: the module's time per command, quiet and busy host"
tests/arm/clock_checks.sh "$elf"

if [ "$suite" = 1 ]; then
    echo "== scenario suite on the emulated board"
    ports/arm/run-scenarios.sh "$runner" "$elf" "$arm/scenarios"
fi
echo "versatilepb board: OK"
