#!/usr/bin/env python3
"""Writes the tiny-entries archive: COUNT (default 50,000) deflated entries
of 0 to 256 bytes, 100 to a folder, as a game's scripts and settings files
come: almost all of the cost is per entry, not per byte.

    make_tiny_archive.py OUT.zip [COUNT]"""

import random
import sys
import zipfile


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    rng = random.Random(20270103)
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for i in range(count):
            size = rng.randint(0, 256)
            data = bytes(rng.choice(b"abcdefgh =\n") for _ in range(size))
            archive.writestr(f"tiny/d{i // 100:04d}/f{i:05d}.cfg", data)


if __name__ == "__main__":
    main()
