# Sourced by benchmarks: the launcher's digest of served files, a game
# information document naming them, and wine's form of a path.
#
#   write_game_files WWW COUNT SIZE URL  COUNT files of SIZE random bytes
#                                      under WWW: at URL when COUNT is 1, else
#                                      at URL0000.bin and so on; prints the
#                                      manifest, "url size digest" a line
#   launcher_digests [FILE...]         one digest a line, in the files' order
#                                      (the files' paths read a line each
#                                      from standard input when none is given)
#   game_document PORT <MANIFEST       the document on standard output; each
#                                      manifest line is "url size digest"
#   win PATH                           Z:\... for a Windows program under wine

# The launcher's digest: MD5 of the whole file up to 384 KiB, else of three
# 128 KiB samples (start, middle, end), in upper case.
launcher_digests() {
  # The code as an argument: standard input may carry the paths.
  python3 -c '
import hashlib, os, sys
c = 131072
for path in sys.argv[1:] or (line.rstrip("\n") for line in sys.stdin):
    size = os.path.getsize(path)
    h = hashlib.md5()
    with open(path, "rb") as f:
        if size <= 3 * c:
            h.update(f.read())
        else:
            for off in (0, (size - c) // 2, size - c):
                f.seek(off)
                h.update(f.read(c))
    print(h.hexdigest().upper())
' "$@"
}

write_game_files() {
  local www="$1" size="$3"
  local -a urls
  mapfile -t urls < <(python3 - "$@" <<'PY'
import os, sys
www, count, size, url = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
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
    print(path_url)
PY
  )
  printf "%s\n" "${urls[@]/#/$www}" | launcher_digests | paste -d' ' <(printf '%s\n' "${urls[@]}") - |
    awk -v size="$size" '{print $1, size, $2}'
}

game_document() {
  local port="$1" url size digest
  echo '<config result="0" id="1" session="32" status="Y">'
  echo "  <files host=\"127.0.0.1:$port\" ip=\"127.0.0.1\">"
  while read -r url size digest; do
    echo "    <file url=\"$url\" md5=\"$digest\" length=\"$size\"/>"
  done
  echo '  </files>'
  echo '</config>'
}

win() { printf 'Z:%s' "${1//\//\\}"; }
