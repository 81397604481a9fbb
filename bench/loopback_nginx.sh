# Sourced by benchmarks: nginx serving a folder on a free loopback port.
#   start_loopback_nginx WORK ROOT WORKERS CONNECTIONS [HTTP LINES]
# writes WORK/nginx/nginx.conf (no access log unless HTTP LINES name one; its
# logs and temporary files under
# WORK/nginx), starts nginx in the background and waits until it accepts
# connections; sets `port` and `nginx_pid` (the caller ends it).
start_loopback_nginx() {
  local work="$1" root="$2" workers="$3" connections="$4" extra="${5:-}"
  mkdir -p "$work/nginx/tmp"
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  local user_line="" log_line="access_log off;"
  [[ "$(id -u)" == 0 ]] && user_line="user root;"
  # HTTP LINES may keep a log of their own.
  [[ "$extra" == *access_log* ]] && log_line=""
  cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes $workers;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections $connections; }
http {
  $log_line
  sendfile on;
  $extra
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server { listen 127.0.0.1:$port; root $root; }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g "daemon off; master_process on;" &
  nginx_pid=$!
  for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
    sleep 0.05
  done
}
