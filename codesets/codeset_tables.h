// SPDX-License-Identifier: Apache-2.0
// The generated code-set tables (codeset_tables.cpp, made by
// tools/gen_codesets.py). Every lookup is one array access.
//
// Wide index: (lead - 81h) * 191 + (trail - 40h), lead 81h-FEh, trail 40h-FEh;
// it covers code page 950 (leads A1h-F9h) and the internal code's extension
// (leads 81h-A0h). EUC index: (lead - A1h) * 94 + (trail - A1h), both A1h-FEh.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace codesets::tables {

inline constexpr std::size_t WIDE_TRAILS = 191;
inline constexpr std::size_t WIDE_CELLS = 126 * WIDE_TRAILS;
inline constexpr std::size_t EUC_SPAN = 94;
inline constexpr std::size_t EUC_CELLS = EUC_SPAN * EUC_SPAN;

inline constexpr std::size_t ROW_KOREAN = 0; // KS X 1001, code set 11
inline constexpr std::size_t ROW_GB = 1;     // GB 2312, code set 13

inline constexpr uint8_t LEAD_BIG5 = 1;
inline constexpr uint8_t LEAD_KOREAN = 2;
inline constexpr uint8_t LEAD_GB = 4;
inline constexpr uint8_t LEAD_INTERNAL = 8;

extern const uint16_t INTERNAL_UNICODE[WIDE_CELLS];
extern const uint16_t TO_INTERNAL[2][EUC_CELLS];
extern const uint16_t FROM_INTERNAL[2][WIDE_CELLS];
extern const uint8_t LEAD_SETS[256];
// Flags by code (first << 8 | second): a character of the internal code, and
// of code page 950 (first byte A1h and up).
inline constexpr uint8_t VALID_INTERNAL = 0x01;
inline constexpr uint8_t VALID_BIG5 = 0x02;
extern const std::array<uint8_t, 0x10000> VALIDITY;

} // namespace codesets::tables
