#!/usr/bin/env bash
# A log page that answers a POST with chunks without end, 64 KiB each, on
# loopback: the client's wall time, CPU seconds and peak RSS until it gives
# up (the result code it gave, -7 past the 1 MiB bound of a body in memory).
#   bench/http_flood.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build" release >/dev/null
driver="$root/build/release/bench/vantexor_bench_http"
port_file="$(mktemp)"
python3 - "$port_file" <<'PY' &
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0))
s.listen(1)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
c, _ = s.accept()
c.recv(65536)
chunk = b"10000\r\n" + b"x" * 65536 + b"\r\n"
try:
    c.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
    while True:
        c.sendall(chunk)
except OSError:
    pass
PY
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$port_file"' EXIT
while [[ ! -s "$port_file" ]]; do sleep 0.05; done
"$driver" measure "$driver" post "127.0.0.1:$(cat "$port_file")/vantexor/Log.aspx"
