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
  nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
  pids+=($!)
  started "$1" "$work/nginx/error.log" nginx
}
