#!/usr/bin/env bash
# CPU per request of mowra-server (in-memory store) beside nginx serving a
# static reply of the same size, for the game's own requests: HTTP/1.0 as
# its client writes them, one request per connection, a poll without news
# ("user=...&wait" of a player in its turn, held for the shortest hold and
# answered by the process) and the moves of whole legal games ("&move=N",
# every one played). nginx gets the very same request bytes and answers
# each with a file of the mean size of mowra-server's answers. Then how many
# held "&wait" requests one process keeps at its default limits.
#
#   bench/server/compare.sh [BUILD_DIR]      (default: build)
#
# Each server runs pinned to SERVER_CPUS, the load generator (wrk, THREADS
# threads) to GEN_CPUS: its own CPU use is printed, and a generator short of
# 100 % of its cores while the server's core is busy is not the bottleneck.
# CPU per request is the server's user + system time (/proc/PID/stat, with
# nginx's worker) over the run divided by the requests answered: on a shared
# machine it moves far less than requests a second do.
# Environment: DURATION (seconds a run, default 4), CONNECTIONS (default 32),
#   THREADS (default 3), GEN_CPUS (default 1,2,8), SERVER_CPUS (default 3),
#   POLL_GAMES (default 256), GAMES (games replayed a round, default 2000),
#   ROUNDS (each server measured this many times, in turn; default 3),
#   PAIRS (held-wait games, default 2048: 4,096 players and held waits, the
#   default limits).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
server_bin=$build/bin/mowra-server
hold_bin=$build/bench/mowra-hold-bench
scripts_bin=$build/bench/mowra-game-scripts
duration=${DURATION:-4}
connections=${CONNECTIONS:-32}
poll_games=${POLL_GAMES:-256}
move_games=${GAMES:-2000}
pairs=${PAIRS:-2048}
rounds=${ROUNDS:-3}
for tool in wrk nginx taskset python3; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$server_bin" ] && [ -x "$hold_bin" ] && [ -x "$scripts_bin" ] ||
  { echo "compare.sh: build mowra-server, mowra-hold-bench and mowra-game-scripts in $build first" >&2; exit 1; }

script=compare.sh
. bench/server/processes.sh
nginx_cpus=$server_cpus  # the same core as mowra-server had

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
echo "build $build (${build_type:-unknown}); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg);" \
  "server on CPU $server_cpus, wrk -t$gen_threads on CPUs $gen_cpus, -c$connections, ${duration}s a run"

# --- both servers, pinned to the same core, measured in turn ---------------
server_port=$(free_port)
taskset -c "$server_cpus" "$server_bin" --listen 127.0.0.1:"$server_port" --hold 0.001 --silence 600 \
  --max-players 100000 2>"$work/server.log" &
server_pid=$!
pids+=($server_pid)
started "$server_port" "$work/server.log" mowra-server
python3 bench/server/game_setup.py "$server_port" P "$poll_games" poll
# Each round replays fresh games: a game played once cannot be played again.
for round in $(seq "$rounds"); do python3 bench/server/game_setup.py "$server_port" "G${round}x" "$move_games" fresh; done
"$scripts_bin" "$move_games" 1 > "$work/games.lua"

measure() {  # LABEL WHAT PORT PID LUA_ARGS...
  local label=$1 what=$2 port=$3 pid=$4; shift 4
  local before after system_before system_after
  before=$(cpu_us "$pid") system_before=$(cpu_system_us "$pid")
  run_load "http://127.0.0.1:$port" "$duration" "$connections" "$@"
  after=$(cpu_us "$pid") system_after=$(cpu_system_us "$pid")
  load_line "$label" "$what" "$duration" $((after - before)) $((system_after - system_before)) | tee -a "$work/lines"
}
body_mean() { awk '/^answers / {printf "%.0f", $4}' "$work/wrk.out"; }

# nginx's files are made from the sizes of mowra-server's answers in the
# first round.
measure mowra-server poll "$server_port" "$server_pid" P poll "$poll_games" "$gen_threads" B
poll_size=$(body_mean)
measure mowra-server move "$server_port" "$server_pid" G1x games "$work/games.lua" "$gen_threads"
move_size=$(body_mean)
poll_port=$(free_port)
move_port=$(free_port)
for which in poll move; do
  size=poll_size; [ "$which" = move ] && size=move_size
  mkdir -p "$work/www_$which/mowra"
  head -c "${!size}" /dev/zero | tr '\0' 'x' > "$work/www_$which/mowra/index.php"
done
chmod -R a+rX "$work"
start_nginx "$poll_port" "  default_type text/plain;
  server { listen 127.0.0.1:$poll_port; root $work/www_poll; }
  server { listen 127.0.0.1:$move_port; root $work/www_move; }"
nginx_pid=${pids[-1]}
for round in $(seq "$rounds"); do
  if [ "$round" -gt 1 ]; then
    measure mowra-server poll "$server_port" "$server_pid" P poll "$poll_games" "$gen_threads" B
    measure mowra-server move "$server_port" "$server_pid" "G${round}x" games "$work/games.lua" "$gen_threads"
  fi
  measure nginx poll "$poll_port" "$nginx_pid" P poll "$poll_games" "$gen_threads" B
  measure nginx move "$move_port" "$nginx_pid" G1x games "$work/games.lua" "$gen_threads"
done

# Medians over the rounds, and the ratio of the medians.
awk '{ v = $0; sub(/.*server +/, "", v); sub(/ .*/, "", v); key = $1 " " $2; n[key]++; x[key, n[key]] = v }
  function median(key,   i, j, t, m) {
    m = n[key]
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (x[key, j] < x[key, i]) { t = x[key, i]; x[key, i] = x[key, j]; x[key, j] = t }
    return m % 2 ? x[key, (m + 1) / 2] : (x[key, m / 2] + x[key, m / 2 + 1]) / 2
  }
  END {
    for (w = 1; w <= 2; w++) {
      what = w == 1 ? "poll" : "move"
      a = median("mowra-server " what); b = median("nginx " what)
      printf "CPU per request, %s (median of %d rounds): mowra-server %.1f us, nginx %.1f us, ratio %.2f\n", what, n["nginx " what], a, b, a / b
    }
  }' "$work/lines"

# --- held waits at the default limits -----------------------------------------
hold_port=$(free_port)
# The longest hold the server takes: --hold plus --prompt-window must stay
# under the client's 10 s tick.
"$server_bin" --listen 127.0.0.1:"$hold_port" --hold 9 --prompt-window 0.5 --silence 1200 2>"$work/hold.log" &
hold_pid=$!
pids+=($hold_pid)
started "$hold_port" "$work/hold.log" "mowra-server (held waits)"
grep -h "descriptor limit" "$work/hold.log" || true
"$hold_bin" "$hold_port" "$hold_pid" "$pairs"
