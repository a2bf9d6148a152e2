// SPDX-License-Identifier: Apache-2.0
// Characters of the internal code and of the legacy code sets as Unicode
// scalars and back, straight from the code-set tables.
#pragma once

#include <cstdint>
#include <string>

namespace qltab {

// The Unicode scalar of an internal code; 0 when it has none.
char32_t InternalToUnicode(uint16_t code);
// The internal code of a Unicode scalar; 0 when it has none. Of two codes
// that share one scalar, the one code page 950's encoder gives.
uint16_t InternalFromUnicode(char32_t c);

// Between a legacy code set (0, 11, 13) and the internal code; 0: none.
uint16_t LegacyToInternal(uint8_t code_set, uint16_t code);
uint16_t InternalToLegacy(uint8_t code_set, uint16_t code);

// c as UTF-8, appended to out.
void AppendUtf8(std::string& out, char32_t c);
// "0xA440".
std::string HexCode(uint16_t code);

} // namespace qltab
