#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The Python module against the programs' bytes.

    quilan_tables_test.py --qltab QLTAB --lexvan LEXVAN --samples DIR

Run by CTest in the tests' base environment (tests/support/base_env.sh),
quilan_tables on PYTHONPATH, in QL_TEST_SCRATCH. Plan:
- every sample table and a maximal table of each type (the most records a
  build holds, found by the module and checked against qltab build one
  record more): load and to_bytes give the file; to_text gives qltab
  export's UTF-8 text and, in the table's code set, `qltab export --legacy`
  and lexvan's export byte for byte; build from the records and from the
  text's lines gives qltab build's table; save writes the same bytes;
- merge gives qltab merge's table; a merge that overflows raises FileTooBig
  and leaves the table as it was, where qltab merge writes nothing;
- lookup gives qltab lookup's lines; errors carry the library's codes;
- a SIGINT while a save blocks on a FIFO ends it with KeyboardInterrupt, and
  SIGINTs during saves in a loop leave the old or the complete new file and
  no temporary file; the module changes no signal disposition or mask.
"""

import argparse
import os
import random
import signal
import subprocess
import sys
import threading
import time

FAILURES = []
PASSED = 0


def check(ok, what):
    global PASSED
    if ok:
        PASSED += 1
    else:
        FAILURES.append(what)
        print("FAILED:", what, file=sys.stderr)


def signal_state():
    """The caught, ignored and blocked signals of this process, as the kernel has them."""
    with open("/proc/self/status") as f:
        return [line for line in f if line.startswith(("SigCgt", "SigIgn", "SigBlk"))]


# A thread first: the C library then has the handlers of its own that it
# installs with the first thread, which the test's timers start.
_thread = threading.Thread(target=lambda: None)
_thread.start()
_thread.join()
BEFORE = signal_state()
import quilan_tables as qt  # noqa: E402  (after the signal state before it)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=120, **kw)


class Programs:
    def __init__(self, o, work):
        self.qltab, self.lexvan, self.work = o.qltab, o.lexvan, work
        self.env = dict(os.environ, QL_RESIDENT=os.path.join(work, "resident"), QL_DISPLAY="raw")

    def path(self, name):
        return os.path.join(self.work, name)

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def get(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def q(self, *args):
        return run([self.qltab, *args], env=self.env, cwd=self.work, stdin=subprocess.DEVNULL)

    def lexvan_export(self, table):
        out = self.path("lexvan.txt")
        if os.path.exists(out):
            os.remove(out)
        r = run([self.lexvan, table, out], env=self.env, cwd=self.work, stdin=subprocess.DEVNULL)
        return self.get("lexvan.txt") if r.returncode == 0 else None

    def build(self, text):
        self.put("in.txt", text)
        if os.path.exists(self.path("built.tab")):
            os.remove(self.path("built.tab"))
        r = self.q("build", "in.txt", "-o", "built.tab")
        return self.get("built.tab") if r.returncode in (0, 2) and os.path.exists(self.path("built.tab")) else None


def utf8_text(type_, code_set, records):
    lines = ["/UTF8 /CS%d /TF%d" % (code_set, type_)]
    for key, entries in records:
        lines.append(key + " " + ("".join(entries) if type_ == 0 else " ".join(entries)))
    return ("\n".join(lines) + "\n").encode()


def text_records(text):
    """The records of a UTF-8 text as qltab writes it: one (key, entries) a line."""
    lines = text.decode().split("\n")
    type_ = int(lines[0].split("/TF")[1])
    out = []
    for line in lines[1:]:
        if line:
            key, rest = line.split(" ", 1)
            out.append((key, list(rest) if type_ == 0 else rest.split(" ")))
    return out


# The generated tables' characters: Big5's common characters from A440 on, and
# every assigned code page 950 character for keys (as the C++ tests' tables).
def big5_char(n):
    lead, t = 0xA4 + n // 157, n % 157
    return bytes([lead, 0x40 + t if t < 63 else 0xA1 + t - 63]).decode("cp950")


KEYS = []
for code in range(0xA440, 0xF9FF):
    try:
        KEYS.append(bytes([code >> 8, code & 0xFF]).decode("cp950"))
    except UnicodeDecodeError:
        pass


def generated_record(type_, n):
    count = 1 + (n * 37) % 126
    if type_ == 0:
        return KEYS[n], list(dict.fromkeys(big5_char((n * 11 + j) % 5000) for j in range(count)))
    phrases, used, nxt, p = [], 0, (n * 13) % 5000, 0
    while used < count:
        length = min(1 + (n + p) % 4, count - used)
        phrases.append("".join(big5_char((nxt + c) % 5000) for c in range(length)))
        nxt, used, p = nxt + length, used + length, p + 1
    return KEYS[n], phrases


def builds(type_, records):
    try:
        qt.Table.build(type_, 0, records)
        return True
    except qt.Error as e:
        check(e.code == "FileTooBig" and e.offset < len(records), "a build that overflows: FileTooBig at a record")
        return False


def maximal(type_):
    """The records of the largest table of the type that a build holds."""
    records = [generated_record(type_, n) for n in range(3000)]
    low, high = 1, len(records)  # builds(low), not builds(high)
    check(not builds(type_, records), "3000 generated records overflow a table")
    while high - low > 1:
        mid = (low + high) // 2
        if builds(type_, records[:mid]):
            low = mid
        else:
            high = mid
    return records[:low], records[: low + 1]


def round_trip(p, name, data):
    """A table file against the programs."""
    table_path = p.put("t.tab", data)
    t = qt.load(table_path)
    check(t.to_bytes() == data, name + ": to_bytes is the file")
    r = p.q("export", "t.tab")
    check(r.returncode == 0 and t.to_text("utf-8") == r.stdout, name + ": to_text('utf-8') is qltab export's text")
    encoding = {0: "big5", 11: "euc-kr", 13: "gb2312", 15: "big5"}[t.code_set]
    if os.path.exists(p.path("q.txt")):
        os.remove(p.path("q.txt"))
    r = p.q("export", "--legacy", "--encoding=" + encoding, "t.tab", "-o", "q.txt")
    legacy = t.to_text(encoding)
    check(r.returncode == 0 and legacy == p.get("q.txt"), name + ": to_text(%s) is qltab export --legacy's" % encoding)
    if t.code_set != 15:
        check(legacy == p.lexvan_export(table_path), name + ": to_text(%s) is lexvan's export" % encoding)
    built = p.build(t.to_text())
    check(built is not None and qt.Table.build(t.type, t.code_set, t.records).to_bytes() == built,
          name + ": build from the records is qltab build's table")
    check(qt.Table.build(t.type, t.code_set, text_records(t.to_text())).to_bytes() == built,
          name + ": build from the text's lines is qltab build's table")
    t.save(p.path("saved.tab"))
    check(p.get("saved.tab") == data, name + ": save writes the table's bytes")
    return t


def test_tables(p, samples):
    for name in sorted(os.listdir(samples)):
        if name.endswith(".tab"):
            with open(os.path.join(samples, name), "rb") as f:
                t = round_trip(p, "samples/" + name, f.read())
            key = t.records[0][0]
            r = p.q("lookup", "t.tab", key)
            check(r.stdout.decode().split("\n")[:-1] == t.lookup(key), name + ": lookup is qltab lookup's")
    for type_ in (0, 1):
        name = "maximal table of type %d" % type_
        most, one_more = maximal(type_)
        built = p.build(utf8_text(type_, 0, most))
        check(built is not None and built == qt.Table.build(type_, 0, most).to_bytes(), name + ": qltab build's bytes")
        check(len(built or b"") > 3 * 59392, name + ": its records pass the third block's fill limit")
        check(p.build(utf8_text(type_, 0, one_more)) is None, name + ": one record more, qltab build refuses it too")
        t = round_trip(p, name, built)
        left_out = qt.Table.build(type_, 0, most).left_out  # lines over 256 bytes in their legacy form
        check(len(t) == len(most) - len(left_out), name + ": every record stored that is not left out")
        yield type_, t


def test_merge(p, tables):
    samples = {0: ("大", ["學", "天", "地"]), 1: ("大", ["學生", "家", "人"])}
    for type_, full in tables:
        small = qt.Table.build(type_, 0, [generated_record(type_, n) for n in range(5)])
        for name, t, records in (("a small table", small, [samples[type_], generated_record(type_, 7)]),
                                 ("a maximal table", full, [generated_record(type_, n) for n in range(40)])):
            name = "merge into %s of type %d" % (name, type_)
            p.put("m.tab", t.to_bytes())
            p.put("m.txt", utf8_text(type_, 13, records))
            r = p.q("merge", "m.txt", "m.tab")
            before = t.to_bytes()
            try:
                t.merge(records, code_set=13)
                merged = True
            except qt.Error as e:
                merged = False
                check(e.code == "FileTooBig", name + ": an overflow is FileTooBig")
                check(t.to_bytes() == before, name + ": a failed merge leaves the table as it was")
            check(merged == (r.returncode in (0, 2)), name + ": merges where qltab merge does (%d)" % r.returncode)
            check(p.get("m.tab") == t.to_bytes(), name + ": the table qltab merge writes (or keeps)")
            check(not merged or t.code_set == 13, name + ": the table takes the code set")


def test_errors(p):
    head = b"QL\x10\x00\x00\x00" + bytes(10)
    for data, code, offset in ((b"QL\x10\x00\x00", "HeaderCutShort", 5), (b"XL" + bytes(20), "NotATable", 0),
                               (b"QL\x10\x00\x07" + bytes(11), "UnknownType", 4),
                               (head + b"\x24\x40\x09\x00\xa4", "TableFormat", 16)):
        try:
            qt.Table.from_bytes(data)
            check(False, "%s: refused" % code)
        except qt.Error as e:
            check((e.code, e.offset) == (code, offset), "%s at %d: got %s at %d" % (code, offset, e.code, e.offset))
            check(isinstance(e, Exception) and str(e), "%s: an exception with a message" % code)
    t = qt.Table.build(0, 0, [("天", "地" * 127), ("天", ["a"]), ("天", []), ("天", "地人")])
    check(t.left_out == [(0, "TooLong"), (1, "NoCode"), (2, "NoEntries")], "build: the records left out, named")
    check(t.records == [("天", ["地", "人"])], "build: the others stored")
    p1 = qt.Table.build(1, 0, [("天", ["地", ""]), ("天", ["地" * 40] * 3), ("天", ["地" * 42] * 3)])
    check(p1.left_out == [(0, "Malformed"), (2, "TooLong")], "build of phrases: a line over 256 bytes left out")
    for call in (lambda: qt.Table.build(0, 7, []), lambda: qt.Table.build(2, 0, []), lambda: t.to_text("latin-1"),
                 lambda: t.lookup("ab")):
        try:
            call()
            check(False, "an argument outside the table's: ValueError")
        except ValueError:
            check(True, "")
    for records, error in (([("天", "\ud800")], ValueError), ([("\udc00", "地")], ValueError),
                           ([("天", "地", "人")], TypeError), ([(5, "地")], TypeError), ([("天", [5])], TypeError),
                           ([None], TypeError)):
        try:  # a lone surrogate is no character; a record is (str, entries of str)
            qt.Table.build(0, 0, records)
            check(False, "build of %r: %s" % (records, error.__name__))
        except error:
            check(True, "")
    try:
        qt.load(p.path("missing.tab"))
    except FileNotFoundError:
        check(True, "")
    try:  # a path with a zero byte names no file: refused as open() refuses it, nothing written
        t.save(p.path("cut") + "\0.tab")
        check(False, "save to a path with a zero byte: ValueError")
    except ValueError:
        check(not os.path.exists(p.path("cut")), "save to a path with a zero byte writes nothing")
    os.mkdir(p.path("locked"), 0o500)
    if os.geteuid() != 0:  # root writes anywhere
        try:
            t.save(os.path.join(p.path("locked"), "t.tab"))
            check(False, "save into a directory without write access fails")
        except PermissionError:
            check(True, "")


def interrupt_soon(delay):
    """A SIGINT to the main thread after delay, once started: start it where
    the KeyboardInterrupt is caught (it may come before start returns)."""
    main = threading.main_thread().ident
    return threading.Timer(delay, signal.pthread_kill, (main, signal.SIGINT))


def test_interrupts(p, big):
    # A save that blocks on a FIFO no one reads: the SIGINT ends it.
    fifo = p.path("fifo")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    signal.alarm(60)  # a save that never ends fails the test instead of hanging it
    timer = interrupt_soon(0.3)
    start = time.monotonic()
    try:
        timer.start()
        big.save(fifo)
        check(False, "a save blocked on a FIFO ends with KeyboardInterrupt")
    except KeyboardInterrupt:
        check(time.monotonic() - start < 30, "the interrupted save ends at the SIGINT")
    timer.join()
    signal.alarm(0)
    os.close(reader)
    # SIGINTs at random moments of saves in a loop: the old file or the
    # complete new one, and no temporary file.
    small = qt.Table.build(0, 0, [("天", "地")])
    versions = [big.to_bytes(), small.to_bytes()]
    os.mkdir(p.path("loop"))
    target = os.path.join(p.path("loop"), "t.tab")
    big.save(target)
    rng = random.Random(24)
    interrupted = 0
    for round_ in range(40):
        timer = interrupt_soon(rng.uniform(0.0, 0.02))
        try:
            timer.start()
            for i in range(100000):
                (small if (round_ + i) % 2 else big).save(target)
        except KeyboardInterrupt:
            interrupted += 1
        timer.join()
        with open(target, "rb") as f:
            check(f.read() in versions, "round %d: the old or the complete new table" % round_)
        check(os.listdir(p.path("loop")) == ["t.tab"], "round %d: no temporary file" % round_)
    check(interrupted == 40, "every round's SIGINT raised KeyboardInterrupt")
    check(signal.getsignal(signal.SIGINT) is signal.default_int_handler, "Python keeps its SIGINT handler")
    check(signal_state() == BEFORE, "no signal caught, ignored or blocked that was not before the module: %s, %s"
          % (BEFORE, signal_state()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qltab", required=True)
    parser.add_argument("--lexvan", required=True)
    parser.add_argument("--samples", required=True)
    o = parser.parse_args()
    work = os.environ.get("QL_TEST_SCRATCH") or os.getcwd()
    p = Programs(o, work)
    tables = list(test_tables(p, o.samples))
    test_merge(p, tables)
    test_errors(p)
    test_interrupts(p, tables[1][1])
    print("quilan_tables: %d passed, %d failed" % (PASSED, len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
