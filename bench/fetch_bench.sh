#!/usr/bin/env bash
# Compares vantexor-fetch (32 connections) with aria2c, axel and curl,
# downloading from nginx on loopback. The cases (MODES):
#   limited   one 1 GiB file, per-connection limit_rate of 25m as a real
#             download host imposes (aria2c -x16 -s16 -k1M, its maximum;
#             axel -n 32; curl one connection)
#   open      the same file without a limit
#   https     the same over HTTPS without a limit (TLS 1.3, AES-128-GCM, a
#             certificate made for the run by a CA of its own that every
#             tool is told to trust; axel has no such option and runs with -k)
#   busy      "open" while one CPU-bound process per core (nproc) runs; they
#             start just before each measured download and are killed after it
#   load      "open" at a background load of 8 to 12: CPU-bound processes and
#             disk writers (LOAD="6 4" by default: 6 and 4) start before the
#             case's first round, the case waits (at most 90 s) until the
#             one-minute load average reaches 8, and they are killed after
#             its last round; the table gives the load averages seen
#   many64k   a game of 2,000 files of 64 KiB
#   many5m    a game of 200 files of 5 MiB
#   many4k    a game of 20,000 files of 4 KiB
#   few4k     a game of 200 files of 4 KiB: the fixed cost of a run
#   disk4g    one 4 GiB file written to the disk under build/ (DISK_DIR; the
#             source stays in the temporary folder), two passes a round: the
#             second starts as soon as the first ends, while the first's
#             4 GiB are still being written back (goals in each pass)
#   busy-MODE any of the above on a busy machine (busy-many64k, ...)
# In the game cases vantexor-fetch downloads the whole game in one run from
# its game information document, curl gets a config file of the URLs
# (--parallel --parallel-max 16) and aria2c an input file (-j16); axel has no
# such mode and is left out. After each run every file must be in place with
# its size (the 1 GiB file byte for byte) and every tool must exit 0.
#
# Each round runs every tool once, the order rotated by one tool per round.
# The tables give the medians of wall time, CPU seconds (user + system) and
# peak RSS with their ratios to curl, the goals that apply to the case, and
# from nginx's access log the requests, distinct connections and HEAD
# requests each tool made (medians over the rounds).
#
#   bench/fetch_bench.sh [rounds]        default 3; builds the release flavour if needed
#   TOOLS="vantexor-fetch curl" MODES="open many64k" bench/fetch_bench.sh 1   a subset
#   MODES=https bench/fetch_bench.sh 5   the HTTPS comparison only
#   BEFORE=/path/to/old/vantexor-fetch bench/fetch_bench.sh
#                                        adds "vantexor-fetch-before", that build, beside the current one
#
# The "load" case waits up to 90 s for its load average first.
# The default run (every case, 3 rounds, four tools) takes about 5 minutes
# (280 s on 15 cores), 125 s of it curl's single connection in the limited
# case (41 s a round); making the ~2.1 GiB of files takes about 10 s. Every
# file is served from the page cache; the script needs about 3.5 GiB in the
# temporary folder. BEFORE adds about 10 s a round.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/game_files.sh"
rounds="${1:-3}"
fetch="$root/build/release/src/downloads/vantexor-fetch"
before="${BEFORE:-}"
read -r -a tools <<<"${TOOLS:-vantexor-fetch aria2c axel curl}"  # TOOLS picks a subset
read -r -a modes <<<"${MODES:-limited open https busy load many64k many5m many4k few4k disk4g}"  # MODES picks some cases
# Where disk4g writes: a real disk (ext4 here), never tmpfs.
disk_out="${DISK_DIR:-$root/build/bench-disk}"
has_tool() { [[ " ${tools[*]} " == *" $1 "* ]]; }
if [[ -n "$before" ]] && has_tool vantexor-fetch && ! has_tool vantexor-fetch-before; then
  # Beside the current build, so that the two run one after the other.
  with_before=()
  for tool in "${tools[@]}"; do
    with_before+=("$tool")
    [[ "$tool" == vantexor-fetch ]] && with_before+=(vantexor-fetch-before)
  done
  tools=("${with_before[@]}")
