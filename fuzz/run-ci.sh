#!/bin/sh
# Builds the libFuzzer targets with clang and runs each one twice: a few
# inputs from an empty corpus (a target must get going from nothing), then
# for a fixed time from its seed corpus. Exits non-zero if any target reports
# a finding or cannot start from nothing.
#
#   fuzz/run-ci.sh [SECONDS_PER_TARGET]      (default 60)
#
# The build goes to build-fuzz/ (VOXA_FUZZ_BUILD overrides it). New corpus
# entries and findings stay in the build tree; the seeds in fuzz/corpus/ are
# only read.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VOXA_FUZZ_BUILD:-$ROOT/build-fuzz}
SECS=${1:-60}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVOXA_FUZZ=ON >/dev/null
ninja -C "$BUILD" fuzz-all

status=0
for bin in "$BUILD"/bin/fuzz-*; do
    name=${bin##*/fuzz-}
    work=$BUILD/fuzz/work/$name
    found=$BUILD/fuzz/findings/$name
    mkdir -p "$work" "$found"
    seeds=$ROOT/fuzz/corpus/$name
    [ -d "$seeds" ] || seeds=
    echo "== fuzz-$name from an empty corpus"
    empty=$BUILD/fuzz/empty/$name
    rm -rf "$empty"
    mkdir -p "$empty"
    if ! "$bin" -runs=64 -max_total_time=30 -timeout=30 -rss_limit_mb=4096 -max_len=4096 \
            -artifact_prefix="$found/" "$empty" 2>"$BUILD/fuzz/$name.empty.log"; then
        echo "fuzz-$name: does not run from an empty corpus (log: $BUILD/fuzz/$name.empty.log)"
        tail -n 20 "$BUILD/fuzz/$name.empty.log"
        status=1
    fi
    echo "== fuzz-$name for $SECS s"
    if ! "$bin" -max_total_time="$SECS" -timeout=30 -rss_limit_mb=4096 -max_len=4096 \
            -dict="$BUILD/fuzz/commands.dict" -print_final_stats=1 \
            -artifact_prefix="$found/" "$work" $seeds 2>"$BUILD/fuzz/$name.log"; then
        echo "fuzz-$name: FINDING (log: $BUILD/fuzz/$name.log, input in $found/)"
        tail -n 40 "$BUILD/fuzz/$name.log"
        status=1
    else
        grep -E "stat::number_of_executed_units|stat::average_exec_per_sec" "$BUILD/fuzz/$name.log" || true
    fi
done
exit $status
