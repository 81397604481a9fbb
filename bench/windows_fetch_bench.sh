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
mkdir -p "$work/www" "$work/nginx/tmp"

# A game's files under www and its manifest "url size digest" (the launcher's
# digest: MD5 of the whole file up to 384 KiB, else of three 128 KiB samples).
make_game() {  # game, count, size, url of the file or prefix of the files
  python3 - "$work/www" "$@" >"$work/$1.manifest" <<'PY'
import hashlib, os, sys
www, game, count, size, url = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
c = 131072
for i in range(count):
    path_url = url if count == 1 else "%s%0*d.bin" % (url, len(str(count - 1)), i)
    path = os.path.join(www, path_url.lstrip("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = size
        while left:
            piece = os.urandom(min(left, 1 << 24))
            f.write(piece)
            left -= len(piece)
    h = hashlib.md5()
    with open(path, "rb") as f:
        if size <= 3 * c:
            h.update(f.read())
        else:
            for off in (0, (size - c) // 2, size - c):
                f.seek(off)
                h.update(f.read(c))
    print(path_url, size, h.hexdigest().upper())
PY
}
for c in "${cases[@]}"; do
  case "$c" in
    big) make_game big 1 $((1024 * 1024 * 1024)) /big.bin ;;
    many) make_game many 2000 $((64 * 1024)) /many/f ;;
    *) echo "unknown case $c" >&2; exit 2 ;;
  esac
done

start_loopback_nginx "$work" "$work/www" 4 4096 "keepalive_requests 100000;"

for c in "${cases[@]}"; do
  {
    echo '<config result="0" id="1" session="32" status="Y">'
    echo "  <files host=\"127.0.0.1:$port\" ip=\"127.0.0.1\">"
    while read -r url size digest; do
      echo "    <file url=\"$url\" md5=\"$digest\" length=\"$size\"/>"
    done <"$work/$c.manifest"
    echo '  </files>'
    echo '</config>'
  } >"$work/$c.xml"
done
# Start the wine server before the first measured run.
"${wine_run[@]}" "$windows_fetch" --version >/dev/null 2>&1

run() {  # build, case: prints the wall seconds
  local build="$1" c="$2" out="$work/out"
  rm -rf "$out" && mkdir -p "$out"
  local cmd
  if [[ "$build" == linux ]]; then
    cmd=("$linux_fetch" --quiet --workers=32 "$work/$c.xml" "$out")
  else
    cmd=("${wine_run[@]}" "$windows_fetch" --quiet --workers=32 "Z:${work//\//\\}\\$c.xml"
         "Z:${out//\//\\}")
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
