#!/usr/bin/env bash
# A partial file (.vantexo) started by one build and finished by the other:
# the Linux vantexor-fetch is killed (SIGKILL) part-way through a 1 GiB
# download from nginx on loopback and vantexor-fetch.exe under wine finishes
# it, then the reverse (the Windows process ended by TerminateProcess,
# taskkill /f). Each time the file must come out byte-identical
# and the second run must fetch only what was missing: what the server sent
# beyond the file once stays within the bound of one kill on Linux (8
# workers x (2.2 s of transfer at the rate of each + 256 KiB)). Exit status
# 1 otherwise.
#
#   bench/windows_cross_resume.sh      builds both flavours if needed
#   WINDOWS_FETCH=other/vantexor-fetch.exe bench/windows_cross_resume.sh   another build's program
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/loopback_nginx.sh"
source "$(dirname "${BASH_SOURCE[0]}")/game_files.sh"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
linux_fetch="$root/build/release/src/downloads/vantexor-fetch"
windows_fetch="${WINDOWS_FETCH:-$root/build/windows/src/downloads/vantexor-fetch.exe}"
[[ -x "$linux_fetch" ]] || "$root/scripts/build" release >/dev/null
[[ -f "$windows_fetch" ]] || "$root/scripts/build" windows >/dev/null
wine_run=("$root/scripts/wine-run" "$root/build/windows/wine-prefix")
size=$((1024 * 1024 * 1024))

work="$(mktemp -d /tmp/vantexor-crossresume-XXXXXX)"
nginx_pid=""
cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www"
head -c "$size" /dev/urandom >"$work/www/big.bin"
digest="$(launcher_digests "$work/www/big.bin")"
# Every answer's body bytes, aborted ones too, in the access log.
start_loopback_nginx "$work" "$work/www" 2 1024 \
  "log_format sent '\$body_bytes_sent'; access_log $work/access.log sent;"
echo "/big.bin $size $digest" | game_document "$port" >"$work/game.xml"
"${wine_run[@]}" "$windows_fetch" --version >/dev/null 2>&1  # the prefix and its server first

fetch() {  # build, extra options...: runs it in the background, sets pid
  local build="$1"; shift
  if [[ "$build" == linux ]]; then
    "$linux_fetch" --workers=8 "$@" "$work/game.xml" "$work/out" >"$work/$build.log" 2>&1 &
  else
    "${wine_run[@]}" "$windows_fetch" --workers=8 "$@" "$(win "$work/game.xml")" \
      "$(win "$work/out")" >"$work/$build.log" 2>&1 &
  fi
  pid=$!
}
summary() { tr '\r' '\n' <"$work/$1.log" | grep -a 'in place' || cat "$work/$1.log"; }
sent() { awk '{s += $1} END {print s + 0}' "$work/access.log"; }
workers=8 rate=$((100 * 1000 * 1000 / 8))  # --limit-rate=100M shared by the workers
bound=$((workers * (22 * rate / 10 + 262144)))

for order in "linux windows" "windows linux"; do
  read -r first second <<<"$order"
  rm -rf "$work/out" && mkdir -p "$work/out"
  : >"$work/access.log"  # nginx appends: the emptied log goes on from 0
  fetch "$first" --quiet --limit-rate=100M
  sleep 3
  if [[ "$first" == linux ]]; then
    kill -9 "$pid"
  else
    # scripts/wine-run outlives its program's kill, and the other way round:
    # the program itself is ended, as TerminateProcess ends it.
    "${wine_run[@]}" taskkill /f /im "$(basename "$windows_fetch")" >/dev/null 2>&1 ||
      kill -9 "$pid"
  fi
  wait "$pid" 2>/dev/null || true
  partial="$(du -b "$work/out/big.bin.vantexo" | cut -f1)"
  fetch "$second"
  wait "$pid" || { echo "$second: exit status $?" >&2; cat "$work/$second.log" >&2; exit 1; }
  cmp -s "$work/out/big.bin" "$work/www/big.bin" || { echo "$order: not byte-identical" >&2; exit 1; }
  sleep 0.5  # the last answers' log lines
  again=$(($(sent) - size))
  echo "started by $first (killed, partial file $partial bytes), finished by $second: byte-identical;" \
    "re-fetched $again bytes (bound $bound); $(summary "$second")"
  ((again <= bound)) || { echo "$order: re-fetched more than one kill may cost" >&2; exit 1; }
done
