// SPDX-License-Identifier: Apache-2.0
// Writing all of a buffer to a file descriptor, again after an interrupted
// write; safe in a signal handler (write only, no allocation).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace host {

// Stops early, silently, when the descriptor takes no more: what could not
// be written cannot be shown anywhere else either.
inline void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace host
