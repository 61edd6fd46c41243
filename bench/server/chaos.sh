#!/usr/bin/env bash
# The long form of the cluster's chaos test: three mowra-server processes on
# Redis behind nginx, one of them killed with SIGKILL and started again every
# 1.5 s while GAMES games (default 200) are played by model clients, two a
# game; every game must finish with both sides agreeing. The suite runs the
# same with 16 games.
#
#   bench/server/chaos.sh [BUILD_DIR] [GAMES]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
games=${2:-200}
test_bin=$build/tests/server_cluster_test
[ -x "$test_bin" ] || { echo "chaos.sh: build server_cluster_test in $build first" >&2; exit 1; }
MOWRA_CHAOS_GAMES=$games exec "$test_bin" --gtest_filter='ClusterChaos.AProcessKilledEveryFewSecondsLosesNoGame'
