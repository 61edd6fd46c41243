#!/usr/bin/env bash
# Instructions per iteration of each frame benchmark case, from callgrind.
#   bench/frame/callgrind.sh BUILD_DIR [N]
# For each case: the whole iteration ((Ir of N iterations - Ir of 0) / N);
# for the frame cycles also EndFrame plus presentation (EndFrame and, in a
# desktop window, the window thread showing the frame), and the share of
# that spent inside SDL and the X client libraries.
# The window cases need a display; without one they run under xvfb-run when
# it is installed (the X server's own work is another process, not counted).
set -euo pipefail
build=${1:?usage: callgrind.sh BUILD_DIR [N]}
n=${2:-50}
bench="$build/bench/bench_frame"
[ -x "$bench" ] || { echo "no $bench: build the bench_frame target first" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

launcher=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if command -v xvfb-run >/dev/null; then launcher=(xvfb-run -a); else launcher=(none); fi
fi

total() { callgrind_annotate --auto=no "$1" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }'; }
# profile CASE ITERATIONS FILE. SDL's video start-up forks a short-lived
# child; the profile kept is the program's own (the largest).
profile() {
  local run=(valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" "$bench" --fixed "$1" "$2")
  [[ $1 == window* && ${#launcher[@]} -gt 0 ]] && run=("${launcher[@]}" "${run[@]}")
  rm -f "$out"/cg.*
  "${run[@]}" >/dev/null 2>"$out/log" || { cat "$out/log" >&2; exit 1; }
  local best=0 f t
  for f in "$out"/cg.*; do
    t=$(total "$f")
    if [ "$t" -gt "$best" ]; then best=$t; cp "$f" "$3"; fi
  done
  return 0
}
# Inclusive instructions of the functions whose names match $2 (callgrind
# lists each twice; the line naming the object is counted).
inclusive() {
  callgrind_annotate --auto=no --inclusive=yes --threshold=100 "$1" 2>/dev/null |
    awk -v pat="$2" '$0 ~ pat && $NF ~ /^\[/ { gsub(",", "", $1); s += $1 } END { print s + 0 }'
}
# Exclusive instructions spent in shared objects whose path matches $2.
in_objects() {
  callgrind_annotate --auto=no --threshold=100 "$1" 2>/dev/null |
    awk -v pat="$2" '$NF ~ pat { gsub(",", "", $1); s += $1 } END { print s + 0 }'
}

printf '%-10s %12s %18s %12s %12s\n' case "per iteration" "EndFrame+present" "in SDL" "in X libs"
for c in cycle555 cycle565 cycle888 window555 window565 window888 blend555 blend565 blend888; do
  if [[ $c == window* && ${launcher[*]:-} == none ]]; then
    echo "$c: skipped (no display and no xvfb-run)"
    continue
  fi
  profile "$c" 0 "$out/base"
  profile "$c" "$n" "$out/work"
  per=$(( ($(total "$out/work") - $(total "$out/base")) / n ))
  if [[ $c == blend* ]]; then
    printf '%-10s %12s\n' "$c" "$per"
    continue
  fi
  # EndFrame() and PeekMessageW() (where, in a window, the window thread
  # pumps and shows); the SDL and X shares come from the same run, less the
  # start-up run's.
  present=$(( $(inclusive "$out/work" ':EndFrame\\(\\)|:PeekMessageW') / n ))
  sdl=$(( ($(in_objects "$out/work" 'libSDL2') - $(in_objects "$out/base" 'libSDL2')) / n ))
  x=$(( ($(in_objects "$out/work" 'libX|libxcb') - $(in_objects "$out/base" 'libX|libxcb')) / n ))
  printf '%-10s %12s %18s %12s %12s\n' "$c" "$per" "$present" "$sdl" "$x"
done
