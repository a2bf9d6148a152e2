// SPDX-License-Identifier: Apache-2.0
// Small helpers that qltab's commands (qltab.cpp, queries.cpp) share.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "qltab/text_io.h"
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

// "FILE", "FILE:LINE" or "FILE:LINE:COLUMN" for a problem's place.
inline std::string PlaceOf(const std::string& file, const Problem& p) {
    std::string place = file;
    if (p.line > 0) place += ":" + std::to_string(p.line);
    if (p.line > 0 && p.column > 0) place += ":" + std::to_string(p.column);
    return place;
}

} // namespace qltab
