#!/bin/sh
# Instructions per parse for each case, from two callgrind runs of
# http_parse_count (1000 and 2000 parses): (count2000 - count1000) / 1000.
#   bench/http/callgrind_counts.sh <build dir>
set -eu
bin="${1:?usage: $0 BUILD_DIR}/bench/http_parse_count"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count() {
    valgrind --tool=callgrind --callgrind-out-file="$tmp/out" "$bin" "$1" "$2" >/dev/null 2>"$tmp/log"
    sed -n 's/^summary: *//p' "$tmp/out"
}
for case in reply request beast-reply beast-request; do
    a=$(count "$case" 1000)
    b=$(count "$case" 2000)
    echo "$case: $(( (b - a) / 1000 )) instructions per parse"
done
