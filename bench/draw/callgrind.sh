#!/usr/bin/env bash
# Instruction counts of one full-screen picture draw per case, measured with
# callgrind over a fixed number of draws (counters on only around the draws).
#   bench/draw/callgrind.sh BUILD_DIR [DRAWS]
set -euo pipefail
build=${1:?usage: callgrind.sh BUILD_DIR [DRAWS]}
draws=${2:-20}
bin="$build/bench/bench_draw"
[ -x "$bin" ] || { echo "no $bin: build the bench_draw target first" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-12s %16s %14s %12s\n' case "Ir ($draws draws)" "Ir per draw" "Ir per pixel"
for c in opaque_555 opaque_565 opaque_888 half_555 half_565 half_888; do
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.%p" \
    "$bin" --count "$c" "$draws" >/dev/null 2>"$out/log"
  # The dump made right after the draws holds exactly their instructions.
  total=$(grep -h -A0 '^summary:' $(grep -l "^desc: Trigger: Client Request: $c" "$out"/cg.*) | awk '{print $2}')
  rm -f "$out"/cg.*
  printf '%-12s %16s %14s %12s\n' "$c" "$total" "$((total / draws))" "$(awk -v t="$total" -v d="$draws" 'BEGIN{printf "%.2f", t/d/76800}')"
done
