// SPDX-License-Identifier: Apache-2.0
// Tables as qltab's commands read and make them (table/table.h), with the
// problems they meet named in the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qltab/report.h"
#include "qltab/text_io.h"
#include "table/table.h"

namespace qltab {

// A table file's bytes checked and viewed where they lie (the bytes must
// outlive the view), or loaded; nothing (named) when they are not a table,
// or one whose header or records are at fault.
std::optional<table::TableView> OpenTable(const std::string& name, std::string_view bytes, Report& report);
std::optional<table::Table> LoadTable(const std::string& name, std::string_view bytes, Report& report);

inline uint16_t LineKey(const TextLine& line) {
    return static_cast<uint16_t>(line.key[0] << 8 | line.key[1]);
}

// A new table of a text: lexvan's placement, or where that overflows, a
// merge's (said in a note). Nothing when a line cannot be stored, named at
// it, with "; nothing written" when `writing`.
std::optional<table::Table> BuildTable(const std::string& name, const ParsedText& text, bool writing, Report& report);
// A text's lines merged into a table by lexvan's rules; false (named at the
// line, nothing written) when one cannot be stored.
bool MergeText(table::Table& table, const std::string& name, const ParsedText& text, Report& report);

// What lexvan's legacy export in code_set leaves out of a table: records
// (type 0: one with a character the code set lacks; type 1: one whose key it
// lacks) and phrases (type 1: one with such a character), with the first
// keys and characters so found.
struct Unshowable {
    std::size_t records = 0;
    std::size_t phrases = 0;
    std::vector<std::pair<uint16_t, uint16_t>> first; // key, character (at most FIRST)
    static constexpr std::size_t FIRST = 10;
};
Unshowable FindUnshowable(const table::Records& records, table::TableType type, int code_set);
// "2 records that GB 2312, the table's code set, cannot show: lexvan's
// export will leave them out: 们 (U+4EEC), key 一 (U+4E00); key 鮟 (U+9B9F)".
std::string UnshowableText(const Unshowable& u, table::TableType type, int code_set);

} // namespace qltab
