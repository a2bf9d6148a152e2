// SPDX-License-Identifier: Apache-2.0
// qltab's command line: the command, its options and its arguments.
#pragma once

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
};

// The command line into o; a status when the run ends with it (--help,
// --version, a usage error, said on standard output or error).
std::optional<int> ParseOptions(int argc, char** argv, Options& o);

} // namespace qltab
