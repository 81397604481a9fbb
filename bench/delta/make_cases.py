#!/usr/bin/env python3
"""Writes the old and new copies of the update benchmark's cases into WORK:

  a/old/big.bin  256 MiB of random bytes
  a/new/big.bin  the same with 20 runs of 128 KiB replaced at random offsets
                 and one byte inserted at the start
  b/old/*.bin    a game of 8 files of 128 MiB (1 GiB in all)
  b/new/*.bin    the same, 2 of its files changed by 5% in 40 scattered runs
  c/old, c/new   a/new twice: nothing changed
  d/old, d/new   two unrelated files of 256 MiB: entirely new

The seed is fixed, so every run measures the same bytes."""
import os
import random
import shutil
import sys

MIB = 1 << 20


def random_file(path, size, rng):
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 8 * MIB)
            f.write(rng.randbytes(n))
            left -= n


def changed_copy(src, dst, runs, run_size, rng, insert=b""):
    data = bytearray(open(src, "rb").read())
    for _ in range(runs):
        at = rng.randrange(0, len(data) - run_size)
        data[at:at + run_size] = rng.randbytes(run_size)
    with open(dst, "wb") as f:
        f.write(insert)
        f.write(data)


def main():
    work = sys.argv[1]
    rng = random.Random(26)
    for case in "abcd":
        for side in ("old", "new"):
            os.makedirs(os.path.join(work, case, side), exist_ok=True)
    random_file(f"{work}/a/old/big.bin", 256 * MIB, rng)
    changed_copy(f"{work}/a/old/big.bin", f"{work}/a/new/big.bin", 20, 128 * 1024, rng, b"X")
    for i in range(8):
        random_file(f"{work}/b/old/part{i}.bin", 128 * MIB, rng)
        if i in (2, 5):
            # 40 runs of 164 KiB: 5% of 128 MiB
            changed_copy(f"{work}/b/old/part{i}.bin", f"{work}/b/new/part{i}.bin", 40,
                         164 * 1024, rng)
        else:
            shutil.copyfile(f"{work}/b/old/part{i}.bin", f"{work}/b/new/part{i}.bin")
    shutil.copyfile(f"{work}/a/new/big.bin", f"{work}/c/old/big.bin")
    shutil.copyfile(f"{work}/a/new/big.bin", f"{work}/c/new/big.bin")
    random_file(f"{work}/d/old/big.bin", 256 * MIB, rng)
    random_file(f"{work}/d/new/big.bin", 256 * MIB, rng)


main()
