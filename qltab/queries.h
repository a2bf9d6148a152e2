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

// The entries of a record in order: characters (type 0), phrases (type 1),
// two-byte units (array tables).
std::vector<Entry> EntriesOf(const table::Record& r, table::TableType type);

// An entry in UTF-8, a character without a Unicode scalar by its code.
std::string ShowEntry(const Entry& e);

// A table file read and loaded; nothing (named) otherwise.
std::optional<table::Table> ReadTable(const std::string& path, std::string& bytes, Report& report);

// A table, or a text built as a table (as build would); nothing when that
// failed (named).
std::optional<table::Table> LoadAny(const std::string& path, const std::optional<Encoding>& encoding, Report& report,
                                    bool* is_table = nullptr);

const char* TypeName(table::TableType type);

} // namespace qltab