fi
if has_tool vantexor-fetch-before && [[ ! -x "$before" ]]; then
  echo "vantexor-fetch-before needs BEFORE=<an executable vantexor-fetch>" >&2
  exit 2
fi
for mode in "${modes[@]}"; do
  case "${mode#busy-}" in
    limited | open | https | busy | load | many64k | many5m | many4k | few4k | disk4g) ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
  esac
done
if has_tool vantexor-fetch && [[ ! -x "$fetch" ]]; then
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
hogs=()
stop_hogs() {
  ((${#hogs[@]})) || return 0
  kill "${hogs[@]}" 2>/dev/null || true
  wait "${hogs[@]}" 2>/dev/null || true
  hogs=()
}
start_hogs() {
  # They run in the subshell of one download: stopped with it, even on ^C.
  trap stop_hogs EXIT
  trap 'exit 130' INT TERM
  for ((i = 0; i < $(nproc); ++i)); do
    (while :; do :; done) &
    hogs+=($!)
  done
}
cleanup() {
  stop_hogs
  stop_background_load
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work" "$disk_out"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$work/www" "$work/out" "$work/nginx"

# The background load of the "load" case, for the whole case: CPU-bound
# processes and disk writers (each writes 64 MiB and syncs it, over and
# over), so that the load average counts both kinds of waiting.
load_pids=()
load_seen=""
start_background_load() {
  local cpu disk
  read -r cpu disk <<<"${LOAD:-6 4}"
  mkdir -p "$work/load"
  for ((i = 0; i < cpu; ++i)); do
    (while :; do :; done) &
    load_pids+=($!)
  done
  for ((i = 0; i < disk; ++i)); do
    (while :; do dd if=/dev/zero of="$work/load/$i" bs=1M count=64 conv=fdatasync status=none; done) &
    load_pids+=($!)
  done
  local waited=0
  while (($(echo "$(cut -d' ' -f1 /proc/loadavg) < 8" | bc -l))) && ((waited < 90)); do
    sleep 1; ((++waited))
  done
  echo "load: waited ${waited} s for a load average of $(cut -d' ' -f1 /proc/loadavg)" >&2
}
stop_background_load() {
  ((${#load_pids[@]})) || return 0
  # Each loop is held first, so that it starts no dd after its own went.
  local pid
  for pid in "${load_pids[@]}"; do
    kill -STOP "$pid" 2>/dev/null || true
    pkill -KILL -P "$pid" 2>/dev/null || true
    kill -KILL "$pid" 2>/dev/null || true
  done
  wait "${load_pids[@]}" 2>/dev/null || true
  load_pids=()
  rm -rf "$work/load"
}
# The one-minute load average now, added to those the case has seen.
note_load() { load_seen+="$(cut -d' ' -f1 /proc/loadavg) "; }

# The case's parts: its game (big, g64k, g5m), the server it is fetched from
# and whether the machine is busy.
game_of() {
  case "${1#busy-}" in
    many64k) echo g64k ;; many5m) echo g5m ;; many4k) echo g4k ;; few4k) echo g4k200 ;;
    disk4g) echo big4g ;; *) echo big ;;
  esac
}
# A game of one file (big, big4g): its URL path; where a case's files go.
single_of() { case "$1" in big) echo /big.bin ;; big4g) echo /big4g.bin ;; esac; }
out_of() { case "$(game_of "$1")" in big4g) echo "$disk_out" ;; *) echo "$work/out" ;; esac; }
server_of() {
  case "${1#busy-}" in limited | https) echo "${1#busy-}" ;; *) echo open ;; esac
}
is_busy() { [[ "$1" == busy || "$1" == busy-* ]]; }

