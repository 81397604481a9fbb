#!/usr/bin/env python3
"""Writes the benchmark archive: about 1 GiB uncompressed, deflated, a mix
of a few large entries (incompressible and text-like) and many small ones
in nested folders, as a game's files tend to be.

    make_archive.py OUT.zip [SCALE]

SCALE (default 1.0) multiplies every size, for quick trial runs."""

import os
import random
import sys
import zipfile

MIB = 1024 * 1024


def text_block(rng, size):
    words = [
        "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
        for _ in range(4000)
    ]
    out = []
    length = 0
    while length < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 14))) + "\n"
        out.append(line)
        length += len(line)
    return "".join(out).encode()[:size]


def main():
    path = sys.argv[1]
    scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    rng = random.Random(20261218)
    text = text_block(rng, 4 * MIB)
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        # Large entries: two incompressible (packed textures, audio), two text-like.
        for i in range(2):
            size = int(200 * MIB * scale)
            with archive.open(f"data/pack{i}.bin", "w") as entry:
                left = size
                while left > 0:
                    chunk = min(left, 4 * MIB)
                    entry.write(os.urandom(chunk))
                    left -= chunk
        for i in range(2):
            size = int(150 * MIB * scale)
            with archive.open(f"data/level{i}.txt", "w") as entry:
                left = size
                offset = i * 4096
                while left > 0:
                    chunk = min(left, len(text) - offset)
                    entry.write(text[offset:offset + chunk])
                    left -= chunk
                    offset = (offset + 7919) % (len(text) // 2)
        # Many small entries, half text, half binary, in nested folders,
        # grouped by folder as a packer that walks a tree writes them.
        small_total = int(330 * MIB * scale)
        written = 0
        n = 0
        while written < small_total:
            size = rng.randint(512, 64 * 1024)
            group = n // 24
            folder = f"assets/{group // 11:02d}/{group % 11}"
            if n % 2 == 0:
                start = rng.randrange(0, len(text) - size)
                archive.writestr(f"{folder}/file{n}.cfg", text[start:start + size])
            else:
                archive.writestr(f"{folder}/file{n}.dat", os.urandom(size))
            written += size
            n += 1
    print(f"{path}: {n} small entries, {os.path.getsize(path) / MIB:.1f} MiB compressed")


if __name__ == "__main__":
    main()
