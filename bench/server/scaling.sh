#!/usr/bin/env bash
# The game server on its stores: requests a second, latency and CPU per
# request for the game's own requests (HTTP/1.0 as its client writes them,
# one request per connection): a poll without news and the moves of whole
# legal games (every one played and written). With the in-memory store (1
# process), with Redis without persistence and with Redis as the docs
# recommend (appendonly yes, appendfsync always), 1 process, and the latter
# behind nginx (3 processes, deploy/nginx-mowra.conf). Per request: the
# server processes' CPU, Redis's and nginx's, Redis round trips and the
# commands Redis logged to its append-only file. Then how long a held poll on
# one process takes to hear a move made on another. Everything listens on
# loopback and stops at the end.
#
#   bench/server/scaling.sh [BUILD_DIR]      (default: build)
#
# Pinned: the load generator (wrk, THREADS threads) to GEN_CPUS, the server
# processes to SERVER_CPUS (the i-th process to the i-th, going round), nginx
# to NGINX_CPUS, Redis to REDIS_CPUS. The generator's own CPU use is printed.
# The poll is held --hold 0.001 s, the shortest hold, and answered by the
# process when it ends: each connection carries at most one poll a
# (1 ms + service time), so by Little's law the poll rate is at most
# CONNECTIONS / (1 ms + service time): the rate of polls is bound by the hold,
# their CPU per request is not. The hold's share of a poll's latency is
# printed beside it.
# Environment: DURATION (seconds a run, default 4), CONNECTIONS (default 32),
#   THREADS (default 3), GEN_CPUS (default 1,2,8), SERVER_CPUS (default 3,6,7),
#   NGINX_CPUS (default 4), REDIS_CPUS (default 5), POLL_GAMES (default 256),
#   GAMES (games replayed, default 2000), WAKES (moves timed for the wake
#   latency, default 50).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
server_bin=$build/bin/mowra-server
scripts_bin=$build/bench/mowra-game-scripts
duration=${DURATION:-4}
connections=${CONNECTIONS:-32}
poll_games=${POLL_GAMES:-256}
move_games=${GAMES:-2000}
wakes=${WAKES:-50}
SERVER_CPUS=${SERVER_CPUS:-3,6,7}
for tool in wrk nginx redis-server redis-cli taskset python3 curl; do
  command -v "$tool" >/dev/null || { echo "scaling.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$server_bin" ] && [ -x "$scripts_bin" ] ||
  { echo "scaling.sh: build mowra-server and mowra-game-scripts in $build first" >&2; exit 1; }

script=scaling.sh
. bench/server/processes.sh
IFS=, read -r -a server_cpu_list <<< "$server_cpus"
status_field() { curl -s "http://127.0.0.1:$1/status" | python3 -c "import json,sys; print(json.load(sys.stdin)['$2'])"; }

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
echo "build $build (${build_type:-unknown}); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg);" \
  "servers on CPUs $server_cpus, nginx $nginx_cpus, Redis $redis_cpus, wrk -t$gen_threads on CPUs $gen_cpus," \
  "-c$connections, ${duration}s a run"

# Two Redis servers: without persistence, and logging every write with an
# fsync before answering. Automatic rewrites off: one append-only file to read.
start_redis() {  # NAME OPTION...
  local name=$1; shift
  local port
  port=$(free_port)
  mkdir -p "$work/$name"
  taskset -c "$redis_cpus" redis-server --port "$port" --bind 127.0.0.1 --dir "$work/$name" --save "" \
    --auto-aof-rewrite-percentage 0 --logfile "$work/$name/log" "$@" &
  pids+=($!)
  started "$port" "$work/$name/log" "redis-server ($name)"
  redis_port=$port redis_pid=${pids[-1]}
}
start_redis redis_none --appendonly no; none_port=$redis_port none_pid=$redis_pid
start_redis redis_always --appendonly yes --appendfsync always; always_port=$redis_port always_pid=$redis_pid

