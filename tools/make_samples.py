#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Make the sample tables and the Big5 texts they come from.

Regenerate (from the top of the source tree):

    python3 tools/make_samples.py samples

Writes, for an association-characters table and an association-phrases
table, the Big5 text (what `lexvan` reads, and what it writes when it exports
the table) and the table file itself (what `lexvan` builds from the text):

    assoc_chars.txt    assoc_chars.tab     /IC0 /TF0
    assoc_phrases.txt  assoc_phrases.tab   /IC0 /TF1

Tables hold their characters in the resident's internal code, which keeps
every Big5 character (code page 950) at its own two bytes, so the records are
the text's Big5 bytes with bit 7 of the key's first byte (and, for phrases,
of each phrase's first byte) cleared. Texts have CR LF line ends and end with
a line break and 1Ah, the layout of an export.
"""

import os
import sys

# Key, then the characters offered after it.
CHARACTERS = [
    ("中", "文國心華間央"),
    ("大", "學家小人陸海"),
    ("電", "腦話視子影燈"),
    ("天", "氣下空然地才"),
    ("學", "生校習者問期"),
    ("人", "民們口生類物"),
]

# Key, then the phrases offered after it.
PHRASES = [
    ("中", ["華民國", "文字", "央", "秋節"]),
    ("電", ["腦", "話", "視機", "子郵件"]),
    ("天", ["氣預報", "下", "然"]),
    ("學", ["生", "校", "習中文"]),
]

CODE_SET = 0  # Big5
LINE_DATA_MAX = 60


def big5(text):
    return text.encode("cp950")


def header(table_type):
    return b"QL\x10\x00" + bytes([table_type, CODE_SET]) + bytes(10)


def record(key, data):
    k = big5(key)
    return bytes([k[0] & 0x7F, k[1]]) + len(data).to_bytes(2, "little") + data


def mark(phrase):
    p = bytearray(big5(phrase))
    p[0] &= 0x7F
    return bytes(p)


def characters():
    table = header(0)
    text = b"/IC%d /TF0" % CODE_SET
    for key, chars in CHARACTERS:
        data = big5(chars)
        assert len(data) <= LINE_DATA_MAX
        table += record(key, data)
        text += b"\r\n" + big5(key) + b" " + data
    return table + b"\x00\x00", text + b"\r\n\x1a"


def phrases():
    table = header(1)
    text = b"/IC%d /TF1" % CODE_SET
    for key, items in PHRASES:
        table += record(key, b"".join(mark(p) for p in items))
        column = LINE_DATA_MAX + 1
        for p in items:
            data = big5(p)
            if column + len(data) > LINE_DATA_MAX:
                text += b"\r\n" + big5(key)
                column = 0
            text += b" " + data
            column += len(data) + 1
    return table + b"\x00\x00", text + b"\r\n\x1a"


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "samples"
    os.makedirs(out, exist_ok=True)
    for name, (table, text) in (("assoc_chars", characters()), ("assoc_phrases", phrases())):
        with open(os.path.join(out, name + ".tab"), "wb") as f:
            f.write(table)
        with open(os.path.join(out, name + ".txt"), "wb") as f:
            f.write(text)


if __name__ == "__main__":
    main()
