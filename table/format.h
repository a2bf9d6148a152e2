// SPDX-License-Identifier: Apache-2.0
// The table file's constants, its table types and the errors of the table
// library (table/table.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace table {

inline constexpr uint32_t STORE_BLOCK_SIZE = 61440;
inline constexpr uint32_t BLOCK_FILL_LIMIT = 59392; // 0xE800: a block takes no new key beyond
inline constexpr int16_t MAX_STORE_BLOCKS = 3;
inline constexpr uint8_t CODE_SET_NATIVE = 15; // no text code set recorded
inline constexpr std::array<uint8_t, 4> TableMagic{'Q', 'L', 0x10, 0x00};
inline constexpr std::size_t TABLE_HEADER_SIZE = 16;
// Bytes of one text line's entries in the internal code (126 characters).
inline constexpr uint32_t MAX_LINE_DATA = 252;

enum class TableType : uint8_t { Characters = 0, Phrases = 1, Array = 2 };

enum class Error : uint8_t {
    None = 0,
    TableFormat,    // a table file's records are malformed or cut short
    FileTooBig,     // the records need more than three blocks
    OutOfMemory,    // memory could not be had
    SourceFormat,   // a text's header line lacks its marks
    NotATable,      // the bytes do not begin with the table magic
    HeaderCutShort, // a table file that ends inside its header
    UnknownType,    // a header whose table type is not 0, 1 or 2
    TypeMismatch,   // a text of another type than the table's
};
const char* ErrorName(Error e); // a short English name

} // namespace table
