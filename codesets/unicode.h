// SPDX-License-Identifier: Apache-2.0
// Unicode (BMP) to and from the code sets 0 (code page 950), 11 (KS X 1001,
// EUC), 13 (GB 2312, EUC) and 14 (the internal code). Every lookup is one
// access to a generated table (unicode_tables.h); ToUnicode is in codesets.h.
//
// Code page 950 has two codes for ten characters (十 at A2CC and A451, and
// nine box-drawing forms): FromUnicode gives the one Python's cp950 encoder
// gives, so the other (A2CC, A2CE, F9E9-F9EB, F9F9-F9FD) cannot survive a
// trip through Unicode: RoundTrips says so, in sets 0 and 14.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codesets/codesets.h"
#include "codesets/unicode_tables.h"

namespace codesets {

// The code of character `c` in the code set; 0 when the set lacks it, for
// ASCII (a single byte, not a code), above U+FFFF and for a set without tables.
uint16_t FromUnicode(uint8_t code_set, char32_t c);

// `code` is a character of the set and FromUnicode gives it back for its
// character. False for the doubled cp950 codes and for non-characters.
bool RoundTrips(uint8_t code_set, uint16_t code);

// The direct tables, for loops that look up many characters of one set.
// FromUnicodeTable: 65536 entries indexed by the character, 0 = none.
// ToUnicodeTable: WIDE_CELLS entries indexed by WideIndex, 0 = not a
// character. Both nullptr for a set without tables.
const uint16_t* FromUnicodeTable(uint8_t code_set);
const uint16_t* ToUnicodeTable(uint8_t code_set);

// Index of a two-byte code in ToUnicodeTable: lead 81h-FEh, trail 40h-FEh;
// NOT_WIDE otherwise.
inline constexpr std::size_t NOT_WIDE = static_cast<std::size_t>(-1);
inline constexpr std::size_t WideIndex(uint8_t lead, uint8_t trail) {
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE) {
        return NOT_WIDE;
    }
    return static_cast<std::size_t>(lead - 0x81) * tables::WIDE_TRAILS + (trail - 0x40);
}

} // namespace codesets
