#!/usr/bin/env bash
# Updates by changed blocks, vantexor-fetch beside zsync 0.6.2, both from
# nginx on loopback, on the same old and new copies (make_cases.py):
#   a  256 MiB of random bytes, 20 runs of 128 KiB changed, one byte inserted
#      at the start
#   b  a game of 8 files (1 GiB), 2 of them changed by 5% in scattered runs
#   c  nothing changed
#   d  a file entirely new
# Ours: the new folder published with `vantexor-publish --signatures`, the
# old copies in the download folder under their names, `vantexor-fetch` on
# the document. zsync: `zsyncmake -b 4096` (our block size) writes a control
# file per file, `zsync -i OLD` builds each new copy. For each tool and case
# it prints the body bytes nginx served and its requests (from its access
# log), wall and CPU seconds and peak RSS (/usr/bin/time; for b the sums over
# zsync's eight runs, its largest RSS), and the ratios ours/zsync; then the
# publishing cost on a: `vantexor-publish --signatures` against `zsyncmake`.
# Every result is compared byte for byte with the new copy.
#
#   bench/delta/delta_bench.sh [rounds]   default 3; medians over the rounds
#
# It needs about 4.5 GiB in WORK (default: a folder in the temporary
# folder, removed afterwards) and builds the release flavour if needed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
rounds="${1:-3}"
bin="$root/build/release/src/downloads"
[[ -x "$bin/vantexor-fetch" && -x "$bin/vantexor-publish" ]] || "$root/scripts/build" release >/dev/null
for tool in zsync zsyncmake nginx /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "delta_bench: $tool is needed" >&2; exit 2; }
done
work="${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/delta-bench.XXXXXX")}"
cleanup() {
  [[ -f "$work/nginx.pid" ]] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  [[ -z "${WORK:-}" ]] && rm -rf "$work"
}
trap cleanup EXIT

echo "making the cases in $work ..." >&2
[[ -f "$work/d/new/big.bin" ]] || python3 "$root/bench/delta/make_cases.py" "$work"

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
daemon on; worker_processes 1; pid $work/nginx.pid; error_log $work/nginx/error.log;
events {}
http {
  log_format bytes '\$request_method \$uri \$status \$body_bytes_sent';
  access_log $work/nginx/access.log bytes;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$port; root $work; }
}
CONF
: >"$work/nginx/access.log"
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx"
host="127.0.0.1:$port"

# Publishing, untimed here (the cost is measured below): our signatures in
# new/, zsync's control files in zs/.
for case in a b c d; do
  "$bin/vantexor-publish" --signatures --ip=127.0.0.1 "$host/$case/new/" "$work/$case/new" \
    >"$work/$case/game.xml"
  mkdir -p "$work/$case/zs"
  for f in "$work/$case/new/"*.bin; do
    name="$(basename "$f")"
    zsyncmake -b 4096 -u "http://$host/$case/new/$name" -o "$work/$case/zs/$name.zsync" "$f" 2>/dev/null
  done
done

log_lines() { wc -l <"$work/nginx/access.log"; }
# Body bytes and requests logged after line $1.
served_since() { tail -n +"$(($1 + 1))" "$work/nginx/access.log" | awk '{b += $4; n++} END {printf "%d %d\n", b, n}'; }
# "wall cpu rss_kib" of a command.
timed() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
    { cat "$work/err.txt" >&2; echo "delta_bench: $* failed" >&2; exit 1; }
  awk '{printf "%s %.2f %d\n", $1, $2 + $3, $4}' "$work/time.txt"
}
same_as_new() {
  for f in "$work/$1/new/"*.bin; do cmp -s "$f" "$2/$(basename "$f")" || { echo "delta_bench: $2/$(basename "$f") differs" >&2; exit 1; }; done
}
wait_logged() { sleep 0.3; }  # nginx writes a response's line when it ends

