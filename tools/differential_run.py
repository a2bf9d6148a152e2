#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Run two builds on the same generated texts and tables and compare every byte.

    tools/differential_run.py --old OLD_BUILD --new NEW_BUILD [--count N] [--seed S]
                              [--keep DIR] [--jobs J] [--case CASE_SEED [--show]] [--verbose]

OLD_BUILD and NEW_BUILD each hold bin/lexvan, bin/qltab and bin/qlemu (and
share/locale, qltab's catalogues). From the seed, N cases (default 3000) are
generated: legacy texts (code sets 0, 11, 13, 15 and bad ones; CR LF and LF,
1Ah, lines near and over 256 bytes, malformed keys and data, repeats within
and across lines), UTF-8 texts, tables of types 0, 1 and 2 from empty to past
the three blocks, malformed tables (cut short, bad header, bit 7 in a key, odd
data length, no terminator), merges into existing tables. Each case is a few
runs of lexvan (export, new table, merge, usage and file errors) and qltab
(export in UTF-8 and --legacy to standard output, -o FILE and -o DIR, build,
merge, check, info and --json, diff, lookup), run in order in a fresh scratch
directory of each build, with a fixed environment (HOME and XDG directories
of the scratch, PATH, TERM, LANG=C.UTF-8, TZ=UTC, umask 022, QL_DISPLAY=raw)
and a resident of the case's own (QL_RESIDENT) loaded by that build's qlemu
with the case's message language, code-set settings and available sets (in
one case in eight qltab's messages are in Chinese: LANGUAGE=zh_TW or zh_CN,
or LC_ALL=zh_TW.BIG5 or zh_CN.GBK); the case ends with `qlemu status`.

