// SPDX-License-Identifier: Apache-2.0
#include "quilan/mapped_path.h"

#include <algorithm>
#include <cstring>

namespace quilan {

namespace {

char g_path[4096] = {};

} // namespace

void NoteMappedPath(std::string_view path) {
    // The last byte is kept for the NUL: a 5000-byte path is cut to 4095.
    const std::size_t n = std::min(path.size(), sizeof g_path - 1);
    std::memcpy(g_path, path.data(), n);
    g_path[n] = '\0';
}

const char* MappedPath() {
    // The shared buffer itself: a later NoteMappedPath overwrites the text behind this pointer.
    return g_path;
}

} // namespace quilan
