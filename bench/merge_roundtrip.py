#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Random tables that lexvan's merges filled, each built back by qltab from
its own UTF-8 text.

    bench/merge_roundtrip.py [BUILD] [RUNS] [SEED]      (build, 400, 7)

Each run builds a Big5 table of 1900 to 2090 keys with lexvan (close to the
three blocks), merges a random text into it with lexvan, exports it with
qltab and builds it back with qltab, and compares the bytes. Prints the
counts: runs (both lexvan steps ended normally), tables built back byte for
byte, with differences named by export, those whose text overflows lexvan's
placement of a new table (qltab then places them as the merge does), and
failures; ends with status 1 on a failure. Everything happens in a scratch
directory, on a resident of its own.
"""
import os
import random
import subprocess
import sys
import tempfile


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    random.seed(int(sys.argv[3]) if len(sys.argv) > 3 else 7)
    lexvan, qltab = os.path.join(build, "bin", "lexvan"), os.path.join(build, "bin", "qltab")
    big5 = []
    for lead in range(0xA4, 0xC6):
        for trail in list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)):
            try:
                bytes([lead, trail]).decode("cp950")
                big5.append(bytes([lead, trail]))
            except UnicodeDecodeError:
                pass
    counts = dict(runs=0, lexvan_stopped=0, same=0, named=0, past_lexvan_placement=0, failed=0)
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, QL_RESIDENT=os.path.join(scratch, "resident"), LC_ALL="C")
        run = lambda args: subprocess.run(args, env=env, cwd=scratch, capture_output=True)
        path = lambda name: os.path.join(scratch, name)

        def text(lines):
            return b"\r\n".join([b"/IC0 /TF0"] + lines) + b"\r\n\x1a"

        for _ in range(runs):
            for name in ("a.tab", "t.txt", "b.tab"):
                if os.path.exists(path(name)):
                    os.remove(path(name))
            keys = random.randint(1900, 2090)
            base = [big5[k] + b" " + b"".join(random.sample(big5, random.randint(20, 60))) for k in range(keys)]
            open(path("base.txt"), "wb").write(text(base))
            merged = [big5[random.randrange(keys + 50)] + b" " + b"".join(random.sample(big5, random.randint(20, 60)))
                      for _ in range(random.randint(20, 200))]
            open(path("m.txt"), "wb").write(text(merged))
            if run([lexvan, "base.txt", "a.tab"]).returncode != 0 or run([lexvan, "m.txt", "a.tab"]).returncode != 0:
                counts["lexvan_stopped"] += 1  # the store was full: no table of lexvan's to build back
                continue
            counts["runs"] += 1
            exported = run([qltab, "export", "a.tab", "-o", "t.txt"])
            built = run([qltab, "build", "t.txt", "-o", "b.tab"])
            if built.returncode != 0:
                counts["failed"] += 1
                print(built.stderr.decode(errors="replace").strip())
                continue
            if b"overflows" in built.stderr:
                counts["past_lexvan_placement"] += 1
            if open(path("b.tab"), "rb").read() == open(path("a.tab"), "rb").read():
                counts["same"] += 1
            elif exported.stderr:
                counts["named"] += 1
            else:
                counts["failed"] += 1
                print("a table built back differs, and export named nothing")
    print("merge_roundtrip: " + ", ".join(f"{k.replace('_', ' ')} {v}" for k, v in counts.items()))
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
