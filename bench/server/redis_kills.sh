#!/usr/bin/env bash
# The long form of the hostile suite's Redis case: one mowra-server on its own
# redis-server under load (players registering, polling, moving, leaving, and
# moves for unknown names) while every normal client connection of Redis is
# killed every 200 ms (the wake channel's every fifth time), for SECONDS
# (default 300, at most 3000). The process must live through it, answer nearly every
# request and every held poll. The suite runs the same for 20 s.
#
#   bench/server/redis_kills.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
seconds=${2:-300}
test_bin=$build/tests/server_hostile_store_test
[ -x "$test_bin" ] || { echo "redis_kills.sh: build server_hostile_store_test in $build first" >&2; exit 1; }
MOWRA_REDIS_KILL_SECONDS=$seconds exec "$test_bin" \
  --gtest_filter='HostileStore.RedisDroppingItsClientsUnderLoadCostsNoProcessAndNoHeldPoll' \
  --gtest_output=json:"$build/redis_kills.json"
