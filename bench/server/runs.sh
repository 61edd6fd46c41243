#!/usr/bin/env bash
# compare.sh and scaling.sh in turn, RUNS times (default 3), then the table
# of medians and spreads over the runs (summarize.py). The machine is shared:
# figures per request move far less than rates do, and the load average is
# printed at the start of every run.
#
#   bench/server/runs.sh [BUILD_DIR] [OUT_DIR]   (default: build, a new folder)
#
# COMPARE_ENV and SCALING_ENV: settings for one script only, e.g. the cores
# of the figures in the docs, where compare.sh's generator takes the core
# that scaling.sh gives Redis and nginx:
#   COMPARE_ENV="GEN_CPUS=10,12 THREADS=2 SERVER_CPUS=11" \
#   SCALING_ENV="GEN_CPUS=10 THREADS=1 SERVER_CPUS=11 NGINX_CPUS=12 REDIS_CPUS=12" bench/server/runs.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
out=${2:-$(mktemp -d)}
mkdir -p "$out"
for i in $(seq "${RUNS:-3}"); do
  echo "run $i: compare.sh, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  env ${COMPARE_ENV:-} bench/server/compare.sh "$build" > "$out/compare-$i.txt" 2>&1
  echo "run $i: scaling.sh, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  env ${SCALING_ENV:-} bench/server/scaling.sh "$build" > "$out/scaling-$i.txt" 2>&1
done
echo "outputs in $out" >&2
python3 bench/server/summarize.py "$out"/compare-*.txt "$out"/scaling-*.txt
