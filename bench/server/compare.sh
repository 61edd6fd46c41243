#!/usr/bin/env bash
# Requests per second of mowra-server answering "ver=092", one request per
# connection as the game client does, beside nginx serving a static body of
# the same size on the same machine; then how many held "&wait" requests one
# server process keeps at once. Everything listens on loopback.
#
#   bench/server/compare.sh [BUILD_DIR]      (default: build)
# Environment: DURATION (wrk seconds, default 10), CONNECTIONS (default 50),
#              PAIRS (games for the held-wait count, default 8000).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
server_bin=$build/bin/mowra-server
hold_bin=$build/bench/mowra-hold-bench
duration=${DURATION:-10}
connections=${CONNECTIONS:-50}
pairs=${PAIRS:-8000}
for tool in wrk nginx; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$server_bin" ] && [ -x "$hold_bin" ] || { echo "compare.sh: build mowra-server and mowra-hold-bench in $build first" >&2; exit 1; }

script=compare.sh
. bench/server/processes.sh
rps() { awk '/^Requests\/sec:/ {print $2}'; }

# --- mowra-server ---------------------------------------------------------
server_port=$(free_port)
"$server_bin" --listen 127.0.0.1:"$server_port" 2>"$work/server.log" &
pids+=($!)
started "$server_port" "$work/server.log" mowra-server
body=$(curl -s "http://127.0.0.1:$server_port/mowra/index.php?ver=092")
body_size=$(printf '%s\n' "$body" | wc -c)

# --- nginx with the same body as a static file -----------------------------
nginx_port=$(free_port)
mkdir -p "$work/www/mowra" "$work/nginx"
printf '%s\n' "$body" > "$work/www/mowra/index.php"
chmod -R a+rX "$work"
start_nginx "$nginx_port" "  default_type text/plain;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }"
[ "$(curl -s "http://127.0.0.1:$nginx_port/mowra/index.php?ver=092")" = "$body" ] || { echo "nginx serves another body" >&2; exit 1; }

echo "body: $body_size bytes; wrk -t1 -c$connections -d${duration}s -H 'Connection: close'"
run_wrk() { wrk -t1 -c"$connections" -d"$duration"s -H "Connection: close" "$1" | tee "$work/wrk.out" >&2; rps < "$work/wrk.out"; }
server_rps=$(run_wrk "http://127.0.0.1:$server_port/mowra/index.php?ver=092")
nginx_rps=$(run_wrk "http://127.0.0.1:$nginx_port/mowra/index.php?ver=092")
printf 'mowra-server (1 thread):  %s requests/s\n' "$server_rps"
printf 'nginx (1 worker):         %s requests/s\n' "$nginx_rps"
awk -v a="$server_rps" -v b="$nginx_rps" 'BEGIN { printf "ratio mowra-server / nginx: %.2f\n", a / b }'

# --- held waits ------------------------------------------------------------
hold_port=$(free_port)
# The longest hold the server takes: --hold plus --prompt-window must stay
# under the client's 10 s tick.
"$server_bin" --listen 127.0.0.1:"$hold_port" --hold 9 --prompt-window 0.5 --silence 1200 \
  --max-players $((2 * pairs)) --max-connections $((2 * pairs + 64)) 2>"$work/hold.log" &
hold_pid=$!
pids+=($hold_pid)
started "$hold_port" "$work/hold.log" "mowra-server (held waits)"
grep -h "descriptor limit" "$work/hold.log" || true
"$hold_bin" "$hold_port" "$hold_pid" "$pairs"
