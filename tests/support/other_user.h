// SPDX-License-Identifier: Apache-2.0
// Running a function or a built program as another user, for the tests of
// permissions (root ignores them). The ids are unused ones: 65534 (nobody)
// and 65533.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qltest {

inline constexpr uid_t OTHER_USER = 65534;
inline constexpr uid_t THIRD_USER = 65533;

// Whether this process may switch to another user (it runs as root).
bool CanSwitchUser();

// Why this process cannot run a test body as uid, or empty when it can: it
// must be able to switch (root), and uid must be able to search every
// directory in `reached` (a scratch directory's parent, say).
std::string CannotRunAs(uid_t uid, const std::vector<std::string>& reached);

// A path of `program` that uid can execute: the program itself, or a copy in
// a scratch directory of mode 0755 (the build tree may lie where uid cannot
// enter, a clone in root's home say); empty when there is none.
std::string ProgramFor(uid_t uid, const std::string& program);

// Runs fn in a child process switched to uid (gid the same, no
// supplementary groups); returns what fn returns (empty: it went well), or
// a description of how the child failed.
std::string AsUser(uid_t uid, const std::function<std::string()>& fn);

// Runs fn in a child process as this user (for process-wide settings such as
// resource limits); the result as for AsUser.
std::string InChild(const std::function<std::string()>& fn);

// chown path to uid:uid (the test's scratch files handed to another user).
void GiveTo(const std::string& path, uid_t uid);

} // namespace qltest
