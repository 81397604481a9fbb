#!/usr/bin/env bash
# Compares vantexor-fetch (32 connections) with aria2c (-x16 -s16 -k1M, its
# maximum), axel (-n 32) and curl, downloading the same 1 GiB file from
# nginx on loopback: (a) with a per-connection limit_rate of 25m, as a real
# download host imposes, (b) without a limit, (c) over HTTPS without a limit
# (TLS 1.3, AES-128-GCM, a certificate made for the run by a CA of its own
# that every tool is told to trust; axel has no such option and runs with
# -k). Several rounds; wall time, CPU seconds (user + system) and peak
# memory of each, the medians and the ratios to aria2c and to curl.
#
#   bench/fetch_bench.sh [rounds]        (default 3; builds the release flavour if needed)
#   TOOLS="aria2c curl" MODES=open bench/fetch_bench.sh 1   a subset (aria2c is the reference)
#   MODES=https bench/fetch_bench.sh 5   the HTTPS comparison only
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-3}"
fetch="$root/build/release/src/downloads/vantexor-fetch"
read -r -a tools <<<"${TOOLS:-vantexor-fetch aria2c axel curl}"  # TOOLS picks a subset
if [[ " ${tools[*]} " == *" vantexor-fetch "* && ! -x "$fetch" ]]; then
  "$root/scripts/build" release >/dev/null
fi
need=()
command -v aria2c >/dev/null || need+=(aria2)
command -v axel >/dev/null || need+=(axel)
command -v curl >/dev/null || need+=(curl)
if ((${#need[@]})); then
  apt-get install -y -qq "${need[@]}" >/dev/null 2>&1 || { apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null; }
fi

work="$(mktemp -d /tmp/vantexor-bench-XXXXXX)"
nginx_pid=""
cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/out" "$work/nginx"

size=$((1024 * 1024 * 1024))
head -c "$size" /dev/urandom >"$work/www/big.bin"
# The launcher's digest: MD5 of three 128 KiB samples (start, middle, end).
digest="$(python3 - "$work/www/big.bin" <<'PY'
import hashlib, os, sys
p = sys.argv[1]; size = os.path.getsize(p); c = 131072
with open(p, "rb") as f:
    h = hashlib.md5()
    for off in (0, (size - c) // 2, size - c):
        f.seek(off); h.update(f.read(c))
print(h.hexdigest().upper())
PY
)"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port_open="$(free_port)"
port_limited="$(free_port)"
port_https="$(free_port)"
tls="$work/tls"
mkdir -p "$tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=bench CA" \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >"$tls/ext.cnf"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
  -extfile "$tls/ext.cnf" -out "$tls/server.pem" 2>/dev/null
user_line=""
[[ "$(id -u)" == 0 ]] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes 4;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server { listen 127.0.0.1:$port_open; root $work/www; }
  server { listen 127.0.0.1:$port_limited; root $work/www; limit_rate 25m; }
  server {
    listen 127.0.0.1:$port_https ssl;
    root $work/www;
    ssl_certificate $tls/server.pem;
    ssl_certificate_key $tls/server.key;
    ssl_protocols TLSv1.3;
    ssl_conf_command Ciphersuites TLS_AES_128_GCM_SHA256;
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g "daemon off; master_process on;" &
nginx_pid=$!
for _ in $(seq 100); do curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$port_open/big.bin" && break; sleep 0.05; done

game_doc() {  # host part
  cat <<DOC
<config result="0" id="1" session="32" status="Y">
  <files host="$1" ip="127.0.0.1">
    <file url="/big.bin" md5="$digest" length="$size" execute="true"/>
  </files>
</config>
DOC
}
game_doc "127.0.0.1:$port_open" >"$work/open.xml"
game_doc "127.0.0.1:$port_limited" >"$work/limited.xml"
game_doc "https://127.0.0.1:$port_https" >"$work/https.xml"

# One download: tool, mode; prints "wall user sys maxrss_kib".
run() {
  local tool="$1" mode="$2" port out="$work/out"
  local scheme=http
  port="$port_open"; [[ "$mode" == limited ]] && port="$port_limited"
  [[ "$mode" == https ]] && port="$port_https" && scheme=https
  local url="$scheme://127.0.0.1:$port/big.bin"
  rm -rf "$out"; mkdir -p "$out"
  sync; echo 1 >/proc/sys/vm/drop_caches 2>/dev/null || true
  cat "$work/www/big.bin" >/dev/null  # the server reads from the page cache
  local cmd
  case "$tool" in
    vantexor-fetch) cmd=("$fetch" --quiet --workers 32 --cafile "$tls/ca.pem" "$work/$mode.xml" "$out") ;;
    aria2c) cmd=(aria2c -q -x16 -s16 -k1M --file-allocation=none --allow-overwrite=true --ca-certificate="$tls/ca.pem" -d "$out" -o big.bin "$url") ;;
    axel) cmd=(axel -q -n 32 -o "$out/big.bin" "$url"); [[ "$mode" == https ]] && cmd=(axel -q -k -n 32 -o "$out/big.bin" "$url") ;;
    curl) cmd=(curl -s --cacert "$tls/ca.pem" -o "$out/big.bin" "$url") ;;
  esac
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "${cmd[@]}" >/dev/null 2>"$work/err.txt" || {
    echo "$tool failed:" >&2; cat "$work/err.txt" "$work/time.txt" >&2; return 1; }
  cmp -s "$out/big.bin" "$work/www/big.bin" || { echo "$tool: output differs" >&2; return 1; }
  cat "$work/time.txt"
}

