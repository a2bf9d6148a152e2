// SPDX-License-Identifier: Apache-2.0
// qltab's command line: the command, its options and its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qltab/text_io.h"

namespace qltab {

struct Options {
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> output;
    std::optional<Encoding> encoding; // export: of the text written; otherwise of the texts read
    bool legacy = false;              // export
    bool force = false;               // export, build
    bool strict = false;              // export, build, merge, check: a dropped line fails
    bool json = false;                // info
    bool round_trip = false;          // diff: a table against its own UTF-8 text
    bool phrases = false;             // export --format=phrases: PHRASE<TAB>WEIGHT lines
    // import: the table made of phrase lists.
    std::optional<int> type;                // --type 0 or 1
    std::optional<int> code_set;            // --code-set 0, 11 or 13
    bool fit = false;                       // --fit
    std::optional<uint32_t> per_key;        // --per-key N
    std::optional<std::string> report_file; // --report FILE
};

// The command line into o; a status when the run ends with it (--help,
// --version, a usage error, said on standard output or error).
std::optional<int> ParseOptions(int argc, char** argv, Options& o);

} // namespace qltab
