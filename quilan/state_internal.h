// SPDX-License-Identifier: Apache-2.0
// What the parts of the state file share: the path policy, the mapping and
// the control operations (state_paths.cpp, state_mapping.cpp, state.cpp).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace quilan {

inline std::string Errno() {
    return std::strerror(errno);
}

// The directory of a default path and its missing parents, made 0700
// whatever the umask; the directory itself must be ours alone.
bool EnsurePrivateDir(const std::string& dir, std::string& error);

// $QL_RESIDENT when it is set and not empty, else nullptr.
const char* ExplicitPath();

// A new state file's contents: the mark and the default settings, loaded.
void WriteDefaults(uint8_t* base);

} // namespace quilan
