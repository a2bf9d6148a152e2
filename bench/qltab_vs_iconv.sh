#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Whole-process times of the export of a maximal table to UTF-8 on standard
# output: `qltab export`, against `lexvan` export followed by iconv, and
# against iconv alone on lexvan's legacy text. Medians of interleaved runs.
#
#     bench/qltab_vs_iconv.sh [BUILD_DIR] [RUNS]     (defaults: build, 301)
set -euo pipefail
build=${1:-build}
runs=${2:-301}
qltab=$build/bin/qltab
lexvan=$build/bin/lexvan
for tool in "$qltab" "$lexvan" iconv python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QL_RESIDENT=$work/resident QL_DISPLAY=raw
"$build/bin/qlemu" load >/dev/null

# The maximal table: three blocks of 2865 records, a key and 30 characters each.
python3 - "$work/max.tab" <<'PY'
import sys
def big5(n):
    lead = 0xA4 + n // 157
    t = n % 157
    return bytes([lead, 0x40 + t if t < 63 else 0xA1 + (t - 63)])
out = bytearray(b"QL\x10\x00\x00\x00" + bytes(10))
for i in range(2865):
    k = big5(i)
    out += bytes([k[0] & 0x7F, k[1], 60, 0])
    for c in range(30):
        out += big5((i * 7 + c) % 5000)
out += bytes(2)
open(sys.argv[1], "wb").write(out)
PY
"$lexvan" "$work/max.tab" "$work/max.txt" </dev/null >/dev/null 2>&1
[ -s "$work/max.txt" ] || { echo "lexvan wrote no text" >&2; exit 2; }

# The same text from both ways (qltab's header line is its own).
"$qltab" export "$work/max.tab" | tail -n +2 >"$work/q.txt"
iconv -f CP950 -t UTF-8 "$work/max.txt" | tr -d '\r\032' | sed '1d;/^$/d' >"$work/i.txt"
cmp -s "$work/q.txt" "$work/i.txt" || echo "note: qltab's and iconv's texts differ" >&2

cmds=(
  "qltab export|$qltab export $work/max.tab"
  "lexvan + iconv|rm -f $work/l.txt; $lexvan $work/max.tab $work/l.txt </dev/null >/dev/null 2>&1; iconv -f CP950 -t UTF-8 $work/l.txt"
  "iconv alone|iconv -f CP950 -t UTF-8 $work/max.txt"
)
python3 - "$runs" "${cmds[@]}" <<'PY'
import os, statistics, subprocess, sys, time
runs = int(sys.argv[1])
cmds = [c.split("|", 1) for c in sys.argv[2:]]
times = {name: [] for name, _ in cmds}
devnull = open(os.devnull, "wb")
def once(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, shell=True, stdout=devnull, check=True)
    return time.perf_counter() - t
# The shell's own start-up, taken off every figure.
shell = [once(":") for _ in range(max(31, runs // 4))]
base = statistics.median(shell)
for _ in range(5):
    for _, cmd in cmds: once(cmd)
for _ in range(runs):
    for name, cmd in cmds:
        times[name].append(once(cmd) - base)
iconv = statistics.median(times["iconv alone"])
print(f"{runs} interleaved runs, medians (shell start-up {base*1e3:.2f} ms taken off):")
for name, _ in cmds:
    m = statistics.median(times[name])
    print(f"  {name:<16} {m*1e3:7.2f} ms   {m/iconv:5.2f} x iconv alone")
PY
