#!/bin/bash
# Runs the scenario scripts (tests/scenarios/*.vsim) against the firmware on
# the emulated board and compares what port 0 sent with NAME.out byte for
# byte, and the exit status with NAME.status (default 0), as the simulator's
# suite does.
#
#   run-scenarios.sh RUNNER ELF WORKDIR [NAME...]
#
# NAME.args go to the runner, which knows voxa-sim's --card (an image),
# --temperature and --touch-* options but for the sensor's noise.
#
# Skipped, each with its reason: the scripts listed in scenario-skips.txt,
# scripts with voxa-sim options the runner cannot honour (--touch-noise: the
# noise sequence follows the simulator's conversions in virtual time; --bus,
# --tear-check: the simulator's multi-module bus and its scan check) or steps
# this board lacks (both the runner's exit status 5), and with SKIP_TOUCH=1
# scripts with touch steps (the finger is put down and lifted in wall time,
# through the event port).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
runner=$(realpath "$1") elf=$(realpath "$2") work=$(realpath -m "$3")
shift 3
mkdir -p "$work"

one() {
    local script=$1 name dir reason
    name=$(basename "$script" .vsim)
    dir=$(dirname "$script")
    reason=$(awk -v n="$name" '$1 == n { $1 = ""; sub(/^ +/, ""); print; exit }' \
             "$here/scenario-skips.txt")
    local extra=()
    if [ -z "$reason" ] && [ -e "$dir/$name.args" ]; then
        # The runner passes the die temperature and the sensor's mounting to
        # the board's touch controller model; an option only the simulator
        # honours (its bus, its scan check, the sensor's noise) it refuses
        # with exit status 5, and the script is skipped.
        read -r -a extra < "$dir/$name.args"
    fi
    if [ -z "$reason" ] && [ "${SKIP_TOUCH:-0}" = 1 ] &&
       grep -Eq '^[[:space:]]*(touch|move|release)([[:space:]]|$)' "$script"; then
        reason="touch steps (SKIP_TOUCH=1)"
    fi
    if [ -n "$reason" ]; then
        echo "SKIP $name: $reason"
        return
    fi
    local start end rc want=0
    start=$(date +%s.%N)
    # Relative paths in NAME.args are from a folder two below the host build,
    # as in the simulator's suite.
    (cd "$rundir" && "$runner" --voxa-arm "$here/voxa-arm" --elf "$elf" --clock "$clock" \
        --trace "$work/$name.events" "${extra[@]}" "$script" > "$work/$name.actual" \
        2> "$work/$name.err")
    rc=$?
    end=$(date +%s.%N)
    [ -e "$dir/$name.status" ] && want=$(tr -d '[:space:]' < "$dir/$name.status")
    local secs
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
    if [ "$rc" = 5 ]; then
        echo "SKIP $name: $(grep -m1 skipped "$work/$name.err" | sed 's/.*skipped: //')"
    elif [ "$rc" != "$want" ]; then
        local why
        why=$(head -c 600 "$work/$name.err" | grep -v '^qemu' | head -3)
        echo "FAIL $name: exit status $rc, expected $want ($secs s): $why"
    elif [ -e "$dir/$name.out" ] && ! cmp -s "$work/$name.actual" "$dir/$name.out"; then
        echo "FAIL $name: output differs from $name.out ($secs s; see $work/$name.actual)"
    else
        echo "PASS $name ($secs s)"
    fi
}
export -f one
rundir=$(dirname "$(dirname "$runner")")/tests/arm-scenarios
mkdir -p "$rundir"
clock=${CLOCK:-work}
export here runner elf work rundir clock SKIP_TOUCH

if [ $# -gt 0 ]; then
    scripts=()
    for n in "$@"; do scripts+=("$root/tests/scenarios/$n.vsim"); done
else
    scripts=("$root"/tests/scenarios/*.vsim)
fi
jobs=${JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -lt 1 ] && jobs=1
start=$(date +%s.%N)
results=$(printf '%s\n' "${scripts[@]}" | xargs -P "$jobs" -I{} bash -c 'one "$@"' _ {} | sort -k2)
end=$(date +%s.%N)
echo "$results"
pass=$(grep -c '^PASS' <<< "$results")
fail=$(grep -c '^FAIL' <<< "$results")
skip=$(grep -c '^SKIP' <<< "$results")
echo "scenarios on the emulated board: $pass passed, $fail failed, $skip skipped," \
     "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s wall time" \
     "($jobs at a time)"
[ "$fail" -eq 0 ]
