#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Whole-process timings of lexvan and qltab beside their floors, iconv, cat and an empty program.

Every case runs once per round, the rounds interleaved, and the medians of
wall and CPU time (user + system, from wait4) are printed with their ratios
to iconv on the same text, so that the ratios come from one run. The inputs
are generated in a scratch directory on the file system of --dir (default
/tmp), with a resident of its own (QL_RESIDENT), never the user's.

  bench/whole_process.py [--rounds N] [--dir DIR] BUILD [NAME=BUILD ...]

BUILD is a build directory (its bin/lexvan, bin/qltab, bin/ql_empty and the
floors bin/ql_floor_export and bin/ql_floor_build); further NAME=BUILD pairs
add other builds (a build before a change, a dynamic build) whose lexvan and
qltab cases are timed in the same rounds, against the same floors.

The jobs, each on a maximal characters table, a maximal phrase table (three
full blocks, built from a realistic text: keys and phrases of two to four
characters, nothing repeated in a line) and a small phrase table: lexvan
export and import; qltab export -o FILE, -o - and --legacy -o FILE; qltab
build of the UTF-8 text and of the legacy one, merge of the UTF-8 text into
an empty table, check of it; qltab import of the table's phrase list
(export --format=phrases), and of rime's essay.txt (--fit, Big5) when it is
installed. Each is printed with its floor (the same bytes by the plainest
program: one table lookup per character, one buffer, the same safe write;
bench/floor/) and iconv converting the same text (the legacy text to UTF-8;
for an import, the list from UTF-8 to Big5). Before the rounds, every floor's
output is compared with its job's once: a floor that differs is an error
(status 1). essay.txt's import has no floor (its --fit choice is the job).

The earlier cases stay: export of the two maximal tables, qltab's export
of both to UTF-8 on standard output (and lexvan's export followed by iconv,
the sum of the two), import of the phrase text, merge of it into its table;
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
            phrase = b"".join(big5(rng.randrange(5401)) for _ in range(rng.randint(1, 3)))
            if phrase not in phrases:  # nothing repeated: no merge rule applies
                phrases.append(phrase)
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


