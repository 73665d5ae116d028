#!/bin/bash
# The board's clock with instruction counting: the module's time per command
# (measure-commands.py, the idle time skipped) grows with the work a command
# does and does not follow the host's load. The table runs once, then again
# with the host made busier; each figure must agree between the two runs to
# within what the CR's moment of arrival can change (the 1 ms tick's phase
# against the command, the 1 us step of the board's clock).
#
#   tests/arm/clock_checks.sh ELF
set -uo pipefail
elf=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
measure=$here/../../ports/arm/measure-commands.py
dir=$(mktemp -d)
busy=()
trap 'for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$dir"' EXIT
printf '%s\t%s\n' 'fill 10x10' 'r 0 0 9 9 1 F00' 'fill 100x100' 'r 0 0 99 99 1 0F0' \
    'fill 800x480' 'r 0 0 799 479 1 00F' 'font 24B' 'f 24B' \
    'text 24B x10' 't "ABCDEFGHIJ" 10 10' 'text 24B x40' \
    't "The quick brown fox jumps over the lazy d" 10 40' \
    'filled circle r200' 'c 400 240 200 1' 'unknown command' 'nosuch' > "$dir/table.tsv"
# A table or card the tool cannot use is refused before the board starts,
# with the place to mend: bad STATUS TEXT ARGUMENT...
bad() {
    local want=$1 text=$2
    shift 2
    "$measure" --elf "$elf" "$@" > "$dir/bad.out" 2> "$dir/bad.err"
    local rc=$?
    if [ "$rc" != "$want" ] || ! grep -qF -- "$text" "$dir/bad.err"; then
        echo "FAIL measure-commands $*: exit status $rc, expected $want and \"$text\""
        cat "$dir/bad.err"
        exit 1
    fi
    echo "ok measure-commands refuses: $(head -1 "$dir/bad.err")"
}
printf 'fill\n' > "$dir/notab.tsv"
bad 2 "notab.tsv:1: expected NAME, a tab and the command line" --table "$dir/notab.tsv"
bad 2 "cannot read the table" --table "$dir/missing.tsv"
bad 2 "--card $dir/nocard.img: no such file" --card "$dir/nocard.img"

"$measure" --elf "$elf" --table "$dir/table.tsv" --out "$dir/quiet.csv" || exit 1
for _ in 1 2 3; do
    (while :; do :; done) &
    busy+=($!)
done
"$measure" --elf "$elf" --table "$dir/table.tsv" --out "$dir/busy.csv" || exit 1
python3 - "$dir/quiet.csv" "$dir/busy.csv" <<'PY'
import csv, sys
quiet = list(csv.DictReader(open(sys.argv[1])))
busy = list(csv.DictReader(open(sys.argv[2])))
failed = False
def check(ok, what):
    global failed
    print(("ok " if ok else "FAIL ") + what)
    failed |= not ok
check([r["name"] for r in quiet] == [r["name"] for r in busy], "both runs answered every row")
us = {r["name"]: int(r["us"]) for r in quiet}
for q, b in zip(quiet, busy):
    a, c = int(q["us"]), int(b["us"])
    # A tick's handler and the clock's step: a few microseconds.
    check(abs(a - c) <= 10 + a // 200, f'{q["name"]}: {a} us quiet, {c} us busy')
check(us["fill 10x10"] < us["fill 100x100"] < us["fill 800x480"], "fills take longer the larger")
check(us["text 24B x10"] < us["text 24B x40"], "text takes longer the more characters")
check(us["unknown command"] < us["fill 10x10"], "a refused line is the quickest answer")
sys.exit(failed)
PY
