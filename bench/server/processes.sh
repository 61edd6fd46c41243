# Sourced by the server benchmarks: a work folder and the processes started
# into it, all stopped and removed when the script ends, and waiting for a
# port. Set `script` to the benchmark's name first; KEEP=DIR keeps a copy of
# the work folder (the processes' logs) there.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "${KEEP:-}" ]; then rm -rf "$KEEP"; cp -r "$work" "$KEEP"; fi
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0; sleep 0.05; done; return 1; }
# A benchmark whose server did not start measures nothing: stop, with its log.
started() {  # PORT LOG WHAT
  wait_port "$1" && return 0
  echo "$script: $3 did not start on port $1:" >&2
  cat "$2" >&2
  exit 1
}

# Starts nginx from $work/nginx with SITE (directives of its http block) and
# waits for PORT.
start_nginx() {  # PORT SITE
  mkdir -p "$work/nginx"
  cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
$2
}
CONF
  taskset -c "$nginx_cpus" nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
  pids+=($!)
  started "$1" "$work/nginx/error.log" nginx
}

# --- CPU and the load generator ---------------------------------------------
# Cores: the load generator, the server under test, and (scaling.sh) nginx and
# Redis each on their own, so that none takes the others' time. Defaults leave
# core 0 to the rest of the machine.
gen_cpus=${GEN_CPUS:-1,2,8}
server_cpus=${SERVER_CPUS:-3}
nginx_cpus=${NGINX_CPUS:-4}
redis_cpus=${REDIS_CPUS:-5}
gen_threads=${THREADS:-3}
clk_tck=$(getconf CLK_TCK)

# A process and its children (nginx's workers), recursively.
proc_tree() {  # PID...
  local pid child
  for pid in "$@"; do
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do proc_tree "$child"; done
  done
}
# CPU time (user + system) of the processes and their children so far, in
# microseconds: /proc/PID/stat fields 14 and 15. cpu_system_us: field 15.
cpu_us() {  # PID...
  local total=0 pid fields
  for pid in $(proc_tree "$@"); do
    fields=$(sed 's/.*) //' /proc/"$pid"/stat 2>/dev/null) || continue
    total=$((total + $(echo "$fields" | awk '{print $12 + $13}')))
  done
  echo $((total * 1000000 / clk_tck))
}
cpu_system_us() {  # PID...
  local total=0 pid fields
  for pid in $(proc_tree "$@"); do
    fields=$(sed 's/.*) //' /proc/"$pid"/stat 2>/dev/null) || continue
    total=$((total + $(echo "$fields" | awk '{print $13}')))
  done
  echo $((total * 1000000 / clk_tck))
}

# wrk pinned to the generator's cores, the game's requests (game_load.lua);
# writes wrk's output to $work/wrk.out and its own CPU time (µs) to
# $work/gen.cpu.
run_load() {  # URL DURATION CONNECTIONS LUA_ARGS...
  local url=$1 duration=$2 connections=$3; shift 3
  python3 - "$work/gen.cpu" taskset -c "$gen_cpus" wrk -t"$gen_threads" -c"$connections" -d"$duration"s --latency \
    -s bench/server/game_load.lua "$url" -- "$@" > "$work/wrk.out" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[2:], check=True)
used = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write("%d\n" % int((used.ru_utime + used.ru_stime) * 1e6))
PY
}

# One line of figures from the last run_load: requests a second, latency,
# server CPU per request, how busy the server's and the generator's cores
# were. SERVER_US: the server processes' CPU time over the run (µs),
# SYSTEM_US the part of it in the kernel.
load_line() {  # LABEL WHAT DURATION SERVER_US SYSTEM_US [EXTRA]
  awk -v label="$1" -v what="$2" -v duration="$3" -v server_us="$4" -v system_us="$5" -v extra="${6:-}" \
      -v gen_us="$(cat "$work/gen.cpu")" -v threads="$gen_threads" '
    /^Requests\/sec:/ {rps=$2}
    / requests in / {requests=$1}
    /^ +50%/ {p50=$2} /^ +99%/ {p99=$2}
    /^answers / {answers=$2; size=$4; refused=$6; exhausted=$8}
    /Socket errors|Non-2xx/ {errors=errors " (" $0 ")"}
    END {
      printf "%-30s %-5s %8.0f req/s  p50 %7s  p99 %7s  server %6.1f us/req (%2.0f%% kernel, core %3.0f%%)  generator %3.0f%% of %d cores  body %.0f B%s%s%s%s\n",
        label, what, rps, p50, p99, (requests > 0 ? server_us / requests : 0), (server_us > 0 ? 100 * system_us / server_us : 0),
        100 * server_us / (duration * 1e6),
        100 * gen_us / (duration * 1e6 * threads), threads, size, extra,
        (refused > 0 ? "  REFUSED " refused : ""), (exhausted > 0 ? "  GAMES RAN OUT (" exhausted ")" : ""), errors
    }' "$work/wrk.out"
}
