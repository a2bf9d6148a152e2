// SPDX-License-Identifier: Apache-2.0
// Lookups in the generated Unicode tables.
#include "codesets/unicode.h"

namespace codesets {

using namespace tables;

const uint16_t* FromUnicodeTable(uint8_t code_set) {
    switch (code_set) {
    case CODE_SET_BIG5: return FROM_UNICODE[UNI_BIG5];
    case CODE_SET_KOREAN: return FROM_UNICODE[UNI_KOREAN];
    case CODE_SET_GB: return FROM_UNICODE[UNI_GB];
    case CODE_SET_INTERNAL: return FROM_UNICODE[UNI_INTERNAL];
    default: return nullptr;
    }
}

const uint16_t* ToUnicodeTable(uint8_t code_set) {
    switch (code_set) {
    case CODE_SET_BIG5: return UNICODE_OF[UNI_BIG5];
    case CODE_SET_KOREAN: return UNICODE_OF[UNI_KOREAN];
    case CODE_SET_GB: return UNICODE_OF[UNI_GB];
    // UNICODE_OF has only three rows, so UNI_INTERNAL (3) would index past its end; this table
    // shares the same wide index.
    case CODE_SET_INTERNAL: return INTERNAL_UNICODE;
    default: return nullptr;
    }
}

uint16_t FromUnicode(uint8_t code_set, char32_t c) {
    const uint16_t* table = FromUnicodeTable(code_set);
    // The bound keeps characters above FFFFh from reading past the 65536 entries.
    return table == nullptr || c >= BMP_CELLS ? 0 : table[c];
}

bool RoundTrips(uint8_t code_set, uint16_t code) {
    const uint16_t* to = ToUnicodeTable(code_set);
    // For A2CCh: 33 * 191 + 140 = 6443.
    const std::size_t i = WideIndex(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
    // Both guards must come before to[i], since NOT_WIDE is the largest size_t.
    if (to == nullptr || i == NOT_WIDE || to[i] == 0) {
        return false;
    }
    // Not null here: both switches accept the same four sets.
    return FromUnicodeTable(code_set)[to[i]] == code;
}

} // namespace codesets
