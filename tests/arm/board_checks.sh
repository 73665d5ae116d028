#!/bin/bash
# Board checks of the versatilepb port (watchdog restart, tick rate) and its
# SD card driver against the emulator's card: boots the board test image
# without a card and with a patterned card image, checks every report, then
# that the block it wrote is in the image file.
#
#   tests/arm/board_checks.sh ELF      (ELF: <arm build>/bin/voxa-board-test.elf)
set -euo pipefail
elf=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# 2 MB card: byte i of block b is (b * 7 + i) & 0xFF.
python3 - "$dir/card.img" <<'PY'
import sys
blocks = 4096
with open(sys.argv[1], "wb") as f:
    for b in range(blocks):
        f.write(bytes(((b * 7 + i) & 0xFF) for i in range(512)))
PY
# Boots the test image; its report goes to OUT. Further arguments go to the
# emulator.
boot() {
    local out=$1
    shift
    timeout 20 qemu-system-arm -M versatilepb -m 128M -kernel "$elf" -display none \
        -monitor none -audiodev none,id=silent -global pl041.audiodev=silent \
        -serial "file:$out" -serial null -serial null "$@" 2>/dev/null &
    local qemu=$!
    for _ in $(seq 200); do
        grep -q '^done' "$out" 2>/dev/null && break
        sleep 0.05
    done
    kill "$qemu" 2>/dev/null || true
    wait "$qemu" 2>/dev/null || true
    cat "$out"
    grep -q '^done' "$out" || { echo "FAIL: the test image did not finish"; exit 1; }
}

echo "-- no card in the slot"
boot "$dir/empty.txt"
grep -q '^present 0$' "$dir/empty.txt" || { echo "FAIL: an empty slot looks occupied"; exit 1; }
grep -q '^init [1-9]' "$dir/empty.txt" || { echo "FAIL: init without a card succeeded"; exit 1; }
if grep -q '^FAIL' "$dir/empty.txt"; then exit 1; fi

echo "-- a 2 MB card"
boot "$dir/out.txt" -drive "if=sd,format=raw,file=$dir/card.img"
grep -q '^present 1$' "$dir/out.txt" || { echo "FAIL: the card is not seen"; exit 1; }
grep -q '^blocks 4096$' "$dir/out.txt" || { echo "FAIL: block count"; exit 1; }
if grep -q '^FAIL' "$dir/out.txt"; then exit 1; fi
python3 - "$dir/card.img" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
want = bytes(((5 * 13 + i) & 0xFF) for i in range(512))
if data[5 * 512:6 * 512] != want:
    sys.exit("FAIL: block 5 of the image file does not hold what was written")
print("ok block 5 is in the image file")
PY