After every run the status, standard output, standard error and every file
of the scratch directory (kind, mode, bytes) are compared; the scratch and
build directories' names are replaced by @RUN@ and @BUILD@ first, and the
random part of a temporary file's name by XXXXXX; the resident's state file
is compared too (as @resident/resident). Prints the counts (cases,
runs, files compared, differences), then each differing run with its command,
the case's seed (`--case SEED` runs that case alone) and a short diff. Exit
status 0 when nothing differs, 1 on a difference, 2 on a usage error.
`--keep DIR` keeps, for each differing case, its inputs, the scratch
directories of both builds and case.txt (the runs and their results);
`--case SEED --show` prints what each run of a case gives on the old build;
`--verbose` adds the count of cases of each kind and of each command's
statuses. The cases come from the seed alone: the same seed gives the same
cases on any machine.
"""

import argparse
import difflib
import multiprocessing
import os
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_codesets  # noqa: E402  (the code-set tables' own generator: the characters of each set)

TIMEOUT = 30  # seconds for one run; a run past it counts as status "timeout"
BLOCK = 61440
HEADER_SIZE = 16

# ---------------------------------------------------------------------------
# Characters


class Pools:
    """The characters of each code set, with their bytes in it and in the internal code."""

    def __init__(self):
        big5, sets, _reverse, _internal, to_internal = gen_codesets.build()
        self.to_internal = to_internal
        common = [ch for code, ch in sorted(big5.items()) if 0xA440 <= code <= 0xC67E]
        rare = [ch for code, ch in sorted(big5.items()) if code >= 0xC940]
        symbols = [ch for code, ch in sorted(big5.items()) if code < 0xA440]
        self.big5 = common + rare[:2000] + symbols[:200]
        self.big5_common = common
        self.big5_set = set(big5.values())
        self.gb = [ch for _code, ch in sorted(sets[13].items())]
        self.ks = [ch for _code, ch in sorted(sets[11].items())]
        self.gb_only = [ch for ch in self.gb if ch not in self.big5_set]
        self.ks_only = [ch for ch in self.ks if ch not in self.big5_set and ch not in set(self.gb)]
        self.doubled = [bytes.fromhex(h) for h in ("A2CC", "A2CE", "F9F9", "F9FA", "F9E9")]
        # Characters of no code set, for UTF-8 texts.
        self.none = ["\U0001F600", "\u0100", "\u00e9", "\U00020000", "\u3400", "\u0e01", "\uac01"]

    def internal(self, ch):
        return self.to_internal[ch].to_bytes(2, "big")


POOLS = None


def pools():
    global POOLS
    if POOLS is None:
        POOLS = Pools()
    return POOLS


def encoding_of(code_set):
    return {0: "cp950", 11: "euc_kr", 13: "gb2312"}.get(code_set, "cp950")


def chars_of(code_set, rnd, mixed=0.0):
    """A character of the code set (Big5 for 15 and the bad ones), now and then one of another."""
    p = pools()
    if rnd.random() < mixed:
        return rnd.choice(p.gb_only + p.ks_only + p.big5)
    if code_set == 11:
        return rnd.choice(p.ks)
    if code_set == 13:
        return rnd.choice(p.gb)
    return rnd.choice(p.big5)


# ---------------------------------------------------------------------------
# Tables (binary)


def table_header(rnd, table_type, code_set, bad=None, clean=False):
    reserved = bytes(10)
    if not clean and rnd.random() < 0.08:
        reserved = bytes(rnd.randrange(256) for _ in range(10))
    head = b"QL\x10\x00" + bytes([table_type & 0xFF, code_set & 0xFF]) + reserved
    if bad == "magic":
        head = rnd.choice([b"QL\x11\x00", b"QX\x10\x00", b"ql\x10\x00", b"QL\x10\x01"]) + head[4:]
    elif bad == "short_header":
        head = head[: rnd.randrange(1, HEADER_SIZE)]
    return head


def entry_chars(rnd, code_set, count, clean=False):
    """Internal-code characters for a record of a table recording `code_set`; one record in ten or so holds a
    character that the code set lacks or a code of no character."""
    p = pools()
    out = []
    foreign = not clean and rnd.random() < 0.08
    bad = not clean and rnd.random() < 0.02
    for _ in range(count):
        if code_set == 13:
            out.append(rnd.choice(p.gb))
        elif code_set == 11:
            out.append(rnd.choice(p.ks))
        else:
            out.append(rnd.choice(p.big5))
    if out and foreign:
        out[rnd.randrange(len(out))] = rnd.choice(p.gb_only + p.ks_only)
    if out and bad:
        out[rnd.randrange(len(out))] = None
    data = bytearray()
    for ch in out:
        if ch is None:
            data += bytes([rnd.randrange(0x81, 0xFF), rnd.choice([0x30, 0x7F, 0xFF, 0x41])])
        elif not clean and rnd.random() < 0.001:
            data += rnd.choice(p.doubled)
        else:
            data += p.internal(ch)
    return bytes(data)


def record_data(rnd, table_type, code_set, size_chars, clean=False):
    chars = entry_chars(rnd, code_set, size_chars, clean)
    if table_type != 1:
        return chars
    data = bytearray()
    i = 0
    while i < len(chars):
        n = rnd.choice([1, 1, 2, 2, 3, 4, 6])
        phrase = bytearray(chars[i:i + 2 * n])
        phrase[0] &= 0x7F  # bit 7 of a phrase's first byte cleared: where it begins
        data += phrase
        i += 2 * n
    return bytes(data)


def make_table(rnd, table_type=None, code_set=None, size=None, bad=None):
    """A table file, as (bytes, keys: list of key characters used). Two in five hold no oddity at all (no
    repeated key or entry, no empty record, no character that the code set lacks, zero reserved bytes)."""
    p = pools()
    clean = bad is None and rnd.random() < 0.4
    if table_type is None:
        table_type = rnd.choices([0, 1, 2, 3], [45, 45, 7, 3])[0]
    if code_set is None:
        code_set = rnd.choices([0, 11, 13, 15, 7, 14, 200], [50, 12, 15, 12, 4, 4, 3])[0]
    if size is None:
        size = rnd.choices(["empty", "tiny", "small", "medium", "near", "over", "edge"], [4, 25, 33, 18, 9, 5, 6])[0]
    target = {
        "empty": 0,
        "tiny": rnd.randint(1, 4),
        "small": rnd.randint(5, 60),
        "medium": rnd.randint(150, 600),
    }.get(size)
    head = table_header(rnd, table_type, code_set, bad if bad in ("magic", "short_header") else None, clean)
    if bad == "short_header":
        return head, []
    body = bytearray()
    keys = []
    key_pool = p.big5_common if code_set not in (11, 13) else (p.ks if code_set == 11 else p.gb)
    if size in ("near", "over"):
        limit = 3 * BLOCK - HEADER_SIZE - 2
        budget = limit - rnd.randint(0, 6000) if size == "near" else limit + rnd.randint(1, 8000)
        count = 10**9
    else:
        budget = 10**9
        count = target
    used_keys = set()
    sizes = []
    if size == "edge":
        # Records whose sizes bring a block's bytes to a few bytes from the fill limit or from the block's
        # end, where placements and spills turn; or three blocks filled to about the spill limit, more than
        # the fill rule places in three.
        spill = rnd.random() < 0.35
        goals = [61183 - rnd.choice([0, 0, 0, 2]) for _ in range(3)] if spill else \
            [rnd.choice([59392, 61440]) + rnd.randint(-3, 1) for _ in range(rnd.choice([1, 2, 2, 3]))]
        for goal in goals:
            goal -= goal % 2 if clean else 0  # an odd record length is malformed
            left = goal
            while left > 400:
                n = rnd.randint(20, 90) * 2 + 4
                sizes.append(n)
                left -= n
            sizes += [left // 2 * 2 - 200, 200 + left % 2] if left > 200 else [left]
        if not spill:
            sizes += [rnd.randint(3, 60) * 2 + 4 for _ in range(rnd.randint(0, 40))]
        count = len(sizes)
        budget = 10**9
    while len(keys) < count and len(body) < budget:
        if keys and not clean and rnd.random() < 0.03:
            key = rnd.choice(keys)  # a key held by two records
        else:
            key = rnd.choice(key_pool)
            tries = 0
            while key in used_keys and (tries < 20 or clean):
                key = rnd.choice(key_pool)
                tries += 1
        used_keys.add(key)
        if size == "edge":
            n = max(0, (sizes[len(keys)] - 4) // 2)
        elif not clean and rnd.random() < 0.02:
            n = 0
        elif size in ("near", "over"):
            n = rnd.randint(20, 70) if rnd.random() < 0.97 else rnd.randint(200, 1500)
        else:
            n = rnd.choice([1, 2, 5, 10, 29, 30, 31, 45, 60, 61, 120]) if rnd.random() < 0.95 else rnd.randint(200, 900)
        data = record_data(rnd, table_type, code_set, n, clean) if table_type in (0, 1) else entry_chars(rnd, 0, n)
        if size == "edge" and (sizes[len(keys)] - 4) % 2:
            data += bytes([rnd.randrange(0xA1, 0xFF)])  # an odd length, at the edge
        if table_type == 0 and data and not clean and rnd.random() < 0.03:
            data += data[:2]  # an entry repeated in its record
        kb = bytearray(p.internal(key)) if clean or rnd.random() > 0.01 else bytearray(rnd.choice(p.doubled))
        kb[0] &= 0x7F
        if size in ("near", "over") and len(body) + 4 + len(data) > budget:
            if size == "near":
                break
        body += bytes(kb) + len(data).to_bytes(2, "little") + data
        keys.append(key)
    table = bytearray(head + bytes(body))
    terminator = b"\x00\x00"
    if bad == "key_bit7" and keys:
        # Bit 7 set in the first byte of some record's key: walk to a record.
        pos, which = HEADER_SIZE, rnd.randrange(len(keys))
        for _ in range(which):
            pos += 4 + int.from_bytes(table[pos + 2:pos + 4], "little")
        table[pos] |= 0x80
    elif bad == "odd_length" and keys:
        pos, which = HEADER_SIZE, rnd.randrange(len(keys))
        for _ in range(which):
            pos += 4 + int.from_bytes(table[pos + 2:pos + 4], "little")
        length = int.from_bytes(table[pos + 2:pos + 4], "little")
        table[pos + 2:pos + 4] = (length + 1).to_bytes(2, "little")
        table[pos + 4 + length:pos + 4 + length] = bytes([rnd.randrange(0xA4, 0xC6)])
    elif bad == "long_length" and keys:
        pos = HEADER_SIZE
        table[pos + 2:pos + 4] = rnd.randrange(min(len(table), 65535), 65536).to_bytes(2, "little")
    if bad == "no_terminator":
        terminator = b""
    elif bad == "trailing":
        terminator += bytes(rnd.randrange(256) for _ in range(rnd.randint(1, 9)))
    elif bad == "half_terminator":
        terminator = b"\x00"
    table += terminator
    if bad == "cut":
        table = table[: rnd.randrange(HEADER_SIZE, max(HEADER_SIZE + 1, len(table)))]
    return bytes(table), keys


TABLE_FAULTS = ["magic", "short_header", "key_bit7", "odd_length", "long_length", "no_terminator", "trailing",
                "half_terminator", "cut"]


# ---------------------------------------------------------------------------
# Texts


def legacy_header(rnd, code_set, table_type):
    forms = [
        b"/IC%d /TF%d" % (code_set, table_type),
        b"/TF%d /IC%d" % (table_type, code_set),
        b"table of 1991 /TF%d /IC%d" % (table_type, code_set),
        b"/IC%d/TF%d" % (code_set, table_type),
    ]
    head = rnd.choices(forms, [70, 10, 5, 5])[0]
    r = rnd.random()
    if r < 0.03:
        head = b"/IC 3 /TF%d" % table_type
    elif r < 0.05:
        head = b"/IC%d /TF%d" % (code_set + 256, table_type)
    elif r < 0.07:
        head = b"/IC%d" % code_set
    elif r < 0.09:
        head = b"/TF%d" % table_type
    elif r < 0.10:
        head = b"no header"
    elif r < 0.11:
        head = b"/IC%d /TF%d\r/TF1" % (code_set, table_type)
    elif r < 0.12:
        head = b"/IC /TF%d" % table_type
    return head


def line_of(rnd, code_set, table_type, enc, key=None, mixed=0.02, clean=False):
    """One record line (bytes, without its line end), well formed unless the dice say otherwise."""
    key = key or chars_of(code_set, rnd)
    try:
        kb = key.encode(enc)
    except UnicodeEncodeError:
        kb = b"\xa4\x40"
    n = rnd.choices([1, 2, 3, 6, 10, 30, 31, 60, 90, 110, 125, 126, 127],
                    [10, 10, 10, 10, 10, 10, 8, 8] + ([0] * 5 if clean else [4, 2, 1, 1, 1]))[0]
    items = []
    for _ in range(n):
        ch = chars_of(code_set, rnd, mixed)
        try:
            items.append(ch.encode(enc))
        except UnicodeEncodeError:
            items.append(ch.encode("cp950", errors="replace") if ch in pools().big5_set else b"\x81\x40")
    if rnd.random() < 0.15 and items:
        items.append(rnd.choice(items))  # a repeat within the line
    sep = b" " if clean else rnd.choices([b" ", b"  ", b"\t", b" \t "], [85, 5, 5, 5])[0]
    if table_type == 1:
        phrases, i = [], 0
        while i < len(items):
            k = rnd.choice([1, 1, 2, 3, 4])
            phrases.append(b"".join(items[i:i + k]))
            i += k
        if rnd.random() < 0.1 and phrases:
            phrases.append(rnd.choice(phrases))
        data = b" ".join(phrases)
    else:
        data = b"".join(items)
    line = kb + sep + data
    fault = 1.0 if clean else rnd.random()
    if fault < 0.25:
        kind = rnd.choice(["blank_lead", "ascii_key", "empty", "no_data", "blank_end", "blank_inside", "double_blank",
                           "tab_inside", "lead_before_blank", "bad_code", "nul", "cr_inside", "letter", "control",
                           "single_lead", "key_only_blank", "half_key"])
        if kind == "blank_lead":
            line = b" " + line
        elif kind == "ascii_key":
            line = b"a" + line[1:]
        elif kind == "empty":
            line = b""
        elif kind == "no_data":
            line = kb
        elif kind == "key_only_blank":
            line = kb + b" "
        elif kind == "blank_end":
            line = line + b" "
        elif kind == "blank_inside" and len(data) >= 4:
            line = kb + sep + data[:2] + b" " + data[2:]
        elif kind == "double_blank" and len(data) >= 4:
            line = kb + sep + data[:2] + b"  " + data[2:]
        elif kind == "tab_inside" and len(data) >= 4:
            line = kb + sep + data[:2] + b"\t" + data[2:]
        elif kind == "lead_before_blank":
            line = kb + sep + data + b"\xa4 " + data[:2]
        elif kind == "bad_code":
            pos = 2 * rnd.randrange(max(1, len(data) // 2))
            line = kb + sep + data[:pos] + rnd.choice([b"\xff\xff", b"\x80\x40", b"\xa3\xfe", b"\xc8\x7e", b"\xf9\xff"]) \
                + data[pos:]
        elif kind == "nul":
            line = line[: rnd.randrange(len(line) + 1)] + b"\x00" + line[rnd.randrange(len(line) + 1):]
        elif kind == "cr_inside":
            pos = 2 + len(sep) + 2 * rnd.randrange(max(1, len(data) // 2))
            line = line[:pos] + b"\r" + line[pos:]
        elif kind == "letter":
            line = kb + sep + data[:2] + rnd.choice([b"x", b" x", b"1"]) + data[2:]
        elif kind == "control":
            line = kb + sep + data[:2] + bytes([rnd.choice([1, 7, 27, 0x7F])]) + data[2:]
        elif kind == "single_lead":
            line = kb + sep + data + b"\xa4"
        elif kind == "half_key":
            line = kb[:1] + sep + data
    return line


def fit_line(rnd, line, limit_kind, clean=False):
    """Cut a line (key, one blank, entries) to end near the 256-byte limit (CR included); when clean, at the
    end of a character and not on a blank."""
    target = {"255": 254, "256": 255, "257": 256, "258": 257, "300": 299}[limit_kind]  # bytes before the CR
    if len(line) > target:
        line = line[:target]  # may end in the middle of a character
        while clean and len(line) > 5 and (line.endswith(b" ") or (len(line) - 3) % 2 or line[-2:-1] == b" "):
            line = line[:-1]
    return line


def legacy_text(rnd, code_set=None, table_type=None, keys=None):
    """A legacy text, as (bytes, code set, type). One in three is well formed throughout (lines near the
    limit aside)."""
    clean = rnd.random() < 0.35
    if code_set is None:
        code_set = rnd.choices([0, 11, 13], [70, 12, 18])[0] if clean else \
            rnd.choices([0, 11, 13, 15, 7, 14, 3], [55, 12, 15, 8, 4, 3, 3])[0]
    if table_type is None:
        table_type = rnd.choice([0, 1]) if clean else rnd.choices([0, 1, 2, 5], [46, 46, 6, 2])[0]
    enc = encoding_of(code_set)
    out = bytearray(b"/IC%d /TF%d" % (code_set, table_type) if clean else legacy_header(rnd, code_set, table_type))
    nl = b"\r\n"
    style = 1.0 if clean else rnd.random()
    if style < 0.06:
        nl = b"\n"
    n = rnd.choices([0, rnd.randint(1, 5), rnd.randint(6, 40), rnd.randint(41, 400), rnd.randint(1500, 2600)],
                    [4, 35, 40, 15, 6])[0]
    if n >= 1500:
        p = pools()
        key_list = (p.ks if code_set == 11 else p.gb if code_set == 13 else p.big5_common)[:n]
    else:
        key_list = None
    recent = []
    for i in range(n):
        key = None
        if keys and rnd.random() < 0.5:
            key = rnd.choice(keys)  # a key the table holds
        elif recent and rnd.random() < 0.15:
            key = rnd.choice(recent)  # a key repeated across lines
        elif key_list:
            key = key_list[i % len(key_list)]
        if n >= 1500:
            line = line_of(rnd, code_set, table_type, enc, key, mixed=0.0)[:3 + 2 * rnd.randint(20, 63)]
        else:
            line = line_of(rnd, code_set, table_type, enc, key, mixed=0.0 if clean else 0.02, clean=clean)
        if key is None and len(line) >= 2:
            try:
                recent.append(line[:2].decode(enc))
            except UnicodeDecodeError:
                pass
        if rnd.random() < 0.06:
            kinds = ["255", "256"] if clean else ["255", "256", "257", "258", "300"]
            line = fit_line(rnd, line + (line[3:] if clean else line[2:]) * 3, rnd.choice(kinds), clean)
        end = nl
        if style >= 0.06 and rnd.random() < 0.02:
            end = b"\n"
        out += nl if i == 0 else b""
        out += line
        out += end if i < n - 1 else b""
    if n == 0:
        out += rnd.choice([b"", nl])
    else:
        ending = rnd.choices(["nl_1a", "nl", "none", "1a", "1a_more", "1a_mid"],
                             [75, 25, 0, 0, 0, 0] if clean else [60, 20, 8, 5, 4, 3])[0]
        if ending == "nl_1a":
            out += nl + b"\x1a"
        elif ending == "nl":
            out += nl
        elif ending == "1a":
            out += b"\x1a"
        elif ending == "1a_more":
            out += nl + b"\x1a" + line_of(rnd, code_set, table_type, enc) + nl
        elif ending == "1a_mid" and len(out) > 20:
            pos = rnd.randrange(12, len(out))
            out = out[:pos] + b"\x1a" + out[pos:] + nl
    return bytes(out), code_set, table_type


def utf8_text(rnd, code_set=None, table_type=None, keys=None):
    """A UTF-8 text, as (bytes, code set, type); one in three well formed throughout."""
    p = pools()
    clean = rnd.random() < 0.35
    if code_set is None:
        code_set = rnd.choices([0, 11, 13, 15, 7], [50, 12, 15, 18, 5])[0]
    if table_type is None:
        table_type = rnd.choices([0, 1, 2], [47, 47, 6])[0]
    head = rnd.choices([f"/UTF8 /CS{code_set} /TF{table_type}", f"/CS{code_set} /UTF8 /TF{table_type}",
                        f"/IC{code_set} /TF{table_type}", f"/UTF8 /TF{table_type}", f"/IC{code_set} /UTF8 /TF{table_type}"],
                       [70, 8, 12, 5, 5])[0]
    nl = "\r\n" if rnd.random() < 0.2 else "\n"
    lines = [head]
    n = rnd.choices([0, rnd.randint(1, 5), rnd.randint(6, 60), rnd.randint(61, 300)], [4, 35, 45, 16])[0]

    def pick():
        r = 1.0 if clean else rnd.random()
        if r < 0.03:
            return rnd.choice(p.none)
        if r < 0.08:
            return rnd.choice(p.gb_only + p.ks_only)
        if code_set == 13:
            return rnd.choice(p.gb)
        if code_set == 11:
            return rnd.choice(p.ks)
        return rnd.choice(p.big5)

    for _ in range(n):
        key = rnd.choice(keys) if keys and rnd.random() < 0.5 else pick()
        m = rnd.choices([1, 2, 4, 10, 30, 60, 126, 127, 128, 140], [15, 15, 15, 15, 15, 10, 4, 4, 4, 3])[0]
        items = [pick() for _ in range(m)]
        if table_type == 1:
            data, i, ph = [], 0, []
            while i < len(items):
                k = rnd.choice([1, 2, 3])
                ph.append("".join(items[i:i + k]))
                i += k
            data = " ".join(ph)
        else:
            data = "".join(items)
        line = key + rnd.choice([" ", " ", " ", "\t", "  "]) + data
        r = 1.0 if clean else rnd.random()
        if r < 0.04:
            line = " " + line
        elif r < 0.08:
            line = key
        elif r < 0.10:
            line = ""
        elif r < 0.12:
            line = line + " "
        elif r < 0.14:
            line = "a" + line
        elif r < 0.16 and table_type == 0:
            line = line[:3] + " " + line[3:]
        lines.append(line)
    body = nl.join(lines).encode("utf-8", errors="surrogatepass")
    r = rnd.random()
    if r < 0.1:
        body = b"\xef\xbb\xbf" + body
    if n and rnd.random() < 0.8:
        body += nl.encode()
    if rnd.random() < 0.05:
        body += b"\x1a"
    elif clean:
        pass
    elif rnd.random() < 0.03:
        body += b"\x1a" + b"more"
    elif rnd.random() < 0.03 and len(body) > 10:
        pos = rnd.randrange(5, len(body))
        body = body[:pos] + b"\xff" + body[pos:]  # not UTF-8
    return body, code_set, table_type


# ---------------------------------------------------------------------------
# Cases


def lookup_arg(rnd, keys):
    p = pools()
    r = rnd.random()
    if keys and r < 0.6:
        ch = rnd.choice(keys)
    elif r < 0.8:
        ch = rnd.choice(p.big5_common)
    elif r < 0.85:
        return "U+%04X" % ord(rnd.choice(keys or p.big5_common))
    elif r < 0.9:
        return rnd.choice(["U+110000", "U+", "ab", "", "U+4E00x", "u+4e00"])
    else:
        ch = rnd.choice(p.gb_only + p.none)
    return ch


def resident_options(rnd):
    opts = []
    language = rnd.choices([0, 1, 2, 3], [55, 20, 20, 5])[0]
    opts += ["--language", str(language)]
    if rnd.random() < 0.3:
        opts += ["--low", str(rnd.choice([0, 11, 13, 14, 15]))]
    if rnd.random() < 0.25:
        opts += ["--high", str(rnd.choice([0, 11, 13]))]
    if rnd.random() < 0.15:
        opts += ["--available", rnd.choice(["0", "0,13", "0,11", "13", "0,11,13,15", "none"])]
    return opts


def answer(rnd):
    return rnd.choice([b"", b"", b"\r", b"0", b"1", b";", b"=", b"x=", b"9", b"\n0"])


def gen_case(case_seed):
    """The case of a seed: (files {name: bytes}, dirs, resident options, runs [(argv, stdin, env)], kind)."""
    rnd = random.Random(case_seed)
    files, dirs, runs = {}, [], []
    kind = rnd.choices(["export", "new", "merge", "utf8", "qltab_tables", "errors"], [22, 22, 22, 16, 12, 6])[0]
    env_extra = {}
    if rnd.random() < 0.12:
        env_extra = rnd.choice([{"LANGUAGE": "zh_TW"}, {"LANGUAGE": "zh_CN"}, {"LC_ALL": "zh_TW.BIG5"},
                                {"LC_ALL": "zh_CN.GBK"}])

    if rnd.random() < 0.03:
        runs.append((["@qlemu", "unload"], b"", {}))  # the resident absent: lexvan's absence message

    def lexvan(*args, stdin=b""):
        runs.append((["@lexvan", *args], stdin, {}))

    def qltab(*args):
        runs.append((["@qltab", *args], b"", env_extra))

    def table(**kw):
        bad = kw.pop("bad", None)
        if bad is None and rnd.random() < 0.12:
            bad = rnd.choice(TABLE_FAULTS)
        return make_table(rnd, bad=bad, **kw)

    if kind == "export":
        data, keys = table()
        files["t.tab"] = data
        if rnd.random() < 0.3:
            files["out.txt"] = b"old contents\r\n"
        lexvan("t.tab", "out.txt", stdin=answer(rnd))
        qltab("export", "t.tab")
        qltab("export", "--legacy", "t.tab", "-o", "legacy.txt")
        if rnd.random() < 0.5:
            qltab("export", "--legacy", "t.tab")
        if rnd.random() < 0.3:
            qltab("export", "--encoding=" + rnd.choice(["big5", "gb2312", "euc-kr", "utf-8"]), "t.tab", "-o", "-")
        qltab("info", rnd.choice(["--json", "t.tab"]), "t.tab") if rnd.random() < 0.5 else qltab("info", "t.tab")
        qltab("lookup", "t.tab", lookup_arg(rnd, keys))
        if rnd.random() < 0.4:
            qltab("diff", "--round-trip", "t.tab")
        if rnd.random() < 0.3:
            qltab("export", "t.tab", "-o", "out.txt", *(["--force"] if rnd.random() < 0.5 else []))
    elif kind == "new":
        text, cs, tt = legacy_text(rnd)
        files["in.txt"] = text
        lexvan("in.txt", "new.tab")
        qltab("build", "in.txt", "-o", "q.tab")
        qltab("check", "in.txt")
        if rnd.random() < 0.5:
            qltab("diff", "new.tab", "q.tab")
        lexvan("new.tab", "back.txt", stdin=answer(rnd))
        if rnd.random() < 0.4:
            qltab("build", "in.txt", "-o", "q.tab", *(["--force"] if rnd.random() < 0.6 else []))
        if rnd.random() < 0.3:
            qltab("build", "--strict", "in.txt", "-o", "strict.tab")
        if rnd.random() < 0.3:
            qltab("build", "--encoding=" + rnd.choice(["big5", "gb2312", "euc-kr", "utf-8"]), "in.txt", "-o", "e.tab")
    elif kind == "merge":
        tt = rnd.choices([0, 1, 2], [45, 45, 10])[0]
        cs = rnd.choices([0, 11, 13, 15], [60, 12, 16, 12])[0]
        data, keys = table(table_type=tt if rnd.random() < 0.9 else None, code_set=cs if rnd.random() < 0.9 else None)
        text, tcs, ttt = legacy_text(rnd, code_set=rnd.choice([cs, cs, 0, 13, 11]) if rnd.random() < 0.9 else None,
                                     table_type=tt if rnd.random() < 0.9 else None, keys=keys)
        files["m1.tab"] = data
        files["m2.tab"] = data
        files["in.txt"] = text
        lexvan("in.txt", "m1.tab")
        qltab("merge", "in.txt", "m2.tab")
        if rnd.random() < 0.5:
            text2, _, _ = legacy_text(rnd, code_set=tcs, table_type=ttt, keys=keys)
            files["in2.txt"] = text2
            lexvan("in2.txt", "m1.tab")
            qltab("merge", "in2.txt", "m2.tab")
        qltab("info", "--json", "m1.tab", "m2.tab") if rnd.random() < 0.5 else qltab("info", "m1.tab")
        qltab("diff", "m1.tab", "m2.tab")
        lexvan("m1.tab", "back.txt", stdin=answer(rnd))
        if rnd.random() < 0.3:
            qltab("lookup", "m1.tab", lookup_arg(rnd, keys))
    elif kind == "utf8":
        tt = rnd.choice([0, 1])
        data, keys = table(table_type=tt, code_set=rnd.choice([0, 13, 15, 11]))
        text, _, _ = utf8_text(rnd, table_type=tt if rnd.random() < 0.9 else None, keys=keys)
        files["u.txt"] = text
        files["t.tab"] = data
        qltab("build", "u.txt", "-o", "u.tab")
        qltab("check", "u.txt", "t.tab")
        qltab("merge", "u.txt", "t.tab") if rnd.random() < 0.6 else qltab("merge", "--strict", "u.txt", "t.tab")
        qltab("diff", "u.tab", "u.txt")
        lexvan("u.txt", "l.tab")
        if rnd.random() < 0.5:
            lexvan("u.tab", "l.txt", stdin=answer(rnd))
        if rnd.random() < 0.3:
            qltab("export", "u.tab", "-o", "u.txt")
        if rnd.random() < 0.3:
            qltab("lookup", "u.tab", lookup_arg(rnd, keys))
    elif kind == "qltab_tables":
        a, keys = table()
        b, _ = table(table_type=rnd.choice([0, 1]))
        files["a.tab"] = a
        files["b.tab"] = b
        if rnd.random() < 0.3:
            files["odd"] = b"not a table\n"
        dirs.append("out")
        if rnd.random() < 0.3:
            files["out/a.txt"] = b"/UTF8 /CS0 /TF0\nedited\n"
        qltab("export", "a.tab", "b.tab", "-o", rnd.choice(["out", "out/"]))
        qltab("export", "a.tab", "b.tab", *(["odd"] if "odd" in files else []), "-o", "out", "--force") \
            if rnd.random() < 0.4 else qltab("check", "a.tab", "b.tab")
        qltab("info", "--json", "a.tab", "b.tab")
        qltab("diff", "a.tab", "b.tab")
        text, _, _ = utf8_text(rnd, keys=keys) if rnd.random() < 0.5 else legacy_text(rnd, keys=keys)
        files["x.txt"] = text
        qltab("build", "x.txt", "out/a.txt", "-o", "out") if rnd.random() < 0.3 else qltab("build", "x.txt", "-o", "x.tab")
        qltab("diff", "a.tab", "x.txt")
        qltab("merge", "x.txt", "a.tab")
        lexvan("a.tab", "a.txt", stdin=answer(rnd))
    else:  # errors
        data, keys = table(size="tiny")
        files["t.tab"] = data
        text, _, _ = legacy_text(rnd, code_set=0, table_type=rnd.choice([0, 1]))
        files["in.txt"] = text
        dirs.append("d")
        choices = [
            ["@lexvan"], ["@lexvan", "t.tab"], ["@lexvan", "t.tab", "t.tab"], ["@lexvan", "t.tab", "./t.tab"],
            ["@lexvan", "missing.txt", "x.tab"], ["@lexvan", "in.txt", "d"], ["@lexvan", "t.tab", "d"],
            ["@lexvan", "in.txt", "in.txt"], ["@lexvan", "in.txt", "t.tab", "extra"], ["@lexvan", "d", "x.tab"],
            ["@qltab"], ["@qltab", "--help"], ["@qltab", "frob"], ["@qltab", "export"], ["@qltab", "export", "missing.tab"],
            ["@qltab", "export", "t.tab", "-o", "a", "-o", "b"], ["@qltab", "info", "d"], ["@qltab", "export", "d"],
            ["@qltab", "build", "in.txt"], ["@qltab", "build", "in.txt", "-o", "t.tab"],
            ["@qltab", "lookup", "t.tab"], ["@qltab", "lookup", "t.tab", "ab"], ["@qltab", "diff", "t.tab"],
            ["@qltab", "check", "--json", "t.tab"], ["@qltab", "merge", "in.txt"], ["@qltab", "merge", "in.txt", "missing.tab"],
            ["@qltab", "export", "t.tab", "-o", "t.tab"], ["@qltab", "info", "--frob", "t.tab"],
            ["@qltab", "build", "in.txt", "-o", "d"], ["@qltab", "export", "--encoding=latin1", "t.tab"],
        ]
        for argv in rnd.sample(choices, 6):
            if argv[0] == "@lexvan":
                runs.append((argv, answer(rnd), {}))
            else:
                runs.append((argv, b"", env_extra))
    return {"kind": kind, "files": files, "dirs": dirs, "resident": resident_options(rnd), "runs": runs}


# ---------------------------------------------------------------------------
# Running and comparing

TEMP_NAME = re.compile(rb"(\.[^/\s]*\.)[A-Za-z0-9]{6}(\.tmp)")


def normalise(data, run_dir, build_dir):
    data = data.replace(run_dir.encode(), b"@RUN@").replace(build_dir.encode(), b"@BUILD@")
    return TEMP_NAME.sub(rb"\1XXXXXX\2", data)


def snapshot(work, run_dir, build_dir):
    """Every entry under `work`: normalised relative name -> (kind, mode, bytes)."""
    tree = {}
    for root, dirnames, filenames in os.walk(work):
        dirnames.sort()
        for name in sorted(dirnames) + sorted(filenames):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, work).encode("utf-8", "surrogateescape")
            rel = normalise(rel, run_dir, build_dir).decode("utf-8", "surrogateescape")
            st = os.lstat(path)
            mode = stat.S_IMODE(st.st_mode)
            if stat.S_ISLNK(st.st_mode):
                tree[rel] = ("link", 0, normalise(os.readlink(path).encode(), run_dir, build_dir))
            elif stat.S_ISDIR(st.st_mode):
                tree[rel] = ("dir", mode, b"")
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    tree[rel] = ("file", mode, f.read())
            else:
                tree[rel] = ("other", mode, b"")
    return tree


def prepare(case, run_dir):
    home = os.path.join(run_dir, "home")
    work = os.path.join(run_dir, "work")
    res = os.path.join(run_dir, "res")
    for d in (home, os.path.join(home, ".config"), os.path.join(home, ".local", "state"), os.path.join(home, ".cache"),
              os.path.join(run_dir, "xdg"), work, res):
        os.makedirs(d, mode=0o700, exist_ok=True)
    for d in case["dirs"]:
        os.makedirs(os.path.join(work, d), exist_ok=True)
    for name, data in case["files"].items():
        path = os.path.join(work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return {
        "HOME": home,
        "XDG_RUNTIME_DIR": os.path.join(run_dir, "xdg"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "TERM": "xterm",
        "LANG": "C.UTF-8",
        "TZ": "UTC",
        "TMPDIR": os.path.join(run_dir, "res"),
        "QL_RESIDENT": os.path.join(res, "resident"),
        "QL_DISPLAY": "raw",
    }, work


def run_one(argv, stdin, env, cwd, build):
    args = [os.path.join(build, "bin", a[1:]) if i == 0 else a for i, a in enumerate(argv)]
    try:
        p = subprocess.run(args, input=stdin, env=env, cwd=cwd, capture_output=True, timeout=TIMEOUT)
        return str(p.returncode), p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        return "timeout", e.stdout or b"", e.stderr or b""


def all_runs(case):
    runs = [(["@qlemu", "load", *case["resident"]], b"", {})]
    runs += case["runs"]
    runs.append((["@qlemu", "status"], b"", {}))
    return runs


def run_case(case, run_dir, build):
    """The results of every run of the case on one build: [(status, stdout, stderr, tree)]."""
    base_env, work = prepare(case, run_dir)
    results = []
    for argv, stdin, extra in all_runs(case):
        env = dict(base_env, **extra)
        status, out, err = run_one(argv, stdin, env, work, build)
        tree = snapshot(work, run_dir, build)
        for name, entry in snapshot(os.path.join(run_dir, "res"), run_dir, build).items():
            tree["@resident/" + name] = entry  # the state file, byte for byte
        results.append((status, normalise(out, run_dir, build), normalise(err, run_dir, build), tree))
    return results


def short_diff(name, a, b, limit=12):
    """A few lines showing where two byte strings part."""
    if a == b:
        return []
    def lines(x):
        return x.decode("utf-8", "backslashreplace").splitlines(keepends=True)
    if len(a) < 200000 and len(b) < 200000 and b"\x00" not in a[:4096] + b[:4096]:
        d = list(difflib.unified_diff(lines(a), lines(b), "old " + name, "new " + name, n=1, lineterm=""))
        if d:
            return [l.rstrip("\n") for l in d[:limit]] + (["    ..."] if len(d) > limit else [])
    n = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    lo = max(0, n - 8)
    return [f"{name}: {len(a)} against {len(b)} bytes, first difference at byte {n}",
            f"  old {a[lo:n + 16].hex(' ')}", f"  new {b[lo:n + 16].hex(' ')}"]


def compare(case, old, new):
    """(files compared, [differences]) where a difference is (run index, argv, diff lines)."""
    files = 0
    diffs = []
    before_o, before_n = {}, {}
    for i, ((argv, _stdin, extra), o, n) in enumerate(zip(all_runs(case), old, new)):
        lines = []
        if o[0] != n[0]:
            lines.append(f"status: old {o[0]}, new {n[0]}")
        lines += short_diff("stdout", o[1], n[1])
        lines += short_diff("stderr", o[2], n[2])
        to, tn = o[3], n[3]
        for name in sorted(set(to) | set(tn)):
            if name not in tn:
                lines.append(f"file {name}: only in old")
            elif name not in to:
                lines.append(f"file {name}: only in new")
            else:
                files += 1
                if to[name] == before_o.get(name) and tn[name] == before_n.get(name):
                    continue  # a difference an earlier run left, reported there
                (ko, mo, do), (kn, mn, dn) = to[name], tn[name]
                if ko != kn or mo != mn:
                    lines.append(f"file {name}: old {ko} {mo:o}, new {kn} {mn:o}")
                lines += short_diff("file " + name, do, dn)
        before_o, before_n = to, tn
        if lines:
            diffs.append((i, argv, extra, lines))
    return files, diffs


def keep_case(keep, case_seed, case, old_dir, new_dir, old, new, diffs):
    dest = os.path.join(keep, f"case-{case_seed}")
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    inputs = os.path.join(dest, "inputs")
    os.makedirs(inputs)
    for d in case["dirs"]:
        os.makedirs(os.path.join(inputs, d), exist_ok=True)
    for name, data in case["files"].items():
        os.makedirs(os.path.dirname(os.path.join(inputs, name)), exist_ok=True)
        with open(os.path.join(inputs, name), "wb") as f:
            f.write(data)
    shutil.copytree(old_dir, os.path.join(dest, "old"), symlinks=True)
    shutil.copytree(new_dir, os.path.join(dest, "new"), symlinks=True)
    with open(os.path.join(dest, "case.txt"), "w", encoding="utf-8", errors="backslashreplace") as f:
        f.write(f"case seed {case_seed}, kind {case['kind']}\n")
        for i, (argv, stdin, extra) in enumerate(all_runs(case)):
            f.write(f"\nrun {i}: {shlex_join(argv)}  stdin={stdin!r} env={extra}\n")
            for side, r in (("old", old[i]), ("new", new[i])):
                f.write(f"  {side}: status {r[0]}\n  {side} stdout: {r[1]!r}\n  {side} stderr: {r[2]!r}\n")
        f.write("\n" + "\n".join(line for d in diffs for line in d[3]) + "\n")


def shlex_join(argv):
    import shlex
    return " ".join(shlex.quote(a) for a in argv)


def work_case(job):
    index, case_seed, old_build, new_build, scratch, keep = job
    try:
        case = gen_case(case_seed)
    except Exception as e:
        raise RuntimeError(f"case {case_seed}: the generator failed: {e!r}") from e
    case_dir = os.path.join(scratch, f"c{index}")
    old_dir, new_dir = os.path.join(case_dir, "old"), os.path.join(case_dir, "new")
    old = run_case(case, old_dir, old_build)
    new = run_case(case, new_dir, new_build)
    files, diffs = compare(case, old, new)
    if diffs and keep:
        keep_case(keep, case_seed, case, old_dir, new_dir, old, new, diffs)
    shutil.rmtree(case_dir, ignore_errors=True)
    report = [(i, shlex_join(argv), extra, lines) for i, argv, extra, lines in diffs]
    statuses = {}
    for (argv, _stdin, _extra), result in zip(all_runs(case), old):
        command = argv[0][1:] + ("" if argv[0] == "@lexvan" or len(argv) < 2 else " " + argv[1])
        key = f"{command} -> {result[0]}"
        statuses[key] = statuses.get(key, 0) + 1
    return {"index": index, "seed": case_seed, "kind": case["kind"], "runs": len(old), "files": files,
            "diffs": report, "statuses": statuses}


def init_worker():
    os.umask(0o022)
    pools()


def case_seeds(seed, count):
    rnd = random.Random(seed)
    return [rnd.getrandbits(48) for _ in range(count)]


def check_build(path):
    missing = [p for p in ("lexvan", "qltab", "qlemu") if not os.access(os.path.join(path, "bin", p), os.X_OK)]
    if missing:
        print(f"differential_run: {path}: no bin/{', bin/'.join(missing)}", file=sys.stderr)
        sys.exit(2)


def show(seeds, build):
    """Each run of the cases on one build, for a look at what a case does."""
    os.umask(0o022)
    scratch = tempfile.mkdtemp(prefix="differential-")
    try:
        for s in seeds:
            case = gen_case(s)
            print(f"case {s} ({case['kind']}): files " + ", ".join(f"{n} ({len(d)} bytes)" for n, d in case["files"].items()))
            for (argv, stdin, extra), (status, out, err, tree) in zip(all_runs(case), run_case(case, os.path.join(scratch, str(s)), build)):
                print(f"  {shlex_join(argv)}  stdin={stdin!r} {extra or ''}-> {status}")
                for name, data in (("out", out), ("err", err)):
                    for line in data.decode("utf-8", "backslashreplace").splitlines()[:6]:
                        print(f"    {name}: {line[:150]}")
            print("  files: " + ", ".join(f"{n} {k} {m:o} {len(d)}" for n, (k, m, d) in sorted(tree.items())))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


def main():
    ap = argparse.ArgumentParser(description="Run two builds on generated texts and tables and compare the bytes.")
    ap.add_argument("--old", required=True, help="the build from before (holds bin/lexvan, bin/qltab, bin/qlemu)")
    ap.add_argument("--new", required=True, help="the build to check")
    ap.add_argument("--count", type=int, default=3000, help="cases (default 3000)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the cases (default 1)")
    ap.add_argument("--case", type=int, action="append", help="run the case of this seed only (repeatable)")
    ap.add_argument("--keep", help="keep the inputs and outputs of differing cases here")
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 4) // 4), help="parallel cases (nproc/4)")
    ap.add_argument("--verbose", action="store_true", help="print the counts of cases of each kind and of each command's statuses")
    ap.add_argument("--show", action="store_true", help="with --case: print every run's results on the old build")
    args = ap.parse_args()
    old_build, new_build = os.path.abspath(args.old), os.path.abspath(args.new)
    check_build(old_build)
    check_build(new_build)
    keep = os.path.abspath(args.keep) if args.keep else None
    if keep:
        os.makedirs(keep, exist_ok=True)
    seeds = args.case if args.case else case_seeds(args.seed, args.count)
    if args.show:
        return show(seeds, old_build)
    started = time.monotonic()
    os.umask(0o022)
    scratch = tempfile.mkdtemp(prefix="differential-")
    totals = {"cases": 0, "runs": 0, "files": 0, "differing runs": 0, "differing cases": 0}
    kinds = {}
    statuses = {}
    differing = []
    try:
        jobs = [(i, s, old_build, new_build, scratch, keep) for i, s in enumerate(seeds)]
        with multiprocessing.Pool(max(1, args.jobs), initializer=init_worker) as pool:
            for result in pool.imap_unordered(work_case, jobs, chunksize=4):
                totals["cases"] += 1
                totals["runs"] += result["runs"]
                totals["files"] += result["files"]
                kinds[result["kind"]] = kinds.get(result["kind"], 0) + 1
                for key, n in result["statuses"].items():
                    statuses[key] = statuses.get(key, 0) + n
                if result["diffs"]:
                    totals["differing cases"] += 1
                    totals["differing runs"] += len(result["diffs"])
                    differing.append(result)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    elapsed = time.monotonic() - started
    differing.sort(key=lambda r: r["index"])
    for result in differing:
        for i, command, extra, lines in result["diffs"]:
            env = " ".join(f"{k}={v}" for k, v in extra.items())
            print(f"case {result['seed']} ({result['kind']}), run {i}: {(env + ' ') if env else ''}{command}")
            for line in lines[:40]:
                print("    " + line)
    print(f"differential_run: cases {totals['cases']}, runs {totals['runs']} on each build, "
          f"files compared {totals['files']}, differing runs {totals['differing runs']} "
          f"in {totals['differing cases']} cases; {elapsed:.1f} s with {args.jobs} jobs (seed {args.seed})")
    if args.verbose:
        print("kinds: " + ", ".join(f"{k} {v}" for k, v in sorted(kinds.items())))
        print("statuses on the old build: " + ", ".join(f"{k} {v}" for k, v in sorted(statuses.items())))
    if keep and differing:
        print(f"differing cases kept in {keep}")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
