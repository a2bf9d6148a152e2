// SPDX-License-Identifier: Apache-2.0
// What the queries (check, info, diff, lookup) share: tables and texts
// read as tables, records' entries, and the names of table types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qltab/report.h"
#include "qltab/text_io.h"
#include "table/table.h"

namespace qltab {

using Entry = std::vector<uint16_t>; // internal codes

// An array table's entry: ARRAY_ENTRY (no character's code), then the
// record's data bytes, one each.
inline constexpr uint16_t ARRAY_ENTRY = 0;

// The entries of a record in order: characters (type 0), phrases (type 1),
// the record's data (array tables: none when it is empty).
std::vector<Entry> EntriesOf(const table::Record& r, table::TableType type);

// An entry in UTF-8, a character without a Unicode scalar by its code; an
// array table's data as its text line writes it (any character of the
// internal code shown, as in a text of code set 15).
std::string ShowEntry(const Entry& e);

// A table file read and loaded; nothing (named) otherwise.
std::optional<table::Table> ReadTable(const std::string& path, std::string& bytes, Report& report);

// A table, or a text built as a table (as build would); nothing when that
// failed (named).
std::optional<table::Table> LoadAny(const std::string& path, const std::optional<Encoding>& encoding, Report& report,
                                    bool* is_table = nullptr);

const char* TypeName(table::TableType type);

} // namespace qltab