# Writes a game's files under www and its manifest, one "url size digest" a
# line, with the launcher's digest.
make_game() {  # game, count, size, url of the file or prefix of the files
  write_game_files "$work/www" "$2" "$3" "$4" >"$work/$1.manifest"
}
games=" "
for mode in "${modes[@]}"; do
  game="$(game_of "$mode")"
  [[ "$games" == *" $game "* ]] && continue
  games+="$game "
  case "$game" in
    big) make_game big 1 $((1024 * 1024 * 1024)) /big.bin ;;
    g64k) make_game g64k 2000 $((64 * 1024)) /g64k/f ;;
    g5m) make_game g5m 200 $((5 * 1024 * 1024)) /g5m/f ;;
    g4k) make_game g4k 20000 4096 /g4k/f ;;
    g4k200) make_game g4k200 200 4096 /g4k200/f ;;
    big4g)
      free_kib="$(df -k --output=avail "$(dirname "$disk_out")" | tail -1)"
      # Two passes' files at once, plus room to spare.
      if ((free_kib < 10 * 1024 * 1024)); then
        echo "disk4g needs 10 GiB free under $(dirname "$disk_out"), has $((free_kib / 1024)) MiB" >&2
        exit 2
      fi
      make_game big4g 1 $((4 * 1024 * 1024 * 1024)) /big4g.bin ;;
  esac
  # What must be in the folder after a run: "name size", sorted.
  while read -r url size _; do echo "${url##*/} $size"; done <"$work/$game.manifest" | sort >"$work/$game.expected"
done

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
declare -A port
port[open]="$(free_port)"
port[limited]="$(free_port)"
port[https]="$(free_port)"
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
# The access log has a line per request: the connection's serial number
# (unique across nginx's workers) and the method.
access_log="$work/nginx/access.log"
cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes 4;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  log_format bench '\$connection \$request_method \$status';
  access_log $access_log bench;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server { listen 127.0.0.1:${port[open]}; root $work/www; }
  server { listen 127.0.0.1:${port[limited]}; root $work/www; limit_rate 25m; }
  server {
    listen 127.0.0.1:${port[https]} ssl;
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
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:${port[open]}/" && break; sleep 0.05; done

host_of() {  # server
  case "$1" in https) echo "https://127.0.0.1:${port[https]}" ;; *) echo "127.0.0.1:${port[$1]}" ;; esac
}
url_of() {  # server
  case "$1" in https) echo "https://127.0.0.1:${port[https]}" ;; *) echo "http://127.0.0.1:${port[$1]}" ;; esac
}
# Per game and server that a case uses: the game information document, a
# curl config file and an aria2c input file.
for mode in "${modes[@]}"; do
  game="$(game_of "$mode")" server="$(server_of "$mode")"
  doc="$work/$game-$server.xml"
  [[ -f "$doc" ]] && continue
  {
    echo '<config result="0" id="1" session="32" status="Y">'
    echo "  <files host=\"$(host_of "$server")\" ip=\"127.0.0.1\">"
    execute=' execute="true"'  # the first file, as a game's program
    while read -r url size digest; do
      echo "    <file url=\"$url\" md5=\"$digest\" length=\"$size\"$execute/>"
      execute=""
    done <"$work/$game.manifest"
    echo '  </files>'
    echo '</config>'
  } >"$doc"
  base="$(url_of "$server")"
  while read -r url _; do
    printf 'url = "%s%s"\noutput = "%s/%s"\n' "$base" "$url" "$work/out" "${url##*/}"
  done <"$work/$game.manifest" >"$work/$game-$server.curl"
  while read -r url _; do
    printf '%s%s\n  out=%s\n' "$base" "$url" "${url##*/}"
  done <"$work/$game.manifest" >"$work/$game-$server.aria2"
done