server_count=0
# Not in a subshell: its process must join pids. Sets server_port, server_pid.
start_server() {  # NAME STORE [HOLD [OPTION...]]
  server_port=$(free_port)
  local cpu=${server_cpu_list[$((server_count % ${#server_cpu_list[@]}))]}
  server_count=$((server_count + 1))
  taskset -c "$cpu" "$server_bin" --listen 127.0.0.1:"$server_port" --store "$2" --hold "${3:-0.001}" --silence 600 \
    --max-players 100000 "${@:4}" 2>"$work/$1.log" &
  server_pid=$!
  pids+=($server_pid)
  started "$server_port" "$work/$1.log" "mowra-server ($1)"
}

"$scripts_bin" "$move_games" 1 > "$work/games.lua"

# Figures of one store setting: LABEL FRONT_PORT PREFIX REDIS(none|always|-)
# NGINX_PID(or -) then the server processes as PORT:PID.
measure() {
  local label=$1 port=$2 prefix=$3 redis=$4 nginx=$5; shift 5
  local servers=("$@") sp server_pids=()
  for sp in "${servers[@]}"; do server_pids+=("${sp#*:}"); done
  python3 bench/server/game_setup.py "$port" "${prefix}P" "$poll_games" poll
  python3 bench/server/game_setup.py "$port" "${prefix}G" "$move_games" fresh
  local redis_pid=- redis_dir=
  [ "$redis" = none ] && redis_pid=$none_pid
  [ "$redis" = always ] && redis_pid=$always_pid redis_dir=$work/redis_always
  for what in poll move; do
    local trips_before=0 trips_after=0 s0 s1 k0 k1 r0=0 r1=0 n0=0 n1=0 aof0=0 logged=0
    for sp in "${servers[@]}"; do trips_before=$((trips_before + $(status_field "${sp%%:*}" store_round_trips))); done
    [ -n "$redis_dir" ] && read -r _ aof0 < <(python3 bench/server/aof_commands.py "$redis_dir" 0)
    s0=$(cpu_us "${server_pids[@]}") k0=$(cpu_system_us "${server_pids[@]}")
    [ "$redis_pid" != - ] && r0=$(cpu_us "$redis_pid")
    [ "$nginx" != - ] && n0=$(cpu_us "$nginx")
    if [ "$what" = poll ]; then
      run_load "http://127.0.0.1:$port" "$duration" "$connections" "${prefix}P" poll "$poll_games" "$gen_threads" B
    else
      run_load "http://127.0.0.1:$port" "$duration" "$connections" "${prefix}G" games "$work/games.lua" "$gen_threads"
    fi
    s1=$(cpu_us "${server_pids[@]}") k1=$(cpu_system_us "${server_pids[@]}")
    [ "$redis_pid" != - ] && r1=$(cpu_us "$redis_pid")
    [ "$nginx" != - ] && n1=$(cpu_us "$nginx")
    [ -n "$redis_dir" ] && read -r logged _ < <(python3 bench/server/aof_commands.py "$redis_dir" "$aof0")
    for sp in "${servers[@]}"; do trips_after=$((trips_after + $(status_field "${sp%%:*}" store_round_trips))); done
    local requests
    requests=$(awk '/ requests in / {print $1}' "$work/wrk.out")
    local extra
    extra=$(awk -v r="$requests" -v redis_us=$((r1 - r0)) -v nginx_us=$((n1 - n0)) -v trips=$((trips_after - trips_before)) \
      -v logged="$logged" -v has_redis="$redis" -v has_nginx="$nginx" -v what="$what" '
      /^ +50%/ {p50=$2; ms = p50 ~ /ms$/ ? p50 + 0 : (p50 ~ /us$/ ? p50 / 1000 : p50 * 1000)}
      END {
        if (has_redis != "-") printf "  redis %.1f us/req  round trips/req %.2f", redis_us / r, trips / r
        if (has_redis == "always") printf "  logged commands/req %.2f", logged / r
        if (has_nginx != "-") printf "  nginx %.1f us/req", nginx_us / r
        if (what == "poll" && ms > 0) printf "  hold %.0f%% of p50", 100 / ms
      }' "$work/wrk.out")
    load_line "$label" "$what" "$duration" $((s1 - s0)) $((k1 - k0)) "$extra"
  done
}

start_server memory memory
measure "memory, 1 process" "$server_port" MEM - - "$server_port:$server_pid"

start_server redis_none "redis://127.0.0.1:$none_port"
measure "redis (no persistence), 1 proc" "$server_port" RNONE none - "$server_port:$server_pid"

start_server redis_always "redis://127.0.0.1:$always_port"
measure "redis (always), 1 process" "$server_port" RONE always - "$server_port:$server_pid"

servers=()
for i in 1 2 3; do
  start_server "redis3_$i" "redis://127.0.0.1:$always_port" 0.001 --trust-proxy
  servers+=("$server_port:$server_pid")
done
nginx_port=$(free_port)
mkdir -p "$work/nginx"
sed -e "s/listen 80;/listen 127.0.0.1:$nginx_port;/" \
    -e "s/127.0.0.1:8081 /127.0.0.1:${servers[0]%%:*} /" -e "s/127.0.0.1:8082 /127.0.0.1:${servers[1]%%:*} /" \
    -e "s/127.0.0.1:8083 /127.0.0.1:${servers[2]%%:*} /" deploy/nginx-mowra.conf > "$work/nginx/site.conf"
start_nginx "$nginx_port" "  include $work/nginx/site.conf;"
measure "redis (always), 3 proc + nginx" "$nginx_port" RTHREE always "${pids[-1]}" "${servers[@]}"

redis_url=redis://127.0.0.1:$always_port
cat > "$work/game_request.py" <<'PY'
import socket
def ask(port, query):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(("GET /mowra/index.php?%s HTTP/1.0 \r\nHOST:localhost\r\n\r\n" % query).encode())
    data = b""
    while True:
        chunk = s.recv(4096)
        if not chunk: break
        data += chunk
    s.close()
    return data.decode(errors="replace")
PY

# Cross-process wake: the second mover's poll held on one process, the first
# mover's move made on another; time from sending the move to the poll's answer.
# Two more processes, holding a poll long enough to hear the move (the
# pairing-answer polls before it are held this long too).
start_server wake1 "$redis_url" 0.5; wake1=$server_port
start_server wake2 "$redis_url" 0.5; wake2=$server_port
python3 - "$wake1" "$wake2" "$wakes" "$work" <<'PY'
import sys, threading, time
hold_port, move_port, rounds = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
sys.path.insert(0, sys.argv[4])
from game_request import ask
lat = []
for r in range(rounds):
    a, b = "WAKE%d_A" % r, "WAKE%d_B" % r
    ask(move_port, "user=%s&reg" % a); ask(move_port, "user=%s&reg" % b)
    t = threading.Thread(target=ask, args=(hold_port, "user=%s&wait" % a)); t.start()
    time.sleep(0.05)
    ask(move_port, "user=%s&wait" % b); t.join()
    # b polls until it has its pairing answer, then waits on the hold port for a's move.
    for _ in range(3): ask(move_port, "user=%s&wait" % b)
    answered = {}
    def held():
        answered["reply"] = ask(hold_port, "user=%s&wait" % b); answered["at"] = time.perf_counter()
    t = threading.Thread(target=held); t.start()
    time.sleep(0.05)
    sent = time.perf_counter()
    ask(move_port, "user=%s&move=2" % a)
    t.join()
    if "GAME={2}" in answered["reply"]:
        lat.append((answered["at"] - sent) * 1000)
lat.sort()
if not lat:
    print("wake latency: no poll heard its move"); sys.exit(1)
print("cross-process wake (poll held on one process, move made on another): %d of %d, p50 %.2f ms, p99 %.2f ms" %
      (len(lat), rounds, lat[len(lat)//2], lat[min(len(lat)-1, int(len(lat)*0.99))]))
PY
