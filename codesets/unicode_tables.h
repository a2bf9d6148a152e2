// The generated Unicode tables (unicode_tables.cpp, made by
// tools/gen_codesets.py), apart from codeset_tables.cpp so that programs that
// never convert to or from Unicode do not carry them. One array access each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codesets/codeset_tables.h"

namespace platform::codesets::tables {

inline constexpr std::size_t kBmpCells = 0x10000;

// Rows of kUnicodeOf and kFromUnicode.
inline constexpr std::size_t kUniBig5 = 0;
inline constexpr std::size_t kUniKorean = 1;
inline constexpr std::size_t kUniGb = 2;
inline constexpr std::size_t kUniInternal = 3; // kFromUnicode only

// Wide index of a code of cp950, KS X 1001 or GB 2312 -> Unicode; 0 = none.
extern const uint16_t kUnicodeOf[3][kWideCells];
// Unicode (BMP) -> code; 0 = none.
extern const uint16_t kFromUnicode[4][kBmpCells];

} // namespace platform::codesets::tables
