#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Whole-process timings of qltab import --fit on Debian's phrase lists.

  bench/import_lists.py [--rounds N] BUILD

rime-essay's essay.txt to a fitted Big5 phrase table and ibus-table's
phrase.txt.bz2 to a fitted GB 2312 phrase table, each run once per round,
the rounds interleaved; the medians of wall and CPU time (user + system,
from wait4) and the peak memory, then each table's fill: the bytes of its
three blocks used (`qltab info --json`). A list that is not installed is
named and passed over. Runs in a scratch directory; nothing else is written.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

LISTS = [
    ("essay.txt -> Big5", "/usr/share/rime-data/essay.txt", "0"),
    ("phrase.txt.bz2 -> GB 2312", "/usr/share/ibus-table/data/phrase.txt.bz2", "13"),
]


def run(argv, env):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode("utf-8", "replace")
    proc.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, code, err


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--rounds", type=int, default=11)
    p.add_argument("build")
    a = p.parse_args()
    qltab = os.path.join(a.build, "bin", "qltab")
    if not os.access(qltab, os.X_OK):
        sys.exit(f"import_lists: no {qltab}")
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": "/nonexistent"}
    cases = [(name, path, cs) for name, path, cs in LISTS if os.path.exists(path)]
    for name, path, _ in LISTS:
        if not os.path.exists(path):
            print(f"{name}: {path} is not installed; passed over")
    if not cases:
        return 0
    with tempfile.TemporaryDirectory(prefix="ql-import-bench.") as scratch:
        figures = {name: [] for name, _, _ in cases}
        summaries = {}
        for _ in range(a.rounds):
            for i, (name, path, cs) in enumerate(cases):
                out = os.path.join(scratch, f"{i}.tab")
                argv = [qltab, "import", path, "--type=1", f"--code-set={cs}", "--fit", "--force", "-o", out]
                wall, cpu, rss, code, err = run(argv, env)
                if code not in (0, 2):
                    sys.exit(f"import_lists: {name}: status {code}\n{err}")
                figures[name].append((wall, cpu, rss))
                summaries[name] = (out, err)
        print(f"{'list':28} {'wall ms':>9} {'cpu ms':>9} {'peak MB':>8}   median of {a.rounds} rounds")
        for name, rows in figures.items():
            wall = statistics.median(r[0] for r in rows) * 1000
            cpu = statistics.median(r[1] for r in rows) * 1000
            rss = statistics.median(r[2] for r in rows) / 1024
            print(f"{name:28} {wall:9.1f} {cpu:9.1f} {rss:8.1f}")
        for name, (out, err) in summaries.items():
            info = json.loads(subprocess.run([qltab, "info", "--json", out], capture_output=True, env=env).stdout)[0]
            used = sum(info["blocks"])
            room = len(info["blocks"]) * info["block_size"]
            print(f"\n{name}: {info['records']} records, {info['entries']} entries; "
                  f"{used} of {room} bytes of the blocks used")
            for line in err.splitlines():
                print("  " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
