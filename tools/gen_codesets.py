#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Generate the emulated resident's code-set tables and their reference dumps.

Regenerate (from the top of the source tree):

    python3 tools/gen_codesets.py --out codesets/codeset_tables.cpp --dumps tests/data/codesets \
        --unicode-out codesets/unicode_tables.cpp

Source: Python's codecs cp950 (code set 0), euc_kr (11) and gb2312 (13).

The internal code (14) extends code page 950: every cp950 character keeps its
two bytes; every GB 2312 character that cp950 lacks, then every KS X 1001
character that both lack, takes the next free code in lead bytes 81h-A0h
with trail bytes 40h-FEh (all 191), in the order of its code in its own set.
The order is append-only: a code set added later takes codes after these.
Where cp950 has two codes for one character (the ten doubled characters),
a character coming from another set takes the code Python's cp950 encoder
gives; cp950 text keeps its bytes (0 -> 14 and 14 -> 0 are the identity).

Tables (see codesets/codeset_tables.h):
  INTERNAL_UNICODE[wide]   internal code -> Unicode (0 = no character)
  TO_INTERNAL[set][euc]    KS X 1001 / GB 2312 code -> internal code
  FROM_INTERNAL[set][wide] internal code -> KS X 1001 / GB 2312 code
  LEAD_SETS[256]           bit mask of the sets for which a byte begins a character
Unicode tables (codesets/unicode_tables.cpp, see codesets/unicode_tables.h):
  UNICODE_OF[set][wide]    code of set 0, 11, 13 -> Unicode (0 = not a character);
                           the internal code uses INTERNAL_UNICODE
  FROM_UNICODE[set][65536] Unicode (BMP) -> code of set 0, 11, 13, 14 (0 = none);
                           a doubled cp950 character gives the cp950 encoder's code
wide index: (lead - 81h) * 191 + (trail - 40h), lead 81h-FEh, trail 40h-FEh
euc index:  (lead - A1h) * 94 + (trail - A1h), both A1h-FEh

Dumps (one line per character, hexadecimal, "----" for no equivalent):
  <code> <internal code> <Unicode> <code set 0> <code set 11> <code set 13>
  big5.txt (cp950), ksx1001.txt, gb2312.txt; oneway.txt lists the doubled
  cp950 codes: <code> <code it comes back as from another set> <Unicode>.
