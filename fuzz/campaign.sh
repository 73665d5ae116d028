#!/bin/sh
# A fuzzing campaign: every libFuzzer target at once, each in fork mode
# (-fork=JOBS, findings recorded and the fuzzing going on), for SECONDS of
# wall time. Then each target's corpus is merged with its seeds into a
# minimal set, and a table gives per target the executions, the findings and
# the coverage (edges and features) of the merged corpus. Exits non-zero on
# a finding or a failed merge.
#
#   fuzz/campaign.sh SECONDS
#
# Environment:
#   VOXA_FUZZ_BUILD       the fuzz build (default build-fuzz/, made if needed)
#   VOXA_CAMPAIGN_JOBS    worker processes per target (default 1; eight targets
#                         make eight workers, mind the other users of the cores)
#   VOXA_CAMPAIGN_TARGETS names to run (default all: "host-port touch" ...)
#
# Everything goes to BUILD/fuzz/campaign/NAME/: corpus/ (what the campaign
# found, kept from one campaign to the next), merged/ (corpus and seeds,
# minimised, made anew each time), findings/, and the logs. The seeds in
# fuzz/corpus/ are only read: to take merged/ as the new seeds, copy it there.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VOXA_FUZZ_BUILD:-$ROOT/build-fuzz}
JOBS=${VOXA_CAMPAIGN_JOBS:-1}

usage() {
    echo "usage: $0 SECONDS   (wall time of the campaign, a whole number)" >&2
    exit 2
}
[ $# -eq 1 ] || usage
SECS=$1
case $SECS in
    '' | *[!0-9]*) usage ;;
esac
[ "$SECS" -gt 0 ] || usage
case $JOBS in
    '' | *[!0-9]* | 0)
        echo "$0: VOXA_CAMPAIGN_JOBS must be a whole number of at least 1, not \"$JOBS\"" >&2
        exit 2
        ;;
esac

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVOXA_FUZZ=ON >/dev/null
ninja -C "$BUILD" fuzz-all

if [ -n "${VOXA_CAMPAIGN_TARGETS:-}" ]; then
    names=$VOXA_CAMPAIGN_TARGETS
    for name in $names; do
        if [ ! -x "$BUILD/bin/fuzz-$name" ]; then
            echo "$0: no target fuzz-$name in $BUILD/bin (VOXA_CAMPAIGN_TARGETS)" >&2
            exit 2
        fi
    done
else
    names=
    for bin in "$BUILD"/bin/fuzz-*; do
        names="$names ${bin##*/fuzz-}"
    done
fi

FLAGS="-timeout=30 -rss_limit_mb=4096 -max_len=4096 -dict=$BUILD/fuzz/commands.dict"

# The fuzzing, all targets together; each worker's corpus goes to corpus/.
# Findings of earlier campaigns stay; the table counts this one's.
mkdir -p "$BUILD/fuzz/campaign"
stamp=$BUILD/fuzz/campaign/.started
touch "$stamp"
pids=
for name in $names; do
    dir=$BUILD/fuzz/campaign/$name
    mkdir -p "$dir/corpus" "$dir/findings"
    seeds=$ROOT/fuzz/corpus/$name
    [ -d "$seeds" ] || seeds=
    echo "== fuzz-$name: $JOBS worker(s) for $SECS s (log: $dir/fuzz.log)"
    # shellcheck disable=SC2086
    "$BUILD/bin/fuzz-$name" -fork="$JOBS" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$SECS" $FLAGS -artifact_prefix="$dir/findings/" \
        "$dir/corpus" $seeds >"$dir/fuzz.log" 2>&1 &
    pids="$pids $!"
done
status=0
for pid in $pids; do
    wait "$pid" || status=1
done

# Merged corpora and the table.
printf '\n%-12s %14s %10s %9s %9s %9s  %s\n' target executions exec/s edges features inputs findings
for name in $names; do
    dir=$BUILD/fuzz/campaign/$name
    seeds=$ROOT/fuzz/corpus/$name
    [ -d "$seeds" ] || seeds=
    # The last status line of the fork mode: "#EXECS: cov: ... exec/s N ...".
    last=$(grep -E '^#[0-9]+: cov:' "$dir/fuzz.log" | tail -n 1 || true)
    execs=$(echo "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
    rate=$(echo "$last" | sed -n 's/.* exec\/s \([0-9]*\).*/\1/p')
    rm -rf "$dir/merged"
    mkdir -p "$dir/merged"
    # shellcheck disable=SC2086
    if ! "$BUILD/bin/fuzz-$name" -merge=1 $FLAGS -artifact_prefix="$dir/findings/" \
            "$dir/merged" "$dir/corpus" $seeds >"$dir/merge.log" 2>&1; then
        echo "fuzz-$name: the merge failed (log: $dir/merge.log)" >&2
        status=1
    fi
    # Replaying the merged corpus alone gives its coverage.
    # shellcheck disable=SC2086
    cov=$("$BUILD/bin/fuzz-$name" -runs=0 $FLAGS "$dir/merged" 2>&1 | grep -E 'INITED' | tail -n 1 || true)
    edges=$(echo "$cov" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    features=$(echo "$cov" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    inputs=$(find "$dir/merged" -type f | wc -l)
    found=$(find "$dir/findings" -type f -newer "$stamp" | wc -l)
    printf '%-12s %14s %10s %9s %9s %9s  %s\n' "$name" "${execs:-?}" "${rate:-?}" "${edges:-?}" \
        "${features:-?}" "$inputs" "$found"
    if [ "$found" -ne 0 ]; then
        echo "    findings in $dir/findings/"
        status=1
    fi
done
exit $status
