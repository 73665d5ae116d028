#!/bin/sh
# Line and region coverage of firmware/ that a corpus reaches: builds the
# targets with source-based coverage (build-fuzz-cov/), replays each
# target's seeds and the given corpus folders once, and prints llvm-cov's
# report.
#
#   fuzz/coverage.sh [CORPUS_ROOT]     (folders CORPUS_ROOT/<target>, e.g. build-fuzz/fuzz/work)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VOXA_FUZZ_COV_BUILD:-$ROOT/build-fuzz-cov}
EXTRA=${1:-}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVOXA_FUZZ=ON -DVOXA_FUZZ_COVERAGE=ON >/dev/null
ninja -C "$BUILD" fuzz-all
rm -rf "$BUILD/cov" && mkdir -p "$BUILD/cov"
objects=
for bin in "$BUILD"/bin/fuzz-*; do
    name=${bin##*/fuzz-}
    dirs=
    [ -d "$ROOT/fuzz/corpus/$name" ] && dirs="$ROOT/fuzz/corpus/$name"
    [ -n "$EXTRA" ] && [ -d "$EXTRA/$name" ] && dirs="$dirs $EXTRA/$name"
    [ -n "$dirs" ] || continue
    LLVM_PROFILE_FILE="$BUILD/cov/$name-%p.profraw" "$bin" -runs=0 $dirs >/dev/null 2>&1
    objects="$objects -object=$bin"
done
llvm-profdata merge -sparse "$BUILD"/cov/*.profraw -o "$BUILD/cov/all.profdata"
# shellcheck disable=SC2086
llvm-cov report $objects -instr-profile="$BUILD/cov/all.profdata" >"$BUILD/cov/report.txt"
# The rows of firmware/ (the report names files relative to the source tree).
grep -E '^(Filename|firmware/)' "$BUILD/cov/report.txt"
awk '/^firmware\// { r += $2; rm += $3; f += $5; fm += $6; l += $8; lm += $9; b += $11; bm += $12 }
     END { printf "firmware/ total: lines %d of %d (%.1f%%), regions %d of %d (%.1f%%), " \
                  "functions %d of %d (%.1f%%), branches %d of %d (%.1f%%)\n",
                  l - lm, l, 100 * (l - lm) / l, r - rm, r, 100 * (r - rm) / r,
                  f - fm, f, 100 * (f - fm) / f, b - bm, b, 100 * (b - bm) / b }' \
    "$BUILD/cov/report.txt"
