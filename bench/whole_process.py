#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Whole-process timings of lexvan and qltab beside iconv, cat and an empty program.

Every case runs once per round, the rounds interleaved, and the medians of
wall and CPU time (user + system, from wait4) are printed with their ratios
to iconv on the same text, so that the ratios come from one run. The inputs
are generated in a scratch directory on the file system of --dir (default
/tmp), with a resident of its own (QL_RESIDENT), never the user's.

  bench/whole_process.py [--rounds N] [--dir DIR] BUILD [NAME=BUILD ...]

BUILD is a build directory (its bin/lexvan and bin/ql_empty); further
NAME=BUILD pairs add other builds (a build before a change, a dynamic build)
whose lexvan cases are timed in the same rounds.

Cases: export of a maximal characters table and of a maximal phrase table
(three full blocks, built from a realistic text: keys and phrases of two to
four characters), qltab's export of both to UTF-8 on standard output (and
lexvan's export followed by iconv, the sum of the two), import of the phrase
text, merge of it into its table;
the growth series: import of texts that fill 1, 2 and 3 blocks, and texts
of 50 to 800 lines of one key (time per line over a text of no lines, and
per further line over a text of one line).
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


def big5(n):
    """The n-th common Big5 character from A440 on (5401 of them)."""
    lead = 0xA4 + n // 157
    t = n % 157
    trail = 0x40 + t if t < 63 else 0xA1 + (t - 63)
    return bytes([lead, trail])


def phrase_text(lines, rng, key_base=0):
    out = [b"/IC0 /TF1\r\n"]
    for i in range(lines):
        key = big5((key_base + i) % 5401)
        phrases = []
        for _ in range(rng.randint(3, 9)):
            phrases.append(b"".join(big5(rng.randrange(5401)) for _ in range(rng.randint(1, 3))))
        out.append(key + b" " + b" ".join(phrases) + b"\r\n")
    return b"".join(out)


def chars_text(lines, rng):
    out = [b"/IC0 /TF0\r\n"]
    for i in range(lines):
        key = big5(i % 5401)
        chars = b"".join(big5(rng.randrange(5401)) for _ in range(rng.randint(10, 30)))
        out.append(key + b" " + chars + b"\r\n")
    return b"".join(out)


def one_key_text(lines, rng):
    out = [b"/IC0 /TF1\r\n"]
    key = big5(100)
    for _ in range(lines):
        phrases = [b"".join(big5(rng.randrange(5401)) for _ in range(rng.randint(1, 3))) for _ in range(3)]
        out.append(key + b" " + b" ".join(phrases) + b"\r\n")
    return b"".join(out)


