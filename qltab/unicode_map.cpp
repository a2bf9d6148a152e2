// SPDX-License-Identifier: Apache-2.0
#include "qltab/unicode_map.h"

#include <cstdio>

#include "codesets/codesets.h"
#include "codesets/unicode.h"

namespace qltab {

namespace cs = codesets;

// Converts single characters between the internal code, Unicode and the legacy code sets by
// lookup, and spells them as UTF-8 or hexadecimal. The Unicode lookups return 0 for a character
// without a counterpart, so a caller tests for 0 before using the result.
char32_t InternalToUnicode(uint16_t code) {
    static const uint16_t* const table = cs::ToUnicodeTable(cs::CODE_SET_INTERNAL);
    const std::size_t i = cs::WideIndex(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF));
    return i == cs::NOT_WIDE ? 0 : table[i];
}

uint16_t InternalFromUnicode(char32_t c) {
    static const uint16_t* const table = cs::FromUnicodeTable(cs::CODE_SET_INTERNAL);
    // ASCII gives 0 as well, and the upper bound keeps the index within 16 bits.
    return c < 0x80 || c > 0xFFFF ? 0 : table[c];
}

uint16_t LegacyToInternal(uint8_t code_set, uint16_t code) {
    return cs::ConvertCode(code_set, cs::CODE_SET_INTERNAL, code);
}

uint16_t InternalToLegacy(uint8_t code_set, uint16_t code) {
    return cs::ConvertCode(cs::CODE_SET_INTERNAL, code_set, code);
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // The three bytes carry 4, 6 and 6 bits: U+4E2D becomes E4 B8 AD.
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string HexCode(uint16_t code) {
    // Four digits are the most a 16-bit code needs, so "0x004E" and its NUL take seven bytes.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(code));
    return buffer;
}

} // namespace qltab
