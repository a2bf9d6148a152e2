// SPDX-License-Identifier: Apache-2.0
// qltab's commands that read and write nothing: check, info, diff, lookup.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qltab/text_io.h"

namespace qltab {

struct QueryOptions {
    std::vector<std::string> args;
    std::optional<Encoding> encoding; // of the texts read
    bool json = false;                // info
    bool round_trip = false;          // diff: a table against its own UTF-8 text
    bool strict = false;              // check: a dropped line fails
};

// Each returns the exit status; problems go to standard error.
int Check(const QueryOptions& o);  // 0 valid, 1 invalid, 2 lines would be left out
int Info(const QueryOptions& o);   // 0, or 1 when a table cannot be read
int Diff(const QueryOptions& o);   // 0 the same, 1 different, 2 trouble
int Lookup(const QueryOptions& o); // 0 found, 1 no record for the key, 2 trouble

} // namespace qltab