"""

import argparse
import os
import sys

WIDE_LEAD_FIRST, WIDE_LEAD_LAST = 0x81, 0xFE
WIDE_TRAIL_FIRST, WIDE_TRAIL_LAST = 0x40, 0xFE
WIDE_TRAILS = WIDE_TRAIL_LAST - WIDE_TRAIL_FIRST + 1  # 191
WIDE_CELLS = (WIDE_LEAD_LAST - WIDE_LEAD_FIRST + 1) * WIDE_TRAILS
EUC_FIRST, EUC_LAST = 0xA1, 0xFE
EUC_SPAN = EUC_LAST - EUC_FIRST + 1  # 94
EUC_CELLS = EUC_SPAN * EUC_SPAN
EXT_LEAD_FIRST, EXT_LEAD_LAST = 0x81, 0xA0

SET_BIG5, SET_KOREAN, SET_GB, SET_INTERNAL = 0, 11, 13, 14


def wide_index(code):
    return ((code >> 8) - WIDE_LEAD_FIRST) * WIDE_TRAILS + ((code & 0xFF) - WIDE_TRAIL_FIRST)


def euc_index(code):
    return ((code >> 8) - EUC_FIRST) * EUC_SPAN + ((code & 0xFF) - EUC_FIRST)


def decode_all(encoding, leads, trails):
    """Every double-byte code of the codec: code -> character."""
    chars = {}
    for lead in leads:
        for trail in trails:
            try:
                text = bytes([lead, trail]).decode(encoding)
            except UnicodeDecodeError:
                continue
            if len(text) == 1:
                chars[(lead << 8) | trail] = text
    return chars


def build():
    big5 = decode_all("cp950", range(0x81, 0xFF), range(0x40, 0xFF))
    gb = decode_all("gb2312", range(EUC_FIRST, EUC_LAST + 1), range(EUC_FIRST, EUC_LAST + 1))
    ks = decode_all("euc_kr", range(EUC_FIRST, EUC_LAST + 1), range(EUC_FIRST, EUC_LAST + 1))
    assert len(big5) == 13752, len(big5)
    assert len(ks) == 8225, len(ks)
    assert len(gb) == 7445, len(gb)
    assert all(code >> 8 >= 0xA1 for code in big5), "cp950 uses no lead byte below A1h"
    assert all(ord(c) <= 0xFFFF for c in list(big5.values()) + list(gb.values()) + list(ks.values()))
    assert len(set(gb.values())) == len(gb) and len(set(ks.values())) == len(ks)

    big5_chars = set(big5.values())
    gb_chars = set(gb.values())
    doubled = len(big5) - len(big5_chars)
    assert doubled == 10, doubled

    # Internal code: cp950 as it is, then the extension.
    internal = dict(big5)  # internal code -> character
    ext_codes = [(lead << 8) | trail
                 for lead in range(EXT_LEAD_FIRST, EXT_LEAD_LAST + 1)
                 for trail in range(WIDE_TRAIL_FIRST, WIDE_TRAIL_LAST + 1)]
    assert len(ext_codes) == 6112
    from_gb = [code for code in sorted(gb) if gb[code] not in big5_chars]
    from_ks = [code for code in sorted(ks) if ks[code] not in big5_chars and ks[code] not in gb_chars]
    assert len(from_gb) == 2555, len(from_gb)
    assert len(from_ks) == 3254, len(from_ks)
    char_to_internal = {}
    for code, ch in big5.items():
        char_to_internal[ch] = int.from_bytes(ch.encode("cp950"), "big")
    next_code = iter(ext_codes)
    for code in from_gb:
        char_to_internal[gb[code]] = next(next_code)
    for code in from_ks:
        char_to_internal[ks[code]] = next(next_code)
    used = len(from_gb) + len(from_ks)
    assert used == 5809, used
    for ch, code in char_to_internal.items():
        if code >> 8 <= EXT_LEAD_LAST:
            internal[code] = ch
    assert len(internal) == 13752 + 5809

    # Every cp950 encoding decodes back to its character.
    for ch, code in char_to_internal.items():
        assert internal[code] == ch

    sets = {SET_KOREAN: ks, SET_GB: gb}
    reverse = {n: {ch: code for code, ch in table.items()} for n, table in sets.items()}
    return big5, sets, reverse, internal, char_to_internal


def c_array(name, ctype, values, per_line=12):
    lines = ["const %s %s = {" % (ctype, name)]
    for start in range(0, len(values), per_line):
        chunk = values[start:start + per_line]
        lines.append("    " + ", ".join("0x%04X" % v for v in chunk) + ",")
    lines.append("};")
    return "\n".join(lines)


def write_tables(path, big5, sets, reverse, internal, char_to_internal):
    internal_unicode = [0] * WIDE_CELLS
    for code, ch in internal.items():
        internal_unicode[wide_index(code)] = ord(ch)
    to_internal = {n: [0] * EUC_CELLS for n in sets}
    from_internal = {n: [0] * WIDE_CELLS for n in sets}
    for n, table in sets.items():
        for code, ch in table.items():
            to_internal[n][euc_index(code)] = char_to_internal[ch]
        for icode, ch in internal.items():
            if ch in reverse[n]:
                from_internal[n][wide_index(icode)] = reverse[n][ch]
    lead_sets = [0] * 256
    for bit, codes in ((1, big5), (2, sets[SET_KOREAN]), (4, sets[SET_GB]), (8, internal)):
        for code in codes:
            lead_sets[code >> 8] |= bit

    out = []
    out.append("// SPDX-License-Identifier: Apache-2.0")
    out.append("// Generated by tools/gen_codesets.py from Python's codecs cp950, euc_kr and gb2312; do not edit.")
    out.append("// Regenerate: python3 tools/gen_codesets.py --out codesets/codeset_tables.cpp --dumps tests/data/codesets")
    out.append('#include "codesets/codeset_tables.h"')
    out.append("")
    out.append("namespace codesets::tables {")
    out.append("")
    out.append("static_assert(WIDE_CELLS == %d && EUC_CELLS == %d);" % (WIDE_CELLS, EUC_CELLS))
    out.append("")
    out.append("// Internal code -> Unicode; 0 = no character.")
    out.append(c_array("INTERNAL_UNICODE[WIDE_CELLS]", "uint16_t", internal_unicode))
    out.append("")
    def two_rows(comment, declaration, tables):
        # One array per EUC code set: KS X 1001 in row 0, GB 2312 in row 1.
        out.append(comment)
        out.append("const uint16_t %s = {" % declaration)
        for n in (SET_KOREAN, SET_GB):
            out.append("  {")
            out.extend(c_array("X", "uint16_t", tables[n]).split("\n")[1:-1])
            out.append("  },")
        out.append("};")

    two_rows("// KS X 1001 (row 0) and GB 2312 (row 1) -> internal code; 0 = no character.",
             "TO_INTERNAL[2][EUC_CELLS]", to_internal)
    out.append("")
    two_rows("// Internal code -> KS X 1001 (row 0) and GB 2312 (row 1); 0 = no equivalent.",
             "FROM_INTERNAL[2][WIDE_CELLS]", from_internal)
    out.append("")
    out.append("// Bit 0: cp950, 1: KS X 1001, 2: GB 2312, 3: internal code begins a character with this byte.")
    def hex_rows(declaration, values, digits, per_line):
        lines = [declaration + " = {"]
        for start in range(0, len(values), per_line):
            lines.append("    " + ", ".join("0x%0*X" % (digits, v) for v in values[start:start + per_line]) + ",")
        lines.append("};")
        out.append("\n".join(lines))

    hex_rows("const uint8_t LEAD_SETS[256]", lead_sets, 2, 16)
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append("// Bit (code & 63) of word (code >> 6): the code is a character of the internal code.")
    bits = [0] * (0x10000 // 64)
    for code in internal:
        bits[code >> 6] |= 1 << (code & 63)
    hex_rows("constexpr uint64_t INTERNAL_BITS[1024]", bits, 16, 4)
    out.append("")
    out.append("// No code below 8000h is a character: a code whose first byte is a single")
    out.append("// byte is never valid, which the conversions rely on.")
    out.append("constexpr bool NoCharacterBelow8000() {")
    out.append("    for (uint32_t word = 0; word < 0x8000 >> 6; ++word) {")
    out.append("        if (INTERNAL_BITS[word] != 0) {")
    out.append("            return false;")
    out.append("        }")
    out.append("    }")
    out.append("    return true;")
    out.append("}")
    out.append("static_assert(NoCharacterBelow8000());")
    out.append("")
    out.append("constexpr std::array<uint8_t, 0x10000> MakeValidity() {")
    out.append("    std::array<uint8_t, 0x10000> valid{};")
    out.append("    for (uint32_t code = 0; code < 0x10000; ++code) {")
    out.append("        if (((INTERNAL_BITS[code >> 6] >> (code & 63)) & 1) != 0) {")
    out.append("            valid[code] = static_cast<uint8_t>(VALID_INTERNAL | (code >= 0xA100 ? VALID_BIG5 : 0));")
    out.append("        }")
    out.append("    }")
    out.append("    return valid;")
    out.append("}")
    out.append("")
    out.append("} // namespace")
    out.append("")
    out.append("// Flags by code (made by the compiler, read-only data).")
    out.append("constinit const std::array<uint8_t, 0x10000> VALIDITY = MakeValidity();")
    out.append("")
    out.append("} // namespace codesets::tables")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(out) + "\n")


def c_array_sparse(values, per_line=16):
    """Rows of an initializer, zeros written short to keep the file small."""
    lines = []
    for start in range(0, len(values), per_line):
        chunk = values[start:start + per_line]
        lines.append("    " + ",".join("0x%04X" % v if v else "0" for v in chunk) + ",")
    return lines


def write_unicode_tables(path, big5, sets, reverse, internal, char_to_internal):
    unicode_of = {SET_BIG5: [0] * WIDE_CELLS, SET_KOREAN: [0] * WIDE_CELLS, SET_GB: [0] * WIDE_CELLS}
    for code, ch in big5.items():
        unicode_of[SET_BIG5][wide_index(code)] = ord(ch)
    for n, table in sets.items():
        for code, ch in table.items():
            unicode_of[n][wide_index(code)] = ord(ch)
    from_unicode = {n: [0] * 0x10000 for n in (SET_BIG5, SET_KOREAN, SET_GB, SET_INTERNAL)}
    for ch, code in char_to_internal.items():
        from_unicode[SET_INTERNAL][ord(ch)] = code
        if code >> 8 > EXT_LEAD_LAST:
            from_unicode[SET_BIG5][ord(ch)] = code
    for n in sets:
        for ch, code in reverse[n].items():
            from_unicode[n][ord(ch)] = code
    # Every code that the Unicode table gives back decodes to its character.
    for n, table in from_unicode.items():
        for u, code in enumerate(table):
            if code:
                decoded = internal[code] if n == SET_INTERNAL else (big5 if n == SET_BIG5 else sets[n])[code]
                assert ord(decoded) == u

    out = []
    out.append("// SPDX-License-Identifier: Apache-2.0")
    out.append("// Generated by tools/gen_codesets.py from Python's codecs cp950, euc_kr and gb2312; do not edit.")
    out.append("// Regenerate: python3 tools/gen_codesets.py --out codesets/codeset_tables.cpp --dumps tests/data/codesets "
               "--unicode-out codesets/unicode_tables.cpp")
    out.append('#include "codesets/unicode_tables.h"')
    out.append("")
    out.append("namespace codesets::tables {")
    out.append("")
    out.append("// Code (wide index) of cp950 (row 0), KS X 1001 (row 1), GB 2312 (row 2) -> Unicode; 0 = no character.")
    out.append("const uint16_t UNICODE_OF[3][WIDE_CELLS] = {")
    for n in (SET_BIG5, SET_KOREAN, SET_GB):
        out.append("  {")
        out.extend(c_array_sparse(unicode_of[n]))
        out.append("  },")
    out.append("};")
    out.append("")
    out.append("// Unicode (BMP) -> cp950 (row 0), KS X 1001 (1), GB 2312 (2), internal code (3); 0 = none.")
    out.append("const uint16_t FROM_UNICODE[4][BMP_CELLS] = {")
    for n in (SET_BIG5, SET_KOREAN, SET_GB, SET_INTERNAL):
        out.append("  {")
        out.extend(c_array_sparse(from_unicode[n]))
        out.append("  },")
    out.append("};")
    out.append("")
    out.append("} // namespace codesets::tables")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(out) + "\n")


def write_dumps(directory, big5, sets, reverse, internal, char_to_internal):
    os.makedirs(directory, exist_ok=True)
    big5_reverse = {ch: int.from_bytes(ch.encode("cp950"), "big") for ch in big5.values()}

    def code_in(n, ch):
        if n == SET_BIG5:
            code = big5_reverse.get(ch)
        else:
            code = reverse[n].get(ch)
        return "----" if code is None else "%04X" % code

    def line(code, icode, ch):
        return "%04X %04X %04X %s %s %s\n" % (code, icode, ord(ch), code_in(SET_BIG5, ch),
                                                code_in(SET_KOREAN, ch), code_in(SET_GB, ch))

    header = ("# code internal unicode set0 set11 set13 (hex; ---- = no equivalent); "
              "generated by tools/gen_codesets.py\n")
    with open(os.path.join(directory, "big5.txt"), "w", encoding="ascii", newline="\n") as f:
        f.write(header)
        for code in sorted(big5):
            # cp950 text keeps its bytes in the internal code.
            f.write(line(code, code, big5[code]))
    for n, name in ((SET_KOREAN, "ksx1001.txt"), (SET_GB, "gb2312.txt")):
        with open(os.path.join(directory, name), "w", encoding="ascii", newline="\n") as f:
            f.write(header)
            for code in sorted(sets[n]):
                ch = sets[n][code]
                f.write(line(code, char_to_internal[ch], ch))
    with open(os.path.join(directory, "oneway.txt"), "w", encoding="ascii", newline="\n") as f:
        f.write("# doubled cp950 code, the code the character comes back as from another set, unicode; "
                "generated by tools/gen_codesets.py\n")
        for code in sorted(big5):
            back = big5_reverse[big5[code]]
            if back != code:
                f.write("%04X %04X %04X\n" % (code, back, ord(big5[code])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", required=True, help="the generated C++ file")
    parser.add_argument("--dumps", required=True, help="directory of the reference dumps")
    parser.add_argument("--unicode-out", help="the generated C++ file of the Unicode tables")
    args = parser.parse_args()
    data = build()
    write_tables(args.out, *data)
    if args.unicode_out:
        write_unicode_tables(args.unicode_out, *data)
    write_dumps(args.dumps, *data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
