#!/usr/bin/env bash
# The game server on its two stores: requests per second and latency
# percentiles (wrk, one request per connection) for a poll without news and
# for a move, with the in-memory store (1 process), with Redis (1 process)
# and with Redis behind nginx (3 processes, deploy/nginx-mowra.conf); Redis
# round trips per request; and how long a held poll on one process takes to
# hear a move made on another. Everything listens on loopback and stops at
# the end.
#
#   bench/server/scaling.sh [BUILD_DIR]      (default: build)
# Environment: DURATION (wrk seconds, default 5), CONNECTIONS (default 20),
#              WAKES (moves timed for the wake latency, default 50),
#              GAMES (games the load goes round, default 64).
#
# The move is the same move sent again (a resend): a whole transaction - the
# player and its game read, the answer written - with nothing played, so
# that wrk can repeat it. The poll is held --hold 0.001 s, the shortest hold:
# its latency includes that millisecond.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
server_bin=$build/bin/mowra-server
duration=${DURATION:-5}
connections=${CONNECTIONS:-20}
wakes=${WAKES:-50}
games=${GAMES:-64}
for tool in wrk nginx redis-server python3 curl; do
  command -v "$tool" >/dev/null || { echo "scaling.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$server_bin" ] || { echo "scaling.sh: build mowra-server in $build first" >&2; exit 1; }

script=scaling.sh
. bench/server/processes.sh
q() { curl -s "http://127.0.0.1:$1/mowra/index.php?$2" | head -1; }
status_field() { curl -s "http://127.0.0.1:$1/status" | python3 -c "import json,sys; print(json.load(sys.stdin)['$2'])"; }

redis_port=$(free_port)
mkdir -p "$work/redis"
redis-server --port "$redis_port" --bind 127.0.0.1 --dir "$work/redis" --save "" --appendonly no \
  --logfile "$work/redis/log" &
pids+=($!)
started "$redis_port" "$work/redis/log" redis-server
redis_url=redis://127.0.0.1:$redis_port

# Not in a subshell: its process must join pids. Sets server_port.
start_server() {  # NAME STORE [HOLD [OPTION...]]
  server_port=$(free_port)
  "$server_bin" --listen 127.0.0.1:"$server_port" --store "$2" --hold "${3:-0.001}" --silence 600 \
    --max-players 100000 "${@:4}" 2>"$work/$1.log" &
  pids+=($!)
  started "$server_port" "$work/$1.log" "mowra-server ($1)"
}

# One game request, its whole answer as text: for the Python parts below.
cat > "$work/game_request.py" <<'PY'
import socket
def ask(port, query):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(("GET /mowra/index.php?%s HTTP/1.0\r\n\r\n" % query).encode())
    data = b""
    while True:
        chunk = s.recv(4096)
        if not chunk: break
        data += chunk
    s.close()
    return data.decode(errors="replace")
PY

# GAMES games, each two players paired and the first has moved pit 2: a
# second mover's poll has no news (its turn, and it polled before); a first
# mover's "&move=2" again is a resend. The load goes round the games, so that
# each player has about one request at a time, as the game sends them.
setup_games() {  # PORT PREFIX
  python3 - "$1" "$2" "$games" "$work" <<'PY' || { echo "scaling.sh: setting up games failed" >&2; exit 1; }
import functools, sys, threading, time
port, prefix, games = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
sys.path.insert(0, sys.argv[4])
import game_request
ask = functools.partial(game_request.ask, port)
# With the shortest hold, a pairing poll is held for a millisecond only:
# both polls are sent at once, again until the first is paired with the
# second (the first then moves first).
def pair(a, b):
    for _ in range(500):
        if "[ACK]" not in ask("user=%s&reg" % a) or "[ACK]" not in ask("user=%s&reg" % b): return False
        first = {}
        t = threading.Thread(target=lambda: first.update(reply=ask("user=%s&wait" % a))); t.start()
        time.sleep(0.0005)
        second = ask("user=%s&wait" % b); t.join()
        if "[YMOVE]" in first["reply"] and "[ACK]" in second: return True
        ask("user=%s&unreg" % a); ask("user=%s&unreg" % b)
    return False
for g in range(games):
    a, b = "%s%d_A" % (prefix, g), "%s%d_B" % (prefix, g)
    if not pair(a, b): sys.exit(1)
    if "[ACK]" not in ask("user=%s&move=2" % a): sys.exit(1)
    # The second mover shows it has its pairing answer; then it is to move.
    for _ in range(3): ask("user=%s&wait" % b)
    if "[YMOVE]" not in ask("user=%s&wait" % b): sys.exit(1)
PY
}