read -r -a modes <<<"${MODES:-limited open https}"  # MODES picks some of the three
declare -A wall cpu rss fails
for mode in "${modes[@]}"; do
  for ((r = 1; r <= rounds; ++r)); do
    for tool in "${tools[@]}"; do
      if ! result="$(run "$tool" "$mode")"; then
        fails[$mode,$tool]=$((${fails[$mode,$tool]:-0} + 1))
        printf '%-8s round %d %-15s FAILED\n' "$mode" "$r" "$tool" >&2
        continue
      fi
      read -r w u s m <<<"$result"
      wall[$mode,$tool]+="$w "
      cpu[$mode,$tool]+="$(echo "$u + $s" | bc) "
      rss[$mode,$tool]+="$m "
      printf '%-8s round %d %-15s wall %7.2f s  cpu %6.2f s  rss %7d KiB\n' "$mode" "$r" "$tool" "$w" "$(echo "$u + $s" | bc)" "$m" >&2
    done
  done
done

# A ratio, 0 when the reference tool did not run.
ratio() { if [[ -n "$2" && "$2" != 0 ]]; then echo "$1 / $2" | bc -l; else echo 0; fi; }
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
echo
echo "1 GiB from nginx on loopback, $rounds rounds, medians (ratio to aria2c; wall ratio to curl)"
for mode in "${modes[@]}"; do
  label="limit_rate 25m per connection"; [[ "$mode" == open ]] && label="no limit"
  [[ "$mode" == https ]] && label="HTTPS (TLS 1.3, AES-128-GCM), no limit"
  echo "== $label"
  printf '%-15s %16s %16s %20s\n' tool "wall s" "cpu s" "peak RSS MiB"
  aw="$(echo "${wall[$mode,aria2c]:-}" | median)"; ac="$(echo "${cpu[$mode,aria2c]:-}" | median)"; ar="$(echo "${rss[$mode,aria2c]:-}" | median)"
  cw="$(echo "${wall[$mode,curl]:-}" | median)"
  for tool in "${tools[@]}"; do
    if [[ -z "${wall[$mode,$tool]:-}" ]]; then
      printf '%-15s failed in every round\n' "$tool"; continue
    fi
    w="$(echo "${wall[$mode,$tool]}" | median)"; c="$(echo "${cpu[$mode,$tool]}" | median)"; m="$(echo "${rss[$mode,$tool]}" | median)"
    printf '%-15s %7.2f (%5.2fx) %7.2f (%5.2fx) %9.1f (%5.2fx)  wall/curl %5.2fx\n' "$tool" "$w" "$(ratio "$w" "$aw")" \
      "$c" "$(ratio "$c" "$ac")" "$(echo "$m / 1024" | bc -l)" "$(ratio "$m" "$ar")" "$(ratio "$w" "$cw")"
    if [[ -n "${fails[$mode,$tool]:-}" ]]; then
      printf '%-15s (failed in %d of %d rounds)\n' "" "${fails[$mode,$tool]}" "$rounds"
    fi
  done
done
