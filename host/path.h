// SPDX-License-Identifier: Apache-2.0
// The directory part of a path name.
#pragma once

#include <string>

namespace host {

// "." for a bare name, "/" for a name in the root.
inline std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace host
