#!/usr/bin/env bash
# GetFile of a 1 GiB resource from nginx on loopback next to `curl -o` of the
# same resource, several rounds: wall time, CPU seconds (user + system) and
# peak RSS of each, and the ratios. The client runs with its built-in body
# piece ("default") and with 4096-byte pieces; more piece sizes to compare
# can be given as arguments (bytes).
#   bench/http_getfile.sh [PIECE...]      ROUNDS=3 SIZE_MIB=1024 by default
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${ROUNDS:-3}"
size_mib="${SIZE_MIB:-1024}"
pieces=(default 4096 "$@")

"$root/scripts/build" release >/dev/null
driver="$root/build/release/bench/vantexor_bench_http"

work="$(mktemp -d /tmp/vantexor-bench.XXXXXX)"
nginx_pid=""
cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
mkdir -p "$work/www" "$work/logs" "$work/tmp"
# Run as root, nginx serves from an unprivileged worker.
chmod 755 "$work" "$work/www"
# Real data, not a sparse file, so the server reads what it sends.
head -c "$((size_mib * 1048576))" /dev/urandom >"$work/www/resource.bin"
chmod 644 "$work/www/resource.bin"
cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  sendfile on;
  keepalive_timeout 65;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/resource.bin" -r 0-0 && break
  sleep 0.1
done

url="http://127.0.0.1:$port/resource.bin"
expected="$(md5sum <"$work/www/resource.bin" | cut -d' ' -f1)"
# Warm the page cache for the served file.
cat "$work/www/resource.bin" >/dev/null

run() {  # label, command...
  local label="$1"; shift
  local out="$work/out.bin"
  rm -f "$out"
  local line
  line="$("$driver" measure "$@")"
  local got
  got="$(md5sum <"$out" | cut -d' ' -f1)"
  [[ "$got" == "$expected" ]] || { echo "$label: wrong bytes ($line)" >&2; head -c 300 "$out" >&2; cat "$work/logs/error.log" >&2; exit 1; }
  rm -f "$out"
  echo "$label $line"
}

results="$work/results.txt"
for round in $(seq "$rounds"); do
  run curl curl -s -o "$work/out.bin" "$url" | tee -a "$results"
  for piece in "${pieces[@]}"; do
    arg="$piece"; [[ "$piece" == default ]] && arg=0
    run "getfile-$piece" "$driver" get "$url" "$work/out.bin" "$arg" | tee -a "$results"
  done
done

echo "== medians of $rounds rounds, ${size_mib} MiB"
python3 - "$results" <<'PY'
import re, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    label, rest = line.split(" ", 1)
    values = dict(kv.split("=") for kv in rest.split())
    rows.setdefault(label, []).append(values)
med = {l: {k: statistics.median(float(r[k]) for r in rs) for k in ("wall", "cpu", "rss_kib")} for l, rs in rows.items()}
base = med["curl"]
print(f"{'':14} {'wall s':>8} {'cpu s':>8} {'rss MiB':>8} {'wall/curl':>10} {'cpu/curl':>9} {'cpu/4096':>9}")
for label, m in med.items():
    cpu4096 = med.get("getfile-4096", m)["cpu"]
    print(f"{label:14} {m['wall']:8.3f} {m['cpu']:8.3f} {m['rss_kib']/1024:8.1f} "
          f"{m['wall']/base['wall']:10.2f} {m['cpu']/base['cpu']:9.2f} {m['cpu']/cpu4096:9.2f}")
PY