declare -A results
run_case() {
  local case="$1" round="$2" target="$work/target"
  # ours
  rm -rf "$target" && mkdir -p "$target" && cp "$work/$case/old/"*.bin "$target/"
  sync -f "$target" 2>/dev/null || true
  local mark; mark="$(log_lines)"
  local t; t="$(timed "$bin/vantexor-fetch" --quiet "$work/$case/game.xml" "$target")"
  wait_logged
  same_as_new "$case" "$target"
  results["$case ours $round"]="$(served_since "$mark") $t"
  # zsync, one run per file
  rm -rf "$target" && mkdir -p "$target/out"
  cp "$work/$case/old/"*.bin "$target/"
  mark="$(log_lines)"
  local wall=0 cpu=0 rss=0
  for f in "$work/$case/new/"*.bin; do
    local name; name="$(basename "$f")"
    read -r w c r < <(cd "$target/out" && timed zsync -q -i "$target/$name" -o "$target/out/$name" \
      "http://$host/$case/zs/$name.zsync")
    wall="$(echo "$wall + $w" | bc)"; cpu="$(echo "$cpu + $c" | bc)"
    ((r > rss)) && rss="$r"
  done
  wait_logged
  same_as_new "$case" "$target/out"
  results["$case zsync $round"]="$(served_since "$mark") $wall $cpu $rss"
}

for ((round = 1; round <= rounds; round++)); do
  for case in a b c d; do
    echo "round $round case $case ..." >&2
    run_case "$case" "$round"
  done
  rm -f "$work/a/new/big.bin.vxsig"
  results["publish ours $round"]="$(timed "$bin/vantexor-publish" --signatures "$host/a/new/" "$work/a/new")"
  results["publish zsync $round"]="$(timed zsyncmake -b 4096 -u "http://$host/a/new/big.bin" -o "$work/a/zs/big.bin.zsync" "$work/a/new/big.bin")"
done

# Medians of each column over the rounds.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
column() {  # key column
  for ((round = 1; round <= rounds; round++)); do echo "${results["$1 $round"]}" | awk -v c="$2" '{print $c}'; done | median
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }

printf "\nUpdates from nginx on loopback, medians of %d rounds (zsync: sums over its runs, its largest RSS)\n" "$rounds"
printf "%-5s %-6s %14s %9s %8s %8s %10s\n" case tool "bytes served" requests wall_s cpu_s rss_MiB
for case in a b c d; do
  for tool in ours zsync; do
    printf "%-5s %-6s %14d %9d %8.2f %8.2f %10.1f\n" "$case" "$tool" "$(column "$case $tool" 1)" \
      "$(column "$case $tool" 2)" "$(column "$case $tool" 3)" "$(column "$case $tool" 4)" \
      "$(echo "$(column "$case $tool" 5) / 1024" | bc -l)"
  done
  printf "%-5s %-6s %14s %9s %8s %8s %10s\n" "$case" "ratio" \
    "$(ratio "$(column "$case ours" 1)" "$(column "$case zsync" 1)")" \
    "$(ratio "$(column "$case ours" 2)" "$(column "$case zsync" 2)")" \
    "$(ratio "$(column "$case ours" 3)" "$(column "$case zsync" 3)")" \
    "$(ratio "$(column "$case ours" 4)" "$(column "$case zsync" 4)")" \
    "$(ratio "$(column "$case ours" 5)" "$(column "$case zsync" 5)")"
done
sig="$(stat -c %s "$work/a/new/big.bin.vxsig")"
zs="$(stat -c %s "$work/a/zs/big.bin.zsync")"
size="$(stat -c %s "$work/a/new/big.bin")"
printf "\nsignature of a: %d bytes (%.3f%% of the file); zsync control file %d bytes\n" "$sig" \
  "$(echo "100 * $sig / $size" | bc -l)" "$zs"
printf "d: ours served %.4fx the file plus its signature\n" \
  "$(echo "$(column "d ours" 1) / ($(stat -c %s "$work/d/new/big.bin") + $(stat -c %s "$work/d/new/big.bin.vxsig"))" | bc -l)"
printf "\nPublishing a (256 MiB), medians: %-18s wall %6.2f s  cpu %6.2f s\n" "vantexor-publish" \
  "$(column "publish ours" 1)" "$(column "publish ours" 2)"
printf "%42s wall %6.2f s  cpu %6.2f s\n" "zsyncmake -b 4096" "$(column "publish zsync" 1)" \
  "$(column "publish zsync" 2)"
printf "%42s wall %6s     cpu %6s\n" "ratio" \
  "$(ratio "$(column "publish ours" 1)" "$(column "publish zsync" 1)")" \
  "$(ratio "$(column "publish ours" 2)" "$(column "publish zsync" 2)")"
