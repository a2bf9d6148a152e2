#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Whole-process timings of qltab import --fit on Debian's phrase lists.

  bench/import_lists.py [--rounds N] BUILD [NAME=BUILD ...]

rime-essay's essay.txt to a fitted Big5 phrase table and ibus-table's
phrase.txt.bz2 to a fitted GB 2312 phrase table, each run once per round,
the rounds interleaved; the medians of wall and CPU time (user + system,
from wait4) and the peak memory, then each table's fill: the bytes of its
three blocks used (`qltab info --json`). A list that is not installed is
named and passed over. Runs in a scratch directory; nothing else is written.

Further NAME=BUILD pairs (a build before a change) are timed in the same
rounds, and each run's table, messages and status must be the first build's,
byte for byte (status 1 otherwise).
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
    p.add_argument("others", nargs="*", metavar="NAME=BUILD")
    a = p.parse_args()
    builds = [("this", a.build)]
    for o in a.others:
        name, sep, path = o.partition("=")
        if not sep or not name or not path:
            sys.exit(f"import_lists: {o}: not NAME=BUILD")
        builds.append((name, path))
    for _, path in builds:
        if not os.access(os.path.join(path, "bin", "qltab"), os.X_OK):
            sys.exit(f"import_lists: no {os.path.join(path, 'bin', 'qltab')}")
    qltab = os.path.join(a.build, "bin", "qltab")
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": "/nonexistent"}
    cases = [(name, path, cs) for name, path, cs in LISTS if os.path.exists(path)]
    for name, path, _ in LISTS:
        if not os.path.exists(path):
            print(f"{name}: {path} is not installed; passed over")
    if not cases:
        return 0
    with tempfile.TemporaryDirectory(prefix="ql-import-bench.") as scratch:
        figures = {(b, name): [] for b, _ in builds for name, _, _ in cases}
        summaries = {}
        for _ in range(a.rounds):
            for i, (name, path, cs) in enumerate(cases):
                first = None
                for b, build in builds:
                    # The same target name for every build: it is in the messages.
                    out = os.path.join(scratch, f"{i}.tab")
                    argv = [os.path.join(build, "bin", "qltab"), "import", path, "--type=1", f"--code-set={cs}",
                            "--fit", "--force", "-o", out]
                    wall, cpu, rss, code, err = run(argv, env)
                    if code not in (0, 2):
                        sys.exit(f"import_lists: {b}: {name}: status {code}\n{err}")
                    with open(out, "rb") as f:
                        result = (code, err, f.read())
                    if first is None:
                        first = result
                        summaries[name] = (out + ".kept", err)
                        with open(out + ".kept", "wb") as f:
                            f.write(result[2])
                    elif result != first:
                        sys.exit(f"import_lists: {b}: {name}: table, messages or status differ from this build's")
                    figures[(b, name)].append((wall, cpu, rss))
        print(f"{'list':40} {'wall ms':>9} {'cpu ms':>9} {'peak MB':>8}   median of {a.rounds} rounds")
        for (b, name), rows in figures.items():
            wall = statistics.median(r[0] for r in rows) * 1000
            cpu = statistics.median(r[1] for r in rows) * 1000
            rss = statistics.median(r[2] for r in rows) / 1024
            print(f"{b + ': ' + name:40} {wall:9.1f} {cpu:9.1f} {rss:8.1f}")
        if len(builds) > 1:
            print("every build's tables, messages and status are this build's, byte for byte")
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
