#!/usr/bin/env python3
"""Extracts the same archive with the launcher's extraction job and with the
two system unpackers, several rounds each, and prints wall time, CPU seconds
(user + system of the child) and the job's ratios to the others.

    bench.py DRIVER ARCHIVE WORKDIR [ROUNDS]"""

import os
import resource
import shutil
import statistics
import subprocess
import sys
import time


def measure(argv, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed ({done.returncode}): {done.stdout.decode(errors='replace')}")
    return wall, cpu


def main():
    driver, archive, workdir = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    dest = os.path.join(workdir, "out")
    tools = {
        "job": lambda: [driver, dest, archive],
        "unzip": lambda: ["unzip", "-o", "-q", archive, "-d", dest],
        "bsdtar": lambda: ["bsdtar", "-xf", archive, "-C", dest],
    }
    results = {name: [] for name in tools}
    # One unmeasured pass puts the archive in the page cache for everyone.
    with open(archive, "rb") as f:
        while f.read(16 * 1024 * 1024):
            pass
    for r in range(rounds):
        for name, argv in tools.items():
            shutil.rmtree(dest, ignore_errors=True)
            os.makedirs(dest)
            subprocess.run(["sync"])
            wall, cpu = measure(argv(), workdir)
            results[name].append((wall, cpu))
            print(f"round {r + 1} {name:7s} wall {wall:7.3f} s  cpu {cpu:7.3f} s", flush=True)
    shutil.rmtree(dest, ignore_errors=True)

    print("\nmedian of", rounds, "rounds")
    med = {}
    for name, runs in results.items():
        med[name] = (statistics.median(w for w, _ in runs), statistics.median(c for _, c in runs))
        print(f"{name:7s} wall {med[name][0]:7.3f} s  cpu {med[name][1]:7.3f} s")
    for other in ("unzip", "bsdtar"):
        print(f"job/{other:6s} wall ratio {med['job'][0] / med[other][0]:.2f}  "
              f"cpu ratio {med['job'][1] / med[other][1]:.2f}")


if __name__ == "__main__":
    main()
