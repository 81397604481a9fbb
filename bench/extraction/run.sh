#!/usr/bin/env bash
# Extraction benchmark: builds the release driver, installs the two system
# unpackers it is compared with (and GNU time, which reads peak memory),
# generates the ~1 GiB archive and the 50,000 tiny entries once and runs the
# rounds of each (the tiny case's goal: CPU at most 1.2x unzip's).
#   bench/extraction/run.sh [ROUNDS] [SCALE]
# BENCH_DIR (default: the temporary folder) holds the archive and the output.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
rounds="${1:-3}"
scale="${2:-1.0}"
work="${BENCH_DIR:-${TMPDIR:-/tmp}/vantexor-extract-bench}"

if ! command -v unzip >/dev/null || ! command -v bsdtar >/dev/null || [[ ! -x /usr/bin/time ]]; then
  apt-get install -y unzip libarchive-tools time >/dev/null
fi
"$root/scripts/build" release
mkdir -p "$work"
archive="$work/mixed-$scale.zip"
[[ -f "$archive" ]] || python3 "$root/bench/extraction/make_archive.py" "$archive" "$scale"
tiny="$work/tiny-50000.zip"
[[ -f "$tiny" ]] || python3 "$root/bench/extraction/make_tiny_archive.py" "$tiny" 50000
for case in "$archive" "$tiny"; do
  echo "== $(basename "$case")"
  python3 "$root/bench/extraction/bench.py" "$root/build/release/bench/extraction/extract_bench" \
    "$case" "$work" "$rounds"
done
