#!/usr/bin/env bash
# What a kill costs vantexor-fetch.exe under wine, beside the Linux build:
# a 40 MiB file from nginx on loopback at 300 KB/s per connection, 8
# workers, the download killed again and again at a random moment (0.2 to
# 1.5 s after each start) and started once more, until it ends by itself.
# The Windows build is killed two ways: TerminateProcess (taskkill /f) and
# the end of the whole wine session (wineserver -k). After each series the
# file must be byte-identical to the served one, and what the server sent
# beyond the file once, per kill, must stay within the bound the Linux
# tests hold the Linux build to (8 workers x (2.2 s of transfer + 256 KiB)):
# a kill costs at most the transfers in flight since the last state record.
# Exit status 1 when a file differs or a series goes over the bound.
#
#   bench/windows_kill_resume.sh [kills]    default 12 kills per series
#   MODES="terminate" bench/windows_kill_resume.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/loopback_nginx.sh"
source "$(dirname "${BASH_SOURCE[0]}")/game_files.sh"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kills_wanted="${1:-12}"
read -r -a modes <<<"${MODES:-linux terminate server}"
linux_fetch="$root/build/release/src/downloads/vantexor-fetch"
windows_fetch="$root/build/windows/src/downloads/vantexor-fetch.exe"
[[ -x "$linux_fetch" ]] || "$root/scripts/build" release >/dev/null
[[ -f "$windows_fetch" ]] || "$root/scripts/build" windows >/dev/null
prefix="$root/build/windows/wine-prefix"
wine_run=("$root/scripts/wine-run" "$prefix")
wineserver="${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver64)}"
size=$((40 * 1024 * 1024 + 5)) workers=8 rate=300000

work="$(mktemp -d /tmp/vantexor-killresume-XXXXXX)"
nginx_pid=""
cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www"
head -c "$size" /dev/urandom >"$work/www/big.pak"
digest="$(launcher_digests "$work/www/big.pak")"
# Every answer's body bytes, aborted ones too, in the access log.
start_loopback_nginx "$work" "$work/www" 2 1024 \
  "log_format sent '\$body_bytes_sent'; access_log $work/access.log sent; limit_rate 300k;"
echo "/big.pak $size $digest" | game_document "$port" >"$work/game.xml"
# The prefix, its server and its desktop first.
"${wine_run[@]}" "$windows_fetch" --version >/dev/null 2>&1

start() {  # mode: runs one download in the background, sets pid
  if [[ "$1" == linux ]]; then
    "$linux_fetch" --quiet --workers=$workers "$work/game.xml" "$work/out" >"$work/run.log" 2>&1 &
  else
    "${wine_run[@]}" "$windows_fetch" --quiet --workers=$workers "$(win "$work/game.xml")" \
      "$(win "$work/out")" >"$work/run.log" 2>&1 &
  fi
  pid=$!
}
stop() {  # mode: kills the running download the mode's way
  case "$1" in
    linux) kill -9 "$pid" 2>/dev/null || true ;;
    terminate) "${wine_run[@]}" taskkill /f /im vantexor-fetch.exe >/dev/null 2>&1 ||
      kill -9 "$pid" 2>/dev/null || true ;;
    server) WINEPREFIX="$prefix" "$wineserver" -k || true ;;
  esac
  wait "$pid" 2>/dev/null || true
}
sent() { awk '{s += $1} END {print s + 0}' "$work/access.log"; }

failed=0
printf '| build, kill | kills | re-fetched per kill (bytes) | bound (bytes) | byte-identical |\n'
printf '|---|---|---|---|---|\n'
for mode in "${modes[@]}"; do
  rm -rf "$work/out" && mkdir -p "$work/out"
  : >"$work/access.log"  # nginx appends: the emptied log goes on from 0
  kills=0 done=0
  while ((kills < kills_wanted)); do
    start "$mode"
    sleep "$(printf '0.%03d' $((200 + RANDOM % 800)))"
    ((RANDOM % 2)) && sleep 0.5
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || { echo "$mode: exit status $?" >&2; cat "$work/run.log" >&2; exit 1; }
      done=1
      break
    fi
    stop "$mode"
    kills=$((kills + 1))
  done
  if ((done == 0)); then
    start "$mode"
    wait "$pid" || { echo "$mode: exit status $?" >&2; cat "$work/run.log" >&2; exit 1; }
  fi
  same=yes
  cmp -s "$work/out/big.pak" "$work/www/big.pak" || same=no
  sleep 0.5  # the last answers' log lines
  per_kill=$(((($(sent) - size)) / (kills > 0 ? kills : 1)))
  bound=$((workers * (22 * rate / 10 + 262144)))
  printf '| %s | %d | %d | %d | %s |\n' "$mode" "$kills" "$per_kill" "$bound" "$same"
  if [[ "$same" != yes ]] || ((per_kill > bound)); then failed=1; fi
done
exit "$failed"
