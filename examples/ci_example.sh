#!/bin/sh
# Runs examples/ci_example.vsim in voxa-sim's script mode, as a CI job would:
#   examples/ci_example.sh [VOXA_SIM [OUT_DIR]]
# VOXA_SIM defaults to build/bin/voxa-sim, OUT_DIR (the transcript and the
# screenshot) to the current directory. The exit status is voxa-sim's.
here=$(cd "$(dirname "$0")" && pwd)
sim=${1:-build/bin/voxa-sim}
out=${2:-.}
mkdir -p "$out" || exit 2
sim=$(cd "$(dirname "$sim")" && pwd)/$(basename "$sim")

# Screenshots are written relative to the current directory.
cd "$out" || exit 2
"$sim" --no-sound --script "$here/ci_example.vsim" > ci_example.out 2> ci_example.err
status=$?
case $status in
    0) echo "ci_example: passed; screen in $out/ci_example.png" ;;
    1) echo "ci_example: an expect failed:"; cat ci_example.err ;;
    2) echo "ci_example: bad command line or script:"; cat ci_example.err ;;
    3) echo "ci_example: the firmware faulted:"; cat ci_example.err ;;
    *) echo "ci_example: voxa-sim ended with status $status"; cat ci_example.err ;;
esac
if [ $status -eq 0 ] && ! head -c 8 ci_example.png | od -An -c | grep -q 'P   N   G'; then
    echo "ci_example: ci_example.png is not a PNG"
    exit 1
fi
exit $status
