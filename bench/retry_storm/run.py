#!/usr/bin/env python3
"""The load a failing download host sees from many launchers.

K real vantexor-fetch processes (32 connections each) download one file
from bench/retry_storm's own host, which serves slowly for a few seconds
(every download under way), then fails every request for the outage (60 s)
in one of three modes (503 without Retry-After, 503 with Retry-After: 10,
connection refused), then serves at full speed. For each mode it prints
the requests per second per launcher over the outage (mean and the worst
second, counted from each fetch's own trace of its failed attempts, which
also covers refused connections; the host's own count beside it) and the
time from the host's recovery until every download had completed.
--baseline runs the same with another build's vantexor-fetch (for instance
the landed one) for comparison.

  bench/retry_storm/run.py [--launchers 20] [--outage 60] [--modes 503,503ra,refused]
                           [--baseline PATH-TO-OTHER-vantexor-fetch]
"""
import argparse
import hashlib
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TRACE = re.compile(r"^\[(\d\d/\d\d \d\d:\d\d:\d\d)\] -?\d+ = m_clHttp\.GetFile\(")


def digest(path):
    size = os.path.getsize(path)
    sample = 131072
    h = hashlib.md5()
    with open(path, "rb") as f:
        if size <= 3 * sample:
            h.update(f.read())
        else:
            for offset in (0, (size - sample) // 2, size - sample):
                f.seek(offset)
                h.update(f.read(sample))
    return h.hexdigest().upper()


def trace_seconds(path, year):
    seconds = []
    with open(path, errors="replace") as f:
        for line in f:
            m = TRACE.match(line)
            if m:
                seconds.append(int(time.mktime(time.strptime(f"{year} {m.group(1)}", "%Y %m/%d %H:%M:%S"))))
    return seconds


def run(fetch, server, mode, args, work):
    data = os.path.join(work, "game.bin")
    proc = subprocess.Popen([server, data, mode, str(args.slow), str(args.outage), str(args.slow_rate)],
                            stdout=subprocess.PIPE, text=True)
    port = json.loads(proc.stdout.readline())["port"]
    doc = os.path.join(work, f"game-{mode}.xml")
    with open(doc, "w") as f:
        f.write(f'<config result="0" id="1" session="1" status="Y">\n'
                f'  <files host="127.0.0.1:{port}" ip="127.0.0.1">\n'
                f'    <file url="/game.bin" md5="{args.digest}" length="{os.path.getsize(data)}"/>\n'
                f'  </files>\n</config>\n')
    fetches = []
    for i in range(args.launchers):
        out = os.path.join(work, f"out-{mode}-{i}")
        err = open(os.path.join(work, f"trace-{mode}-{i}.txt"), "w")
        p = subprocess.Popen([fetch, "--trace", "--quiet", "--fresh", "--workers", str(args.workers), doc, out],
                             stdout=subprocess.DEVNULL, stderr=err)
        fetches.append((p, err, None))
    deadline = time.time() + args.slow + args.outage + args.recovery_limit
    ended = {}
    while len(ended) < len(fetches) and time.time() < deadline:
        for i, (p, _, _) in enumerate(fetches):
            if i not in ended and p.poll() is not None:
                ended[i] = (time.time(), p.returncode)
        time.sleep(0.05)
    for i, (p, err, _) in enumerate(fetches):
        if i not in ended:
            p.send_signal(signal.SIGINT)
            p.wait()
        err.close()
    proc.send_signal(signal.SIGTERM)
    host = json.loads(proc.stdout.readline())
    proc.wait()

    first = int(host["outage_start"]) + 1
    last = int(host["outage_end"])  # whole seconds inside the outage: [first, last)
    year = time.localtime().tm_year
    per_second = {}
    total = 0
    for i in range(args.launchers):
        for s in trace_seconds(os.path.join(work, f"trace-{mode}-{i}.txt"), year):
            if first <= s < last:
                per_second[(i, s)] = per_second.get((i, s), 0) + 1
                total += 1
    seconds = last - first
    all_launchers = {}
    for (i, s), n in per_second.items():
        all_launchers[s] = all_launchers.get(s, 0) + n
    mean = total / (args.launchers * seconds)
    worst_launcher_second = max(per_second.values(), default=0)
    worst_second = max(all_launchers.values(), default=0) / args.launchers
    host_counts = host["per_second"]
    start = host["start"]
    host_total = sum(n for s, n in host_counts.items()
                     if first <= start + int(s) < last)
    done = [t for t, code in ended.values() if code == 0]
    recovery = (max(done) - host["outage_end"]) if len(done) == args.launchers else None
    return {
        "mean": mean, "worst_second": worst_second, "worst_launcher_second": worst_launcher_second,
        "host_mean": host_total / (args.launchers * seconds), "recovery": recovery,
        "completed": len(done), "codes": sorted(code for _, code in ended.values()),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--launchers", type=int, default=20)
    parser.add_argument("--workers", type=int, default=32)
    parser.add_argument("--outage", type=float, default=60)
    parser.add_argument("--slow", type=float, default=6, help="seconds of slow service before the outage")
    parser.add_argument("--slow-rate", type=int, default=65536, help="bytes per second per connection then")
    parser.add_argument("--size-mib", type=int, default=32)
    parser.add_argument("--recovery-limit", type=float, default=120)
    parser.add_argument("--modes", default="503,503ra,refused")
    parser.add_argument("--fetch", default=os.path.join(ROOT, "build/release/src/downloads/vantexor-fetch"))
    parser.add_argument("--server", default=os.path.join(ROOT, "build/release/bench/retry_storm/vantexor_bench_storm_server"))
    parser.add_argument("--baseline", help="another build's vantexor-fetch, run the same way")
    args = parser.parse_args()
    builds = [("this build", args.fetch)] + ([("baseline", args.baseline)] if args.baseline else [])
    with tempfile.TemporaryDirectory(prefix="vantexor-storm-", dir=os.environ.get("BENCH_DIR")) as work:
        data = os.path.join(work, "game.bin")
        with open(data, "wb") as f:
            f.write(os.urandom(args.size_mib * 1048576))
        args.digest = digest(data)
        print(f"{args.launchers} launchers x {args.workers} connections, {args.size_mib} MiB each, "
              f"outage {args.outage:.0f} s after {args.slow:.0f} s of slow service; "
              f"load average {os.getloadavg()[0]:.1f}")
        print(f"{'build':<11} {'mode':<8} {'req/s/launcher':>14} {'worst second':>12} {'worst launcher-s':>16} "
              f"{'host count':>10} {'recovery s':>10}  {'100k launchers: req/s':>21}")
        for name, fetch in builds:
            for mode in args.modes.split(","):
                r = run(fetch, args.server, mode, args, work)
                recovery = f"{r['recovery']:.1f}" if r["recovery"] is not None else f"{r['completed']}/{args.launchers} done"
                print(f"{name:<11} {mode:<8} {r['mean']:>14.2f} {r['worst_second']:>12.1f} "
                      f"{r['worst_launcher_second']:>16} {r['host_mean']:>10.2f} {recovery:>10}  "
                      f"{r['mean'] * 100000:>21,.0f}", flush=True)
                for entry in os.listdir(work):
                    if entry.startswith("out-"):
                        subprocess.run(["rm", "-rf", os.path.join(work, entry)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
