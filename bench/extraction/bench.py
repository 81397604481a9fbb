#!/usr/bin/env python3
"""Extracts the same archive with the launcher's extraction job and with the
two system unpackers, several rounds each, and prints wall time, CPU seconds
(user + system of the child), peak memory and the job's ratios to the
others. Last, it checks that the job's tree is byte for byte unzip's
(diff -r).

    bench.py DRIVER ARCHIVE WORKDIR [ROUNDS]"""

import os
import shutil
import statistics
import subprocess
import sys
import time


def measure(argv, cwd):
    """Wall seconds, CPU seconds and peak resident MiB of one run. GNU time
    reads the peak: a child's own figure would start at this script's size,
    which the fork copies."""
    peak_file = os.path.join(cwd, "peak.txt")
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv, cwd=cwd,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    cpu = usage.ru_utime + usage.ru_stime
    if child.returncode != 0:
        sys.exit(f"{argv[0]} failed ({child.returncode}): {output.decode(errors='replace')}")
    with open(peak_file) as f:
        peak = int(f.read().split()[-1]) / 1024
    os.remove(peak_file)
    return wall, cpu, peak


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
            wall, cpu, rss = measure(argv(), workdir)
            results[name].append((wall, cpu, rss))
            print(f"round {r + 1} {name:7s} wall {wall:7.3f} s  cpu {cpu:7.3f} s  "
                  f"peak {rss:6.1f} MiB", flush=True)
    shutil.rmtree(dest, ignore_errors=True)

    print("\nmedian of", rounds, "rounds")
    med = {}
    for name, runs in results.items():
        med[name] = tuple(statistics.median(run[i] for run in runs) for i in range(3))
        print(f"{name:7s} wall {med[name][0]:7.3f} s  cpu {med[name][1]:7.3f} s  "
              f"peak {med[name][2]:6.1f} MiB")
    for other in ("unzip", "bsdtar"):
        print(f"job/{other:6s} wall ratio {med['job'][0] / med[other][0]:.2f}  "
              f"cpu ratio {med['job'][1] / med[other][1]:.2f}")

    # The same bytes as unzip writes, file for file.
    trees = {name: os.path.join(workdir, f"check-{name}") for name in ("job", "unzip")}
    for name, tree in trees.items():
        shutil.rmtree(tree, ignore_errors=True)
        os.makedirs(tree)
    subprocess.run([driver, trees["job"], archive], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["unzip", "-o", "-q", archive, "-d", trees["unzip"]], check=True)
    same = subprocess.run(["diff", "-r", trees["job"], trees["unzip"]]).returncode == 0
    for tree in trees.values():
        shutil.rmtree(tree, ignore_errors=True)
    print("\ntrees: " + ("identical to unzip's (diff -r)" if same else "DIFFERENT from unzip's"))
    if not same:
        sys.exit(1)


if __name__ == "__main__":
    main()