ESSAY = "/usr/share/rime-data/essay.txt"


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
    bin0 = os.path.join(builds[0][1], "bin")
    empty = os.path.join(bin0, "ql_empty")
    qlemu = os.path.join(bin0, "qlemu")
    floor_export = os.path.join(bin0, "ql_floor_export")
    floor_build = os.path.join(bin0, "ql_floor_build")
    for prog in (floor_export, floor_build):
        if not os.access(prog, os.X_OK):
            sys.exit("whole_process: no %s (built with the benchmarks)" % prog)

    work = tempfile.mkdtemp(prefix="ql-whole-", dir=args.dir)
    os.environ["QL_RESIDENT"] = os.path.join(work, "resident")
    os.environ["QL_DISPLAY"] = "raw"
    os.environ["LC_ALL"] = "C.UTF-8"
    subprocess.run([qlemu, "load"], check=True, stdout=subprocess.DEVNULL)
    rng = random.Random(15)
    f = lambda name: os.path.join(work, name)

    def write(name, data):
        with open(f(name), "wb") as fh:
            fh.write(data)

    write("phrases3.txt", blocks_text(3, rng))
    write("phrases2.txt", blocks_text(2, rng))
    write("phrases1.txt", blocks_text(1, rng))
    # Characters: lines until three blocks are about full.
    lines = []
    size = 0
    for i in range(5401):
        n = rng.randint(10, 30)
        if size + 4 + 2 * n > 3 * 59392 - 2500:
            break
        lines.append(big5(i) + b" " + b"".join(big5(c) for c in rng.sample(range(5401), n)) + b"\r\n")
        size += 4 + 2 * n
    write("chars3.txt", b"/IC0 /TF0\r\n" + b"".join(lines))
    write("small.txt", phrase_text(30, rng, key_base=1000))
    for n in (0, 1, 50, 100, 200, 400, 800):
        write("onekey%d.txt" % n, one_key_text(n, rng))
    lexvan0 = os.path.join(bin0, "lexvan")
    qltab0 = os.path.join(bin0, "qltab")
    have_qltab = os.access(qltab0, os.X_OK)
    contents = ("chars3", "phrases3", "small")
    for name in contents:
        for suffix in (".tab", ".out"):
            if os.path.exists(f(name + suffix)):
                os.unlink(f(name + suffix))
        subprocess.run([lexvan0, f(name + ".txt"), f(name + ".tab")], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
        subprocess.run([lexvan0, f(name + ".tab"), f(name + ".out")], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
        # The inputs of qltab's jobs: the UTF-8 text, the phrase list and an
        # empty table of the type (header and terminator) to merge into.
        if have_qltab:
            subprocess.run([qltab0, "export", f(name + ".tab"), "-o", f(name + ".utf8")], check=True)
            subprocess.run([qltab0, "export", "--format=phrases", f(name + ".tab"), "-o", f(name + ".list")],
                           check=True)
        with open(f(name + ".tab"), "rb") as fh:
            head = fh.read(16)
        write(name + ".empty", head + b"\0\0")
    sizes = {n: os.path.getsize(f(n)) for n in ("phrases3.tab", "chars3.tab", "small.tab", "phrases3.out",
                                                 "chars3.out", "small.out")}
    print("inputs: " + ", ".join("%s %d bytes" % kv for kv in sizes.items()))

    cases = []  # (name, prepare, argv[, standard output file])
    statuses = {}  # the statuses a case may end with, when not only 0

    def rm(path):
        return lambda: os.path.exists(path) and os.unlink(path)

    def cp(src, dst):
        return lambda: shutil.copyfile(src, dst)

    # The iconv of each job's text: a content's legacy text to UTF-8, a
    # phrase list from UTF-8 to Big5 (-c: characters Big5 lacks dropped).
    for t in contents:
        cases.append(("iconv " + t, rm(f("iconv.out")), [iconv, "-f", "CP950", "-t", "UTF-8", f(t + ".out"),
                                                          "-o", f("iconv.out")]))
        if have_qltab:
            cases.append(("iconv list " + t, rm(f("iconv.out")), [iconv, "-c", "-f", "UTF-8", "-t", "CP950",
                                                                   f(t + ".list"), "-o", f("iconv.out")]))
        if t != "small":
            cases.append(("cat " + t, None, [cat, f(t + ".out")], f("cat.out")))
    essay = have_qltab and os.path.exists(ESSAY)
    if essay:
        cases.append(("iconv list essay", rm(f("iconv.out")), [iconv, "-c", "-f", "UTF-8", "-t", "CP950", ESSAY,
                                                              "-o", f("iconv.out")]))
        statuses["iconv list essay"] = (0, 1)  # 1: characters dropped
    elif have_qltab:
        print("essay.txt: %s is not installed; passed over" % ESSAY)
    cases.append(("empty program", None, [empty]))

    # The floors, and the jobs: (case, floor case or None, iconv case, the
    # job's output file, the floor's), the outputs compared before the rounds.
    floors = {}

    def floor(name, argv, out, stdout=None):
        floors[name] = out
        cases.append((name, rm(out) if stdout is None and out else None, argv) + ((stdout,) if stdout else ()))

    for t in contents:
        tab, legacy_text, utf8_text, lst = f(t + ".tab"), f(t + ".txt"), f(t + ".utf8"), f(t + ".list")
        floor("floor: export legacy " + t, [floor_export, "--legacy", tab, f("fl.txt")], f("fl.txt"))
        floor("floor: export utf-8 " + t, [floor_export, tab, f("fu.txt")], f("fu.txt"))
        floor("floor: export utf-8 - " + t, [floor_export, tab, "-"], f("fs.txt"), stdout=f("fs.txt"))
        floor("floor: build legacy " + t, [floor_build, legacy_text, f("fb.tab")], f("fb.tab"))
        if have_qltab:
            floor("floor: build utf-8 " + t, [floor_build, utf8_text, f("fbu.tab")], f("fbu.tab"))
            cases.append(("floor: merge utf-8 " + t, cp(f(t + ".empty"), f("fm.tab")),
                          [floor_build, "--merge", utf8_text, f("fm.tab")]))
            floors["floor: merge utf-8 " + t] = f("fm.tab")
            floor("floor: check utf-8 " + t, [floor_build, "--check", utf8_text], None)
            typ = "0" if t.startswith("chars") else "1"
            floor("floor: import list " + t, [floor_build, "--list=0"] + (["--type=0"] if typ == "0" else [])
                  + [lst, f("fi.tab")], f("fi.tab"))

    jobs = []  # (case, floor, iconv, job's output)
    for bname, bdir in builds:
        lx = os.path.join(bdir, "bin", "lexvan")
        qt = os.path.join(bdir, "bin", "qltab")
        for t in ("chars3", "phrases3"):
            cases.append(("%s: export %s" % (bname, t), rm(f("x.out")), [lx, f(t + ".tab"), f("x.out")]))
        if os.path.exists(qt):
            for t in ("chars3", "phrases3"):
                cases.append(("%s: qltab export %s" % (bname, t), None, [qt, "export", f(t + ".tab")], f("q.out")))
        cases.append(("%s: import phrases3" % bname, rm(f("x.tab")), [lx, f("phrases3.txt"), f("x.tab")]))
        cases.append(("%s: merge phrases3" % bname, cp(f("phrases3.tab"), f("m.tab")), [lx, f("phrases3.txt"), f("m.tab")]))
        for b in (1, 2, 3):
            cases.append(("%s: import %d block(s)" % (bname, b), rm(f("x.tab")), [lx, f("phrases%d.txt" % b), f("x.tab")]))
        for n in (0, 1, 50, 100, 200, 400, 800):
            cases.append(("%s: one key %d lines" % (bname, n), rm(f("x.tab")), [lx, f("onekey%d.txt" % n), f("x.tab")]))
        for t in contents:
            tab, legacy_text, utf8_text, lst = f(t + ".tab"), f(t + ".txt"), f(t + ".utf8"), f(t + ".list")
            ic = "iconv " + t
            # lexvan's export of the maximal tables and import of phrases3
            # are the earlier cases above.
            if t == "small":
                cases.append(("%s: export %s" % (bname, t), rm(f("x.out")), [lx, tab, f("x.out")]))
            if t != "phrases3":
                cases.append(("%s: import %s" % (bname, t), rm(f("x.tab")), [lx, legacy_text, f("x.tab")]))
            jobs.append(("%s: export %s" % (bname, t), "floor: export legacy " + t, ic, f("x.out")))
            jobs.append(("%s: import %s" % (bname, t), "floor: build legacy " + t, ic, f("x.tab")))
            if not os.path.exists(qt):
                continue
            c = "%s: qltab export -o FILE %s" % (bname, t)
            cases.append((c, rm(f("qo.txt")), [qt, "export", tab, "-o", f("qo.txt")]))
            jobs.append((c, "floor: export utf-8 " + t, ic, f("qo.txt")))
            c = "%s: qltab export -o - %s" % (bname, t)
            cases.append((c, None, [qt, "export", tab, "-o", "-"], f("qs.txt")))
            jobs.append((c, "floor: export utf-8 - " + t, ic, f("qs.txt")))
            c = "%s: qltab export --legacy %s" % (bname, t)
            cases.append((c, rm(f("ql.txt")), [qt, "export", "--legacy", tab, "-o", f("ql.txt")]))
            jobs.append((c, "floor: export legacy " + t, ic, f("ql.txt")))
            c = "%s: qltab build %s" % (bname, t)
            cases.append((c, rm(f("qb.tab")), [qt, "build", utf8_text, "-o", f("qb.tab")]))
            jobs.append((c, "floor: build utf-8 " + t, ic, f("qb.tab")))
            c = "%s: qltab build legacy %s" % (bname, t)
            cases.append((c, rm(f("qbl.tab")), [qt, "build", legacy_text, "-o", f("qbl.tab")]))
            jobs.append((c, "floor: build legacy " + t, ic, f("qbl.tab")))
            c = "%s: qltab merge %s" % (bname, t)
            cases.append((c, cp(f(t + ".empty"), f("qm.tab")), [qt, "merge", utf8_text, f("qm.tab")]))
            jobs.append((c, "floor: merge utf-8 " + t, ic, f("qm.tab")))
            c = "%s: qltab check %s" % (bname, t)
            cases.append((c, None, [qt, "check", utf8_text]))
            jobs.append((c, "floor: check utf-8 " + t, ic, None))
            c = "%s: qltab import list %s" % (bname, t)
            typ = "0" if t.startswith("chars") else "1"
            cases.append((c, rm(f("qi.tab")), [qt, "import", lst, "--type=" + typ, "--code-set=0", "-o", f("qi.tab")]))
            jobs.append((c, "floor: import list " + t, "iconv list " + t, f("qi.tab")))
        if essay and os.path.exists(qt):
            c = "%s: qltab import essay --fit" % bname
            cases.append((c, rm(f("qe.tab")), [qt, "import", ESSAY, "--type=1", "--code-set=0", "--fit", "-o",
                                               f("qe.tab")]))
            statuses[c] = (0, 2)  # 2: entries left out for want of room
            jobs.append((c, None, "iconv list essay", None))

    by_name = {c[0]: c for c in cases}
    assert len(by_name) == len(cases), "two cases of one name"

    def once(name):
        case = by_name[name]
        if case[1]:
            case[1]()
        if len(case) > 3:
            with open(case[3], "wb") as out:
                result = run(case[2], stdout=out)
        else:
            result = run(case[2])
        return result

    # Each floor against its job, once: the same bytes (check: the same
    # status), or no figures at all.
    for job, fl, _, job_out in jobs:
        _, _, status = once(job)
        if status not in statuses.get(job, (0,)):
            sys.exit("whole_process: %s ended with %d: %s" % (job, status, " ".join(by_name[job][2])))
        if fl is None:
            continue
        job_bytes = open(job_out, "rb").read() if job_out else b""
        _, _, fstatus = once(fl)
        if fstatus != 0:
            sys.exit("whole_process: %s ended with %d: %s" % (fl, fstatus, " ".join(by_name[fl][2])))
        floor_bytes = open(floors[fl], "rb").read() if floors[fl] else b""
        if floor_bytes != job_bytes:
            sys.exit("whole_process: %s differs from %s (%d bytes against %d)" % (
                fl, job, len(floor_bytes), len(job_bytes)))
    print("every floor's output is its job's, byte for byte")

    walls = {c[0]: [] for c in cases}
    cpus = {c[0]: [] for c in cases}
    for r in range(args.rounds):
        order = list(cases)
        random.Random(r).shuffle(order)
        for case in order:
            name = case[0]
            wall, cpu, status = once(name)
            if status not in statuses.get(name, (0,)):
                print("warning: %s ended with %d" % (name, status), file=sys.stderr)
            walls[name].append(wall)
            cpus[name].append(cpu)
    med = lambda v: statistics.median(v) * 1000.0
    load = os.getloadavg()
    print("%d interleaved rounds; medians in ms; load average %.2f %.2f %.2f" % ((args.rounds,) + load))
    print("%-36s %9s %9s %10s %10s" % ("case", "wall", "cpu", "wall/iconv", "cpu/iconv"))
    ref = {"chars3": "iconv chars3", "phrases3": "iconv phrases3"}
    job_names = {j[0] for j in jobs}
    for name in (c[0] for c in cases):
        if name in job_names or name.startswith("floor: ") or name.startswith("iconv list") or name == "iconv small":
            continue  # in the table of jobs below
        t = "phrases3" if "phrases3" in name or "block" in name or "one key" in name else "chars3"
        rw, rc = med(walls[ref[t]]), med(cpus[ref[t]])
        print("%-36s %9.3f %9.3f %10.2f %10.2f" % (name, med(walls[name]), med(cpus[name]),
                                                  med(walls[name]) / rw, med(cpus[name]) / max(rc, 1e-9)))
    print()
    print("the jobs against their floors and iconv on the same text (x: ratio)")
    print("%-40s %8s %8s %8s %8s %7s %7s %8s %8s %6s %6s" % (
        "job", "wall", "cpu", "floor w", "floor c", "w/floor", "c/floor", "iconv w", "iconv c", "w/icv", "c/icv"))
    ratio = lambda a, b: "%.2f" % (a / b) if b > 0 else "-"
    for job, fl, ic, _ in jobs:
        jw, jc = med(walls[job]), med(cpus[job])
        iw, icc = med(walls[ic]), med(cpus[ic])
        fw, fc = (med(walls[fl]), med(cpus[fl])) if fl else (0.0, 0.0)
        print("%-40s %8.3f %8.3f %8s %8s %7s %7s %8.3f %8.3f %6s %6s" % (
            job, jw, jc, "%.3f" % fw if fl else "-", "%.3f" % fc if fl else "-", ratio(jw, fw) if fl else "-",
            ratio(jc, fc) if fl else "-", iw, icc, ratio(jw, iw), ratio(jc, icc)))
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
