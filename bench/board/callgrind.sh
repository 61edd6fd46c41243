#!/usr/bin/env bash
# Instructions of one busy board frame (BeginFrame, DrawBoard, EndFrame) per
# native format, and of one full-screen half-transparent picture beside it,
# with callgrind (counters on only around the measured work).
#   bench/board/callgrind.sh BUILD_DIR [FRAMES]
set -euo pipefail
build=${1:?usage: callgrind.sh BUILD_DIR [FRAMES]}
frames=${2:-20}
bin="$build/bench/bench_board"
[ -x "$bin" ] || { echo "no $bin: build the bench_board target first" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
declare -A per
for c in board_555 board_565 board_888 blend_555 blend_565 blend_888; do
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.%p" \
    "$bin" --count "$c" "$frames" >/dev/null 2>"$out/log"
  total=$(grep -h -A0 '^summary:' $(grep -l "^desc: Trigger: Client Request: $c" "$out"/cg.*) | awk '{print $2}')
  rm -f "$out"/cg.*
  per[$c]=$((total / frames))
done
printf '%-8s %16s %16s %8s\n' format "board frame Ir" "full blend Ir" ratio
for f in 555 565 888; do
  printf '%-8s %16s %16s %8s\n' "$f" "${per[board_$f]}" "${per[blend_$f]}" \
    "$(awk -v a="${per[board_$f]}" -v b="${per[blend_$f]}" 'BEGIN{printf "%.2f", a/b}')"
done
