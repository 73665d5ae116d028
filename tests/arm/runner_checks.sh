#!/bin/bash
# voxa-arm-run against the firmware on the emulated board: each case is a
# small script and what the run must give (exit status, and a text that
# standard error or standard output must hold).
#
#   tests/arm/runner_checks.sh RUNNER ELF
set -uo pipefail
runner=$(realpath "$1")
elf=$(realpath "$2")
voxa_arm=$(cd "$(dirname "$0")/../../ports/arm" && pwd)/voxa-arm
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0

# case NAME STATUS WHERE TEXT SCRIPT [RUNNER OPTION...]   (WHERE: out or err)
case_() {
    local name=$1 want=$2 where=$3 text=$4 script=$5
    shift 5
    printf '%b' "$script" > "$dir/$name.vsim"
    (cd "$dir" && timeout 60 "$runner" --voxa-arm "$voxa_arm" --elf "$elf" --time-scale 1 \
        --time-slack 500 "$@" "$name.vsim" > "$dir/$name.out" 2> "$dir/$name.err")
    local rc=$?
    if [ "$rc" != "$want" ]; then
        echo "FAIL $name: exit status $rc, expected $want"; cat "$dir/$name.err"; failed=1
    elif ! grep -qF -- "$(printf '%b' "$text")" "$dir/$name.$where"; then
        echo "FAIL $name: standard ${where/err/error} lacks \"$text\""; cat "$dir/$name.$where"
        failed=1
    else
        echo "ok $name"
    fi
}

case_ vers 0 out 'VOXA5 V' 'expect ">\\r"\nsend "vers\\r"\nexpect "VOXA5 V"\nexpect ">\\r"\n'
case_ expect_fails 1 err 'expect_fails.vsim:3: expect "never\\r" timed out' \
      'expect ">\\r"\nsend "hello\\r"\nexpect "never\\r" 100\n'
case_ shows_what_came 1 err 'sent since the previous expect: "!\\r"' \
      'expect ">\\r"\nsend "hello\\r"\nwait 300\nexpect "never" 100\n'
case_ bad_step 2 err 'bad_step.vsim:2: unknown step' 'expect ">\\r"\nfly away\n'
# The exact and the silent expect: an extra reply fails them, on this board
# as on the simulated one.
case_ exact_fails 1 err 'exact_fails.vsim:4: expect-exact ">\\r" does not match' \
      'expect ">\\r"\nsend "x 127 0 0 10 10\\r"\nsend "o 0 0\\r"\nexpect-exact ">\\r"\n'
case_ exact_holds 0 out '!\r>\r' \
      'expect ">\\r"\nsend "x 127 0 0 10 10\\r"\nsend "o 0 0\\r"\nexpect-exact "!\\r>\\r"\nexpect-none 300\n'
case_ none_fails 1 err 'none_fails.vsim:3: expect-none 500: port 0 sent' \
      'expect ">\\r"\nsend "o 0 0\\r"\nexpect-none 500\n'
# The board's clocks: the script runs on the virtual one too; an unknown
# clock is refused with the ones there are.
# On the virtual clock the board skips its idle time: a wall second of
# waiting is several seconds of the board's (vers blinks the status LED,
# with the board's time on the event port).
case_ virtual_clock 0 out 'VOXA5 V' 'expect ">\\r"\nwait 1000\nsend "vers\\r"\nexpect "VOXA5 V"\nexpect ">\\r"\n' \
      --icount --trace "$dir/virtual.events"
board_ms=$(awk '/status-led/ { t = $1 } END { print int(t) }' "$dir/virtual.events")
if [ "$board_ms" -gt 2000 ]; then
    echo "ok virtual clock: vers at $board_ms ms of the board's time after a 1000 ms wait"
else
    echo "FAIL virtual clock: vers at $board_ms ms of the board's time after a 1000 ms wait"
    failed=1
fi
case_ bad_clock 2 err '--clock: fast not in {host,work,virtual}' 'expect ">\\r"\n' --clock fast
# A voxa-sim option this board cannot honour skips the script, named.
case_ sim_option 5 err 'skipped: --tear-check needs the simulated board' \
      'expect ">\\r"\n' --tear-check
case_ no_card_steps 5 err 'skipped: this step is not available on the emulated board' \
      'expect ">\\r"\ncard remove\n'
# A power cycle: the module starts again and prompts; RAM is lost (the
# origin set before it is back to 0 0).
cycle='expect ">\\r"\nsend "o 5 6\\r"\nexpect ">\\r"\nsend "o\\r"\nexpect "5 6\\r>\\r"\n'
cycle+='reset\nexpect ">\\r" 3000\nsend "o\\r"\nexpect ">\\r"\n'
case_ power_cycle 0 out 'Flash.\r>\r0 0\r>\r' "$cycle"
# The data flash file keeps what one run programmed for the next, even when
# the board is stopped right after the answer.
case_ flash_write 0 out 'EE   done!' 'expect ">\\r"\nsend "*fwr\\r"\nexpect "done!\\r>\\r"\n' \
      --flash "$dir/flash.bin"
case_ flash_read 0 out '0x00010000: 77 88 99 AA BB CC DD EE FF' \
      'expect ">\\r"\nsend "*frd 0x10000\\r"\nexpect "FF\\r>\\r"\n' --flash "$dir/flash.bin"
# A screenshot is a PNG of the panel: red where a red rectangle was drawn,
# and not red outside it.
case_ screenshot 0 out '>' \
      'expect ">\\r"\nsend "r 0 0 99 99 1 F00\\r"\nexpect ">\\r"\nwait 50\nscreenshot shot.png\n'
if [ -e "$dir/shot.png" ]; then
    px=$(convert "$dir/shot.png" -format '%[pixel:p{50,50}] %[pixel:p{150,150}]' info: 2>/dev/null)
    case "$px" in
        "srgb(248,0,0) srgb(248,0,0)") echo "FAIL screenshot pixels: $px"; failed=1 ;;
        "srgb(248,0,0) "*) echo "ok screenshot pixels ($px)" ;;
        *) echo "FAIL screenshot pixels: $px"; failed=1 ;;
    esac
fi
exit $failed
