#!/usr/bin/env bash
# Instructions per iteration of each frame benchmark case, from callgrind:
# (instructions of N iterations - instructions of 0 iterations) / N.
# Usage: bench/frame/callgrind.sh <build dir> [N]
set -euo pipefail
build=${1:?build dir}
n=${2:-50}
bench="$build/bench/bench_frame"
total() {
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" --fixed "$1" "$2" >/dev/null 2>&1
    callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }'
    rm -f "$out"
}
for c in cycle555 cycle565 cycle888 blend555 blend565 blend888; do
    base=$(total "$c" 0)
    work=$(total "$c" "$n")
    echo "$c: $(( (work - base) / n )) instructions per iteration ($n iterations)"
done