# One download: tool, mode; prints "wall user sys maxrss_kib requests
# connections heads".
run() {
  local tool="$1" mode="$2" out="${3:-$(out_of "$mode")}"
  local game server
  game="$(game_of "$mode")" server="$(server_of "$mode")"
  local single url
  single="$(single_of "$game")"
  url="$(url_of "$server")${single:-/big.bin}"
  local list="$work/$game-$server"
  rm -rf "$out"; mkdir -p "$out"
  # A second pass starts on what the first left to the disk.
  [[ -n "${second_pass:-}" ]] || { sync; echo 1 >/proc/sys/vm/drop_caches 2>/dev/null || true; }
  # The server reads from the page cache.
  if [[ -n "$single" ]]; then cat "$work/www$single" >/dev/null; else cat "$work/www/$game"/* >/dev/null; fi
  local cmd
  case "$tool,$game" in
    vantexor-fetch,*) cmd=("$fetch" --quiet --workers 32 --cafile "$tls/ca.pem" "$list.xml" "$out") ;;
    vantexor-fetch-before,*) cmd=("$before" --quiet --workers 32 --cafile "$tls/ca.pem" "$list.xml" "$out") ;;
    aria2c,big*) cmd=(aria2c -q -x16 -s16 -k1M --file-allocation=none --allow-overwrite=true --ca-certificate="$tls/ca.pem" -d "$out" -o "${single#/}" "$url") ;;
    aria2c,*) cmd=(aria2c -q -j16 --file-allocation=none --allow-overwrite=true --ca-certificate="$tls/ca.pem" -d "$out" -i "$list.aria2") ;;
    axel,big*) cmd=(axel -q -n 32 -o "$out$single" "$url"); [[ "$server" == https ]] && cmd=(axel -q -k -n 32 -o "$out$single" "$url") ;;
    curl,big*) cmd=(curl -s --cacert "$tls/ca.pem" -o "$out$single" "$url") ;;
    curl,*) cmd=(curl -s --parallel --parallel-max 16 --cacert "$tls/ca.pem" -K "$list.curl") ;;
    *) echo "$tool: no way to download a game of many files" >&2; return 1 ;;
  esac
  : >"$access_log"
  is_busy "$mode" && start_hogs
  local status=0
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "${cmd[@]}" >/dev/null 2>"$work/err.txt" || status=$?
  stop_hogs
  if ((status != 0)); then
    echo "$tool failed (exit status $status):" >&2; cat "$work/err.txt" "$work/time.txt" >&2; return 1
  fi
  if [[ -n "$single" ]]; then
    cmp -s "$out$single" "$work/www$single" || { echo "$tool: output differs" >&2; return 1; }
  else
    local missing
    missing="$(find "$out" -maxdepth 1 -type f -printf '%f %s\n' | sort | comm -23 "$work/$game.expected" -)"
    if [[ -n "$missing" ]]; then
      echo "$tool: $(wc -l <<<"$missing") files missing or of the wrong size, first: $(head -1 <<<"$missing")" >&2
      return 1
    fi
  fi
  sleep 0.1  # nginx logs a request just after its last byte went out
  local stats
  stats="$(awk '!seen[$1]++ {c++} $2 == "HEAD" {h++} END {print NR, c + 0, h + 0}' "$access_log")"
  echo "$(cat "$work/time.txt") $stats"
}

# The tools that can take part in a case.
tools_for() {
  local game t
  game="$(game_of "$1")"
  for t in "${tools[@]}"; do
    [[ "$game" != big* && "$t" == axel ]] && continue
    echo "$t"
  done
}

declare -A wall cpu rss reqs conns heads fails loads
# Keeps one measured run of a case (disk4g-1 and disk4g-2 for the passes).
record() {  # case, round, tool, result
  local w u s m q c h
  read -r w u s m q c h <<<"$4"
  wall[$1,$3]+="$w "
  cpu[$1,$3]+="$(echo "$u + $s" | bc) "
  rss[$1,$3]+="$m "
  reqs[$1,$3]+="$q "
  conns[$1,$3]+="$c "
  heads[$1,$3]+="$h "
  printf '%-13s round %d %-22s wall %7.2f s  cpu %6.2f s  rss %7d KiB  requests %5d connections %5d HEAD %5d\n' \
    "$1" "$2" "$3" "$w" "$(echo "$u + $s" | bc)" "$m" "$q" "$c" "$h" >&2
}
# disk4g: the first pass into an empty folder after a sync, the second into
# another folder at once, then both files go.
run_disk_passes() {  # tool, round
  local pass result
  for pass in 1 2; do
    if ! result="$(second_pass="$( ((pass == 2)) && echo 1)" run "$1" disk4g "$disk_out/pass$pass")"; then
      fails[disk4g-$pass,$1]=$((${fails[disk4g-$pass,$1]:-0} + 1))
      printf '%-13s round %d %-22s FAILED\n' "disk4g-$pass" "$2" "$1" >&2
      continue
    fi
    record "disk4g-$pass" "$2" "$1" "$result"
  done
  rm -rf "$disk_out"
}
for mode in "${modes[@]}"; do
  mapfile -t case_tools < <(tools_for "$mode")
  n=${#case_tools[@]}
  [[ "$mode" == load ]] && { start_background_load; load_seen=""; }
  for ((r = 1; r <= rounds; ++r)); do
    for ((j = 0; j < n; ++j)); do
      tool="${case_tools[$(((j + r - 1) % n))]}"
      if [[ "$mode" == disk4g ]]; then
        run_disk_passes "$tool" "$r"
        continue
      fi
      [[ "$mode" == load ]] && note_load
      if ! result="$(run "$tool" "$mode")"; then
        fails[$mode,$tool]=$((${fails[$mode,$tool]:-0} + 1))
        printf '%-13s round %d %-22s FAILED\n' "$mode" "$r" "$tool" >&2
        continue
      fi
      read -r w u s m q c h <<<"$result"
      wall[$mode,$tool]+="$w "
      cpu[$mode,$tool]+="$(echo "$u + $s" | bc) "
      rss[$mode,$tool]+="$m "
      reqs[$mode,$tool]+="$q "
      conns[$mode,$tool]+="$c "
      heads[$mode,$tool]+="$h "
      printf '%-13s round %d %-22s wall %7.2f s  cpu %6.2f s  rss %7d KiB  requests %5d connections %5d HEAD %5d\n' \
        "$mode" "$r" "$tool" "$w" "$(echo "$u + $s" | bc)" "$m" "$q" "$c" "$h" >&2
    done
  done
  [[ "$mode" == load ]] && { stop_background_load; loads[$mode]="$load_seen"; }
done

# A ratio, empty when the reference tool did not run.
ratio() { if [[ -n "$2" && "$2" != 0 ]]; then printf '%.2f' "$(echo "$1 / $2" | bc -l)"; fi; }
# The median of numbers separated by blanks; nothing for none.
median() { tr ' ' '\n' | awk NF | sort -g | awk '{a[NR]=$1} END {if (NR) print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
# "(0.52x)" or blanks without curl.
shown() { if [[ -n "$1" ]]; then printf '(%5sx)' "$1"; else printf '%8s' ""; fi; }
label_of() {
  local label
  case "${1#busy-}" in
    limited) label="1 GiB, limit_rate 25m per connection" ;;
    open) label="1 GiB, no limit" ;;
    https) label="1 GiB, HTTPS (TLS 1.3, AES-128-GCM), no limit" ;;
    busy) label="1 GiB, no limit" ;;
    load)
      read -r -a seen <<<"$(tr ' ' '\n' <<<"${loads[load]:-}" | awk NF | sort -g | tr '\n' ' ')"
      label="1 GiB, no limit, background load (LOAD=\"${LOAD:-6 4}\": CPU-bound processes, disk writers; load average ${seen[0]:-?} to ${seen[-1]:-?})"
      ;;
    many64k) label="2,000 files of 64 KiB, no limit (curl --parallel-max 16, aria2c -j16)" ;;
    many5m) label="200 files of 5 MiB, no limit (curl --parallel-max 16, aria2c -j16)" ;;
    many4k) label="20,000 files of 4 KiB, no limit (curl --parallel-max 16, aria2c -j16)" ;;
    few4k) label="200 files of 4 KiB, no limit: the fixed cost (curl --parallel-max 16, aria2c -j16)" ;;
    disk4g-1) label="4 GiB to a file on $(df --output=fstype "$(dirname "$disk_out")" | tail -1), first pass" ;;
    disk4g-2) label="4 GiB to a file on $(df --output=fstype "$(dirname "$disk_out")" | tail -1), second pass (the first still written back)" ;;
  esac
  is_busy "$1" && label+=", machine busy ($(nproc) CPU-bound processes)"
  echo "$label"
}
# The goals vantexor-fetch has in a case: "measure limit" pairs, wall and cpu
# as ratios to curl, rss in KiB (32 MB).
goals_of() {
  case "$1" in
    open) echo "wall 0.5 cpu 1.0" ;;
    https) echo "cpu 1.2" ;;
    busy) echo "wall 0.7 cpu 1.5" ;;
    load) echo "wall 0.8" ;;
    many64k) echo "wall 1.0 cpu 2.0" ;;
    many5m) echo "wall 0.8" ;;
    many4k) echo "wall 1.0 cpu 2.0" ;;
    few4k) echo "wall 1.5" ;;
    disk4g-*) echo "wall 0.8 cpu 1.2" ;;
  esac
  echo "rss 31250"
}

echo
echo "nginx on loopback, $rounds rounds, medians; ratios to curl in brackets"
# The tables: one a case, one a pass of disk4g.
report_modes=()
for mode in "${modes[@]}"; do
  if [[ "$mode" == disk4g ]]; then report_modes+=(disk4g-1 disk4g-2); else report_modes+=("$mode"); fi
done
for mode in "${report_modes[@]}"; do
  mapfile -t case_tools < <(tools_for "${mode%-[12]}")
  echo "== $(label_of "$mode")"
  printf '%-22s %16s %16s %18s %9s %12s %6s\n' tool "wall s" "cpu s" "peak RSS MiB" requests connections HEAD
  cw="$(echo "${wall[$mode,curl]:-}" | median)"; cc="$(echo "${cpu[$mode,curl]:-}" | median)"; cr="$(echo "${rss[$mode,curl]:-}" | median)"
  declare -A measured=()
  for tool in "${case_tools[@]}"; do
    if [[ -z "${wall[$mode,$tool]:-}" ]]; then
      printf '%-22s failed in every round\n' "$tool"; continue
    fi
    w="$(echo "${wall[$mode,$tool]}" | median)"; c="$(echo "${cpu[$mode,$tool]}" | median)"; m="$(echo "${rss[$mode,$tool]}" | median)"
    measured[$tool,wall]="$(ratio "$w" "$cw")"; measured[$tool,cpu]="$(ratio "$c" "$cc")"; measured[$tool,rss]="$m"
    printf '%-22s %7.2f %s %7.2f %s %9.1f %s %9s %12s %6s\n' "$tool" "$w" "$(shown "${measured[$tool,wall]}")" \
      "$c" "$(shown "${measured[$tool,cpu]}")" "$(echo "$m / 1024" | bc -l)" "$(shown "$(ratio "$m" "$cr")")" \
      "$(echo "${reqs[$mode,$tool]}" | median)" "$(echo "${conns[$mode,$tool]}" | median)" \
      "$(echo "${heads[$mode,$tool]}" | median)"
    if [[ -n "${fails[$mode,$tool]:-}" ]]; then
      printf '%-22s (failed in %d of %d rounds)\n' "" "${fails[$mode,$tool]}" "$rounds"
    fi
  done
  read -r -a goals <<<"$(goals_of "$mode" | tr '\n' ' ')"
  for ((g = 0; g < ${#goals[@]}; g += 2)); do
    what="${goals[$g]}" limit="${goals[$((g + 1))]}" line=""
    for tool in "${case_tools[@]}"; do
      [[ "$tool" == vantexor-fetch* && -n "${measured[$tool,$what]:-}" ]] || continue
      value="${measured[$tool,$what]}"
      verdict=missed; (($(echo "$value <= $limit" | bc -l))) && verdict=met
      [[ "$what" == rss ]] && value="$(printf '%.1f MB' "$(echo "$value * 1.024 / 1000" | bc -l)")" || value+="x"
      line+="  $tool $value $verdict"
    done
    [[ "$what" == rss ]] && goal="peak RSS <= 32 MB" || goal="$what <= ${limit}x curl"
    [[ -n "$line" ]] && printf 'goal %-22s%s\n' "$goal:" "$line"
  done
  unset measured
done
