#!/usr/bin/env bash
# Callgrind instruction counts of the median and the worst depth-5 decision
# (by positions searched) over the 600 benchmark positions, for the search and
# the plain reference. Usage: bench/search/callgrind_decisions.sh <build dir>
set -euo pipefail
build=${1:-build}
tool="$build/bench/search_decision"
[ -x "$tool" ] || { echo "build the search_decision target first ($tool missing)" >&2; exit 1; }

list=$("$tool" list | sort -k4,4n -k1,1n)
n=$(printf '%s\n' "$list" | wc -l)
median=$(printf '%s\n' "$list" | sed -n "$(( (n + 1) / 2 ))p")
worst=$(printf '%s\n' "$list" | tail -n 1)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count_ir() {  # index engine
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$tmp/out" \
    "$tool" run "$1" "$2" >/dev/null 2>"$tmp/log"
  grep -E '^(summary|totals):' "$tmp/out" | head -n 1 | awk '{print $2}'
}
for which in median worst; do
  line=${!which}
  read -r index seeds position positions <<<"$line"
  fast=$(count_ir "$index" fast)
  reference=$(count_ir "$index" reference)
  printf '%-6s decision: seeds=%s position=%s positions searched=%s  Ir search=%s reference=%s (%.2fx)\n' \
    "$which" "$seeds" "$position" "$positions" "$fast" "$reference" "$(awk -v r="$reference" -v f="$fast" 'BEGIN { print r / f }')"
done
