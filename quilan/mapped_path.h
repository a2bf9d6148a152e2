// SPDX-License-Identifier: Apache-2.0
// The path of the state file mapped last, kept for messages from
// signal-safe code (the SIGBUS message, the run record's lock): no
// allocation to read it.
#pragma once

#include <string_view>

namespace quilan {

// Notes `path` (cut to the room kept) as the one mapped now.
void NoteMappedPath(std::string_view path);

// The path noted last ("" before any).
const char* MappedPath();

} // namespace quilan