def run(argv, stdin=None, stdout=None):
    """Wall and CPU seconds of one process, and its exit status."""
    start = time.perf_counter()
    p = subprocess.Popen(argv, stdin=stdin or subprocess.DEVNULL, stdout=stdout or subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, p.returncode


def blocks_text(blocks, rng):
    """A phrase text whose records fill about `blocks` blocks."""
    limit = 59392 * blocks - 2500
    out = [b"/IC0 /TF1\r\n"]
    size = 0
    i = 0
    while True:
        line = phrase_text(1, rng, key_base=i).split(b"\r\n", 1)[1]
        key, rest = line[:2], line[3:-2]
        record = 4 + len(rest) - rest.count(b" ")
        if size + record > limit or i >= 5401:
            break
        out.append(line)
        size += record
        i += 1
    return b"".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=41)
    ap.add_argument("--dir", default=tempfile.gettempdir())
    ap.add_argument("build")
    ap.add_argument("others", nargs="*")
    args = ap.parse_args()
    builds = [("this", os.path.abspath(args.build))]
    for o in args.others:
        name, _, path = o.partition("=")
        builds.append((name, os.path.abspath(path)))
    iconv = shutil.which("iconv")
    cat = shutil.which("cat")
    empty = os.path.join(builds[0][1], "bin", "ql_empty")
    qlemu = os.path.join(builds[0][1], "bin", "qlemu")

    work = tempfile.mkdtemp(prefix="ql-whole-", dir=args.dir)
    os.environ["QL_RESIDENT"] = os.path.join(work, "resident")
    os.environ["QL_DISPLAY"] = "raw"
    subprocess.run([qlemu, "load"], check=True, stdout=subprocess.DEVNULL)
    rng = random.Random(15)
    f = lambda name: os.path.join(work, name)

    def write(name, data):
        with open(f(name), "wb") as fh:
            fh.write(data)

    write("phrases3.txt", blocks_text(3, rng))
    write("phrases2.txt", blocks_text(2, rng))
    write("phrases1.txt", blocks_text(1, rng))
    write("chars3.txt", chars_text(0, rng))
    # Characters: lines until three blocks are about full.
    lines = []
    size = 0
    for i in range(5401):
        n = rng.randint(10, 30)
        if size + 4 + 2 * n > 3 * 59392 - 2500:
            break
        lines.append(big5(i) + b" " + b"".join(big5(rng.randrange(5401)) for _ in range(n)) + b"\r\n")
        size += 4 + 2 * n
    write("chars3.txt", b"/IC0 /TF0\r\n" + b"".join(lines))
    for n in (0, 1, 50, 100, 200, 400, 800):
        write("onekey%d.txt" % n, one_key_text(n, rng))
    lexvan0 = os.path.join(builds[0][1], "bin", "lexvan")
    for name in ("phrases3", "chars3"):
        if os.path.exists(f(name + ".tab")):
            os.unlink(f(name + ".tab"))
        subprocess.run([lexvan0, f(name + ".txt"), f(name + ".tab")], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
        if os.path.exists(f(name + ".out")):
            os.unlink(f(name + ".out"))
        subprocess.run([lexvan0, f(name + ".tab"), f(name + ".out")], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
    sizes = {n: os.path.getsize(f(n)) for n in ("phrases3.tab", "chars3.tab", "phrases3.out", "chars3.out")}
    print("inputs: " + ", ".join("%s %d bytes" % kv for kv in sizes.items()))

    cases = []  # (name, prepare, argv[, standard output file])

    def rm(path):
        return lambda: os.path.exists(path) and os.unlink(path)

    def cp(src, dst):
        return lambda: shutil.copyfile(src, dst)

    for t in ("chars3", "phrases3"):
        text = f(t + ".out")
        cases.append(("iconv " + t, rm(f("iconv.out")), [iconv, "-f", "CP950", "-t", "UTF-8", text, "-o", f("iconv.out")]))
        cases.append(("cat " + t, None, [cat, text], f("cat.out")))
    cases.append(("empty program", None, [empty]))
    for bname, bdir in builds:
        lx = os.path.join(bdir, "bin", "lexvan")
        for t in ("chars3", "phrases3"):
            cases.append(("%s: export %s" % (bname, t), rm(f("x.out")), [lx, f(t + ".tab"), f("x.out")]))
        qt = os.path.join(bdir, "bin", "qltab")
        if os.path.exists(qt):
            for t in ("chars3", "phrases3"):
                cases.append(("%s: qltab export %s" % (bname, t), None, [qt, "export", f(t + ".tab")], f("q.out")))
        cases.append(("%s: import phrases3" % bname, rm(f("x.tab")), [lx, f("phrases3.txt"), f("x.tab")]))
        cases.append(("%s: merge phrases3" % bname, cp(f("phrases3.tab"), f("m.tab")), [lx, f("phrases3.txt"), f("m.tab")]))
        for b in (1, 2, 3):
            cases.append(("%s: import %d block(s)" % (bname, b), rm(f("x.tab")), [lx, f("phrases%d.txt" % b), f("x.tab")]))
        for n in (0, 1, 50, 100, 200, 400, 800):
            cases.append(("%s: one key %d lines" % (bname, n), rm(f("x.tab")), [lx, f("onekey%d.txt" % n), f("x.tab")]))

    walls = {c[0]: [] for c in cases}
    cpus = {c[0]: [] for c in cases}
    for r in range(args.rounds):
        order = list(cases)
        random.Random(r).shuffle(order)
        for case in order:
            name, prepare, argv = case[:3]
            if prepare:
                prepare()
            if len(case) > 3:
                with open(case[3], "wb") as out:
                    wall, cpu, status = run(argv, stdout=out)
            else:
                wall, cpu, status = run(argv)
            if status not in (0,):
                print("warning: %s ended with %d" % (name, status), file=sys.stderr)
            walls[name].append(wall)
            cpus[name].append(cpu)
    med = lambda v: statistics.median(v) * 1000.0
    print("%d interleaved rounds; medians in ms" % args.rounds)
    print("%-36s %9s %9s %10s %10s" % ("case", "wall", "cpu", "wall/iconv", "cpu/iconv"))
    ref = {"chars3": "iconv chars3", "phrases3": "iconv phrases3"}
    for name in (c[0] for c in cases):
        t = "phrases3" if "phrases3" in name or "block" in name or "one key" in name else "chars3"
        rw, rc = med(walls[ref[t]]), med(cpus[ref[t]])
        print("%-36s %9.3f %9.3f %10.2f %10.2f" % (name, med(walls[name]), med(cpus[name]),
                                                  med(walls[name]) / rw, med(cpus[name]) / max(rc, 1e-9)))
    print()
    for bname, _ in builds:
        ex = med(cpus["%s: export phrases3" % bname])
        for t in ("chars3", "phrases3"):
            if "%s: qltab export %s" % (bname, t) in walls:
                both = med(walls["%s: export %s" % (bname, t)]) + med(walls["iconv " + t])
                print("%s: %s wall, qltab export %.3f ms, lexvan export then iconv %.3f ms, iconv alone %.3f ms" % (
                    bname, t, med(walls["%s: qltab export %s" % (bname, t)]), both, med(walls["iconv " + t])))
        print("%s: import/export cpu %.2f, merge/export cpu %.2f" % (
            bname, med(cpus["%s: import phrases3" % bname]) / ex, med(cpus["%s: merge phrases3" % bname]) / ex))
        base = med(walls["%s: one key 0 lines" % bname])
        per = ["%d: %.2f us" % (n, (med(walls["%s: one key %d lines" % (bname, n)]) - base) * 1000.0 / n)
               for n in (50, 100, 200, 400, 800)]
        print("%s: one key, wall per line over a text of no lines: %s" % (bname, ", ".join(per)))
        # Over a text of one line, the costs of a first line (code and data
        # touched for the first time) are out of the figure.
        for label, series in (("wall", walls), ("cpu", cpus)):
            first = med(series["%s: one key 1 lines" % bname])
            per = ["%d: %.2f us" % (n, (med(series["%s: one key %d lines" % (bname, n)]) - first) * 1000.0 / (n - 1))
                   for n in (50, 100, 200, 400, 800)]
            print("%s: one key, %s per further line over a text of one line: %s" % (bname, label, ", ".join(per)))
        b0 = base
        bl = ["%d: %.3f ms" % (b, med(walls["%s: import %d block(s)" % (bname, b)]) - b0) for b in (1, 2, 3)]
        print("%s: import by blocks, wall over a text of no lines: %s" % (bname, ", ".join(bl)))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
