#!/usr/bin/env bash
# vantexor-fetch of the Linux build beside vantexor-fetch.exe of the Windows
# build under wine, downloading from nginx on loopback, side by side in one
# run. The cases: one 1 GiB file ("big") and a game of 2,000 files of 64 KiB
# ("many"), over HTTP. After each run every file must be in
# place and byte-identical to the served one; every run must exit 0. The
# table gives the median wall time of each build and the ratio
# Windows/Linux.
#
#   bench/windows_fetch_bench.sh [rounds]    default 3; builds both flavours if needed
#   CASES="many" bench/windows_fetch_bench.sh 1
#   WINDOWS_FETCH=other/vantexor-fetch.exe bench/windows_fetch_bench.sh   another build's program
#
# Needs about 2.3 GiB in the temporary folder; wine's prefix is made once in
# build/windows (scripts/wine-run).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/loopback_nginx.sh"
source "$(dirname "${BASH_SOURCE[0]}")/game_files.sh"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-3}"
read -r -a cases <<<"${CASES:-big many}"
linux_fetch="$root/build/release/src/downloads/vantexor-fetch"
windows_fetch="${WINDOWS_FETCH:-$root/build/windows/src/downloads/vantexor-fetch.exe}"
[[ -x "$linux_fetch" ]] || "$root/scripts/build" release >/dev/null
[[ -f "$windows_fetch" ]] || "$root/scripts/build" windows >/dev/null
wine_run=("$root/scripts/wine-run" "$root/build/windows/wine-prefix")

work="$(mktemp -d /tmp/vantexor-winbench-XXXXXX)"
nginx_pid=""
cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www"

# A game's files under www and its manifest "url size digest".
make_game() { write_game_files "$work/www" "$2" "$3" "$4" >"$work/$1.manifest"; }
for c in "${cases[@]}"; do
  case "$c" in
    big) make_game big 1 $((1024 * 1024 * 1024)) /big.bin ;;
    many) make_game many 2000 $((64 * 1024)) /many/f ;;
    *) echo "unknown case $c" >&2; exit 2 ;;
  esac
done

start_loopback_nginx "$work" "$work/www" 4 4096 "keepalive_requests 100000;"

for c in "${cases[@]}"; do game_document "$port" <"$work/$c.manifest" >"$work/$c.xml"; done
# Start the wine server before the first measured run.
"${wine_run[@]}" "$windows_fetch" --version >/dev/null 2>&1

run() {  # build, case: prints the wall seconds
  local build="$1" c="$2" out="$work/out"
  rm -rf "$out" && mkdir -p "$out"
  local cmd
  if [[ "$build" == linux ]]; then
    cmd=("$linux_fetch" --quiet --workers=32 "$work/$c.xml" "$out")
  else
    cmd=("${wine_run[@]}" "$windows_fetch" --quiet --workers=32 "$(win "$work/$c.xml")" "$(win "$out")")
  fi
  local start end
  start="$(date +%s.%N)"
  "${cmd[@]}" >"$work/$build-$c.log" 2>&1 || {
    echo "$build $c: exit status $?" >&2
    cat "$work/$build-$c.log" >&2
    exit 1
  }
  end="$(date +%s.%N)"
  local files
  files="$(find "$out" -type f | wc -l)"
  [[ "$files" == "$(wc -l <"$work/$c.manifest")" ]] || { echo "$build $c: $files files" >&2; exit 1; }
  if [[ "$c" == big ]]; then
    cmp -s "$out/big.bin" "$work/www/big.bin" || { echo "$build $c: not byte-identical" >&2; exit 1; }
  else
    diff -rq "$out" "$work/www/many" >&2 || { echo "$build $c: not byte-identical" >&2; exit 1; }
  fi
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

printf '| case | Linux wall (s) | Windows under wine wall (s) | ratio |\n|---|---|---|---|\n'
for c in "${cases[@]}"; do
  linux=() windows=()
  for ((r = 0; r < rounds; ++r)); do
    # Alternate which build goes first.
    if ((r % 2 == 0)); then
      linux+=("$(run linux "$c")"); windows+=("$(run windows "$c")")
    else
      windows+=("$(run windows "$c")"); linux+=("$(run linux "$c")")
    fi
  done
  l="$(printf '%s\n' "${linux[@]}" | median)"
  w="$(printf '%s\n' "${windows[@]}" | median)"
  printf '| %s | %.2f | %.2f | %.2f |\n' "$c" "$l" "$w" "$(echo "$w / $l" | bc -l)"
done
