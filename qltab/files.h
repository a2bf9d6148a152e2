// SPDX-License-Identifier: Apache-2.0
// Small helpers that qltab's commands (qltab.cpp, queries.cpp) share.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qltab/text_io.h"
#include "qltab/tr.h"
#include "table/table.h"

namespace qltab {

// Bytes that begin as a table file does.
inline bool IsTableBytes(std::string_view bytes) {
    return bytes.size() >= table::TableMagic.size() &&
           std::memcmp(bytes.data(), table::TableMagic.data(), table::TableMagic.size()) == 0;
}

inline std::span<const uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// What is wrong with the header of bytes that begin as a table does; nullptr
// when it is whole and names a table type.
inline const char* TableHeaderProblem(std::string_view bytes) {
    if (bytes.size() < table::TABLE_HEADER_SIZE || static_cast<uint8_t>(bytes[4]) > table::TYPE_ARRAY) {
        return Tr("a table whose header is cut short or names no table type");
    }
    return nullptr;
}

// Why a table's records did not load (e is not None).
inline const char* LoadErrorText(table::Error e) {
    return e == table::Error::TableFormat  ? Tr("the table's records are malformed or cut short")
           : e == table::Error::FileTooBig ? Tr("the table holds more than three blocks of records")
                                           : Tr(table::ErrorName(e));
}

// "FILE", "FILE:LINE" or "FILE:LINE:COLUMN" for a problem's place.
inline std::string PlaceOf(const std::string& file, const Problem& p) {
    std::string place = file;
    if (p.line > 0) place += ":" + std::to_string(p.line);
    if (p.line > 0 && p.column > 0) place += ":" + std::to_string(p.column);
    return place;
}

// The text's lines stored into the engine; `left_out(line)` for each that
// the table cannot hold. The line and error that stopped it, if one did.
struct StoreStop {
    const TextLine* line = nullptr;
    table::Error error = table::Error::None;
};
template <class LeftOut>
StoreStop StoreLines(table::Engine& engine, const ParsedText& text, LeftOut&& left_out) {
    for (const TextLine& line : text.lines) {
        const std::vector<uint8_t> body = EngineText(line, text.table_type);
        if (engine.ParseLine(line.key.data(), body.data()) == 0) {
            left_out(line);
            continue;
        }
        const table::Error e = engine.StoreLine();
        if (e != table::Error::None) return {&line, e};
    }
    return {};
}

inline uint16_t LineKey(const TextLine& line) {
    return static_cast<uint16_t>(line.key[0] << 8 | line.key[1]);
}

} // namespace qltab
