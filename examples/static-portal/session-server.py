#!/usr/bin/env python3
"""A small session server for the static portal (docs/session-server.md).

    session-server.py [--listen 127.0.0.1:8781] [--stop-file FILE]

Accepts every launcher's link, writes one line per introduction and speed
report to standard output, and, while FILE exists, tells every linked
launcher to stop its download. Without a session server the launchers
download all the same and send error report 601 for each download.
"""

import argparse
import asyncio
import os
import socket
import struct
import sys

CONNECT, CONNECT_ANSWER, STATE, STATE_ANSWER = 33, 34, 65, 66


def text(field):
    return field.split(b"\0", 1)[0].decode("utf-8", "replace")


def packet(message, body):
    return struct.pack("<HH", 4 + len(body), message) + body


async def link(reader, writer, stop_file):
    peer = writer.get_extra_info("peername")
    stopping = asyncio.create_task(watch_stop(writer, stop_file))
    try:
        while True:
            length, message = struct.unpack("<HH", await reader.readexactly(4))
            if length < 4 or length > 4096:
                break
            body = await reader.readexactly(length - 4)
            if message == CONNECT and len(body) >= 280:
                address = socket.inet_ntoa(body[272:276])
                print(f"connect {peer[0]} MID={text(body[0:132])} SID={text(body[132:264])} "
                      f"GID={text(body[264:272])} host={address} given={body[276]}", flush=True)
                writer.write(packet(CONNECT_ANSWER, struct.pack("<I", 0)))  # accepted
            elif message == STATE and len(body) >= 4:
                print(f"speed {peer[0]} {struct.unpack('<I', body[:4])[0]}", flush=True)
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError):
        pass
    finally:
        stopping.cancel()
        writer.close()


async def watch_stop(writer, stop_file):
    """Status 0 with game id 0: no game has that id, so every download stops."""
    while stop_file:
        await asyncio.sleep(1)
        if os.path.exists(stop_file):
            writer.write(packet(STATE_ANSWER, struct.pack("<II", 0, 0)))
            await writer.drain()


async def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--listen", default="127.0.0.1:8781")
    parser.add_argument("--stop-file", help="while this file exists, downloads are stopped")
    args = parser.parse_args()
    host, _, port = args.listen.rpartition(":")
    server = await asyncio.start_server(lambda r, w: link(r, w, args.stop_file),
                                        host.strip("[]"), int(port))
    print(f"listening {args.listen}", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
