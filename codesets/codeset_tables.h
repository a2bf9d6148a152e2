// The generated code-set tables (codeset_tables.cpp, made by
// tools/gen_codesets.py). Every lookup is one array access.
//
// Wide index: (lead - 81h) * 191 + (trail - 40h), lead 81h-FEh, trail 40h-FEh;
// it covers code page 950 (leads A1h-F9h) and the internal code's extension
// (leads 81h-A0h). EUC index: (lead - A1h) * 94 + (trail - A1h), both A1h-FEh.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::codesets::tables {

inline constexpr std::size_t kWideTrails = 191;
inline constexpr std::size_t kWideCells = 126 * kWideTrails;
inline constexpr std::size_t kEucSpan = 94;
inline constexpr std::size_t kEucCells = kEucSpan * kEucSpan;

inline constexpr std::size_t kRowKorean = 0; // KS X 1001, code set 11
inline constexpr std::size_t kRowGb = 1;     // GB 2312, code set 13

inline constexpr uint8_t kLeadBig5 = 1;
inline constexpr uint8_t kLeadKorean = 2;
inline constexpr uint8_t kLeadGb = 4;
inline constexpr uint8_t kLeadInternal = 8;

extern const uint16_t kInternalUnicode[kWideCells];
extern const uint16_t kToInternal[2][kEucCells];
extern const uint16_t kFromInternal[2][kWideCells];
extern const uint8_t kLeadSets[256];

} // namespace platform::codesets::tables
