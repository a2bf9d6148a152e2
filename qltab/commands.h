// SPDX-License-Identifier: Apache-2.0
// qltab's commands. Each returns the exit status; problems go to standard
// error through one Report.
#pragma once

#include <string>
#include <string_view>

#include "qltab/options.h"
#include "qltab/report.h"

namespace qltab {

// convert.cpp: tables and texts written.
int Export(const Options& o); // the text of each table
int Build(const Options& o);  // a new table from texts
int Merge(const Options& o);  // texts merged into a table

// queries.cpp, info.cpp, diff.cpp: nothing written.
int Check(const Options& o);  // 0 valid, 1 invalid, 2 lines would be left out
int Info(const Options& o);   // 0, or 1 when a table cannot be read
int Diff(const Options& o);   // 0 the same, 1 different, 2 trouble
int Lookup(const Options& o); // 0 found, 1 no record for the key, 2 trouble

// phrases.cpp: phrase lists into a table, and a table's phrases.
int Import(const Options& o); // 0 all imported, 1 failure, 2 phrases or entries left out
// A table file's entries as PHRASE<TAB>WEIGHT lines (export --format=phrases);
// false, named, when there is nothing to write.
bool PhrasesOfTable(const std::string& name, std::string_view bytes, bool strict, std::string& text, Report& report);

} // namespace qltab
