// SPDX-License-Identifier: Apache-2.0
// The generated Unicode tables (unicode_tables.cpp, made by
// tools/gen_codesets.py), apart from codeset_tables.cpp so that programs that
// never convert to or from Unicode do not carry them. One array access each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codesets/codeset_tables.h"

namespace codesets::tables {

inline constexpr std::size_t BMP_CELLS = 0x10000;

// Rows of UNICODE_OF and FROM_UNICODE.
inline constexpr std::size_t UNI_BIG5 = 0;
inline constexpr std::size_t UNI_KOREAN = 1;
inline constexpr std::size_t UNI_GB = 2;
inline constexpr std::size_t UNI_INTERNAL = 3; // FROM_UNICODE only

// Wide index of a code of cp950, KS X 1001 or GB 2312 -> Unicode; 0 = none.
extern const uint16_t UNICODE_OF[3][WIDE_CELLS];
// Unicode (BMP) -> code; 0 = none.
extern const uint16_t FROM_UNICODE[4][BMP_CELLS];

} // namespace codesets::tables
