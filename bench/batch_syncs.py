#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Batches of many small targets in one directory: wall and CPU time, and the syscalls.

  bench/batch_syncs.py [--count N] [--rounds R] [--dir DIR] BUILD [NAME=BUILD ...]

Generates N small phrase texts (30 lines each, default 1,000) and their
tables in a scratch directory on the file system of --dir (default /tmp),
with a resident of its own (QL_RESIDENT), never the user's. Each round runs,
for every build, `qltab build TEXTS... -o DIR` and `qltab export TABLES...
-o DIR` into a fresh directory, after a `sync`; the builds take turns in
the order of each round. The medians of wall and CPU time (user + system,
from wait4) are printed, then, where strace is installed, the fsync, rename
and total syscall counts of one more run of each (strace -c -f). The
targets of every build must be the same bytes as the first build's (else
status 1). BUILD is a build directory (its bin/qltab); NAME=BUILD pairs add
other builds, timed in the same rounds. The disk is shared: read the
figures of one run side by side, never across runs.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from whole_process import phrase_text  # noqa: E402


def timed(argv, env):
    """Wall and CPU seconds of one run (the run must succeed)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("batch_syncs: failed: " + " ".join(argv[:3]) + " ...")
    return wall, usage.ru_utime + usage.ru_stime


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.mkdir(path)
    return path


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--dir", default=tempfile.gettempdir())
    ap.add_argument("build")
    ap.add_argument("others", nargs="*")
    a = ap.parse_args()
    builds = [("build", a.build)] + [tuple(o.split("=", 1)) for o in a.others]
    for name, b in builds:
        if not os.access(os.path.join(b, "bin", "qltab"), os.X_OK):
            sys.exit("batch_syncs: no bin/qltab in " + b + " (" + name + ")")
    scratch = tempfile.mkdtemp(prefix="ql-batch-", dir=a.dir)
    try:
        env = dict(os.environ, QL_RESIDENT=os.path.join(scratch, "resident"), QL_DISPLAY="raw", LC_ALL="C.UTF-8")
        texts_dir = fresh(os.path.join(scratch, "texts"))
        rng = random.Random(26)
        texts = []
        for i in range(a.count):
            texts.append(os.path.join(texts_dir, "t%04d.txt" % i))
            with open(texts[-1], "wb") as f:
                f.write(phrase_text(30, rng, key_base=i * 5))
        tables_dir = fresh(os.path.join(scratch, "tables"))
        first = os.path.join(builds[0][1], "bin", "qltab")
        timed([first, "build"] + texts + ["-o", tables_dir], env)
        tables = sorted(os.path.join(tables_dir, n) for n in os.listdir(tables_dir))
        jobs = [("build", texts), ("export", tables)]
        times = {}
        for r in range(a.rounds):
            for name, b in builds if r % 2 == 0 else builds[::-1]:
                for job, inputs in jobs:
                    out = fresh(os.path.join(scratch, "out-%s-%s" % (name, job)))
                    subprocess.run(["sync"], check=False)
                    times.setdefault((name, job), []).append(
                        timed([os.path.join(b, "bin", "qltab"), job] + inputs + ["-o", out], env))
        print("%d targets a batch, medians of %d interleaved rounds" % (a.count, a.rounds))
        for job, _ in jobs:
            for name, _ in builds:
                walls = [w for w, _ in times[(name, job)]]
                cpus = [c for _, c in times[(name, job)]]
                print("  %-6s %-12s wall %7.3f s (min %.3f, max %.3f)  CPU %7.3f s" %
                      (job, name, statistics.median(walls), min(walls), max(walls), statistics.median(cpus)))
        status = 0
        for job, _ in jobs:
            ref = os.path.join(scratch, "out-%s-%s" % (builds[0][0], job))
            for name, _ in builds[1:]:
                out = os.path.join(scratch, "out-%s-%s" % (name, job))
                for n in sorted(os.listdir(ref)):
                    with open(os.path.join(ref, n), "rb") as x, open(os.path.join(out, n), "rb") as y:
                        if x.read() != y.read():
                            print("batch_syncs: %s of %s differs from %s's: %s" % (job, name, builds[0][0], n))
                            status = 1
                            break
        if shutil.which("strace"):
            print("syscalls of one run (strace -c -f): fsync, rename, all")
            for job, inputs in jobs:
                for name, b in builds:
                    out = fresh(os.path.join(scratch, "out-%s-%s" % (name, job)))
                    counts = os.path.join(scratch, "strace.txt")
                    subprocess.run(["strace", "-c", "-f", "-o", counts, os.path.join(b, "bin", "qltab"), job] +
                                   inputs + ["-o", out], env=env, check=True, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL)
                    calls = {}
                    with open(counts) as f:
                        for line in f:
                            fields = line.split()
                            if fields and fields[-1] in ("fsync", "rename", "total") and len(fields) >= 4:
                                calls[fields[-1]] = fields[3]
                    print("  %-6s %-12s fsync %6s  rename %6s  all %8s" %
                          (job, name, calls.get("fsync", "0"), calls.get("rename", "0"), calls.get("total", "?")))
        return status
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
