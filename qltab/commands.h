// SPDX-License-Identifier: Apache-2.0
// qltab's commands. Each returns the exit status; problems go to standard
// error through one Report.
#pragma once

#include "qltab/options.h"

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

} // namespace qltab
