// The code-set tables: code set 0 (code page 950),
// 11 (KS X 1001, EUC), 13 (GB 2312, EUC) and the internal code 14, which
// extends code page 950 (see codesets.cpp for the rules).
//
// Contract of every conversion: a double-byte character (first byte with bit
// 7 set) of one code set maps to one of the other, or to nothing (0).
#pragma once

#include <cstdint>

namespace platform::codesets {

inline constexpr uint8_t CODE_SET_BIG5 = 0;
inline constexpr uint8_t CODE_SET_KOREAN = 11;
inline constexpr uint8_t CODE_SET_GB = 13;
inline constexpr uint8_t CODE_SET_INTERNAL = 14;

// Has tables for this code set (0, 11, 13, 14).
bool HasTables(uint8_t code_set);

// Character (first << 8 | second) of one code set to the other; 0 when it
// has no equivalent or is not a character of `from`.
uint16_t ConvertCode(uint8_t from, uint8_t to, uint16_t code);

// The Unicode scalar of a character of a code set (0, 11, 13, 14); 0 when it
// is none. Used by the terminal renderer.
char32_t ToUnicode(uint8_t code_set, uint16_t code);

// A single byte is the first byte of a double-byte character of the code set.
bool IsLeadByte(uint8_t code_set, uint8_t byte);

} // namespace platform::codesets
