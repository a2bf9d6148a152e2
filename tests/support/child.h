// SPDX-License-Identifier: Apache-2.0
// A test body run in a forked child with standard output and standard error
// captured, optionally as the unprivileged user 65534 (root ignores
// permissions, so tests of them switch).
#pragma once

#include <functional>
#include <string>

namespace qltest {

struct ChildEnd {
    int status = -1; // exit status, or 128 + signal
    std::string out; // fd 1
    std::string err; // fd 2
};

inline constexpr unsigned NOBODY = 65534;
// Exit status of a child that could not switch to NOBODY.
inline constexpr int CANNOT_SWITCH = 77;

// The child forgets the parent's resident mapping first and ends with
// _exit(body()) unless something ends it before.
ChildEnd InChild(const std::function<int()>& body, bool as_nobody = false);

} // namespace qltest
