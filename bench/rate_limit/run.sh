#!/usr/bin/env bash
# The download bandwidth limit against nginx on loopback: one download with
# 32 connections held to 1, 10 and 50 MiB/s for 30 s each. Prints the rate
# achieved and its deviation from the limit, the least and most bytes of a
# connection with their coefficient of variation, and the CPU seconds.
#
#   bench/rate_limit/run.sh [seconds] [limits in MiB/s ...]   (default 30 s; 1 10 50)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../loopback_nginx.sh"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-30}"
shift || true
limits=("${@:-1 10 50}")
read -r -a limits <<<"${limits[*]}"
driver="$root/build/release/bench/rate_limit/vantexor_bench_rate_limit"
[[ -x "$driver" ]] || "$root/scripts/build" release >/dev/null

work="$(mktemp -d "${BENCH_DIR:-/tmp}/vantexor-rate-XXXXXX")"
nginx_pid=""
cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/out" "$work/nginx/tmp"
# Enough for the highest limit over the whole time; sparse, so made at once.
size=$((4 * 1024 * 1024 * 1024))
truncate -s "$size" "$work/www/big.bin"
start_loopback_nginx "$work" "$work/www" 2 1024
echo "32 connections, ${seconds} s per limit; load average $(cut -d' ' -f1 /proc/loadavg)"
"$driver" "127.0.0.1:$port/big.bin" "$size" "$work/out" "$seconds" "${limits[@]}"