cat > "$work/rotate.lua" <<'LUA'
-- wrk: requests of PREFIX<g>_<SIDE> for g = 0 .. GAMES-1 in turn.
function init(args)
  prefix, side, games, action = args[1], args[2], tonumber(args[3]), args[4]
  counter = 0
end
function request()
  counter = counter + 1
  return wrk.format("GET", "/mowra/index.php?user=" .. prefix .. (counter % games) .. "_" .. side .. action)
end
LUA

measure() {  # LABEL PORT PREFIX STATUS_PORTS...
  local label=$1 port=$2 prefix=$3; shift 3
  for what in poll move; do
    local side=B action="&wait"; [ "$what" = move ] && side=A action="&move=2"
    local trips_before=0 served_before=0
    for sp in "$@"; do
      trips_before=$((trips_before + $(status_field "$sp" store_round_trips)))
      served_before=$((served_before + $(status_field "$sp" requests_served)))
    done
    wrk -t1 -c"$connections" -d"$duration"s --latency -H "Connection: close" -s "$work/rotate.lua" \
      "http://127.0.0.1:$port" -- "$prefix" "$side" "$games" "$action" > "$work/wrk.out"
    local trips_after=0 served_after=0
    for sp in "$@"; do
      trips_after=$((trips_after + $(status_field "$sp" store_round_trips)))
      served_after=$((served_after + $(status_field "$sp" requests_served)))
    done
    awk -v label="$label" -v what="$what" -v trips=$((trips_after - trips_before)) \
        -v served=$((served_after - served_before - ${#@})) '
      /^Requests\/sec:/ {rps=$2}
      /^ +50%/ {p50=$2} /^ +99%/ {p99=$2}
      /Socket errors|Non-2xx/ {errors=errors " (" $0 ")"}
      END {printf "%-28s %-5s %10s req/s  p50 %8s  p99 %8s  round trips/request %.2f%s\n", label, what, rps, p50, p99, (served > 0 ? trips / served : 0), errors}' "$work/wrk.out"
  done
}

echo "wrk -t1 -c$connections -d${duration}s, one request per connection, over $games games; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

start_server memory memory; mem_port=$server_port
setup_games "$mem_port" MEM
measure "memory, 1 process" "$mem_port" MEM "$mem_port"

start_server redis1 "$redis_url"; redis1_port=$server_port
setup_games "$redis1_port" RONE
measure "redis, 1 process" "$redis1_port" RONE "$redis1_port"

ports=()
for i in 1 2 3; do start_server "redis3_$i" "$redis_url" 0.001 --trust-proxy; ports+=("$server_port"); done
nginx_port=$(free_port)
mkdir -p "$work/nginx"
sed -e "s/listen 80;/listen 127.0.0.1:$nginx_port;/" \
    -e "s/127.0.0.1:8081 /127.0.0.1:${ports[0]} /" -e "s/127.0.0.1:8082 /127.0.0.1:${ports[1]} /" \
    -e "s/127.0.0.1:8083 /127.0.0.1:${ports[2]} /" deploy/nginx-mowra.conf > "$work/nginx/site.conf"
start_nginx "$nginx_port" "  include $work/nginx/site.conf;"
setup_games "$nginx_port" RTHREE
measure "redis, 3 processes + nginx" "$nginx_port" RTHREE "${ports[@]}"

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
