// SPDX-License-Identifier: Apache-2.0
// The environment every test process and every child it starts runs in:
// fixed by the harness, never the caller's.
#pragma once

#include <string>

namespace qltest {

// Replaces this process's environment with the harness's base and sets the
// umask to 022; opens descriptors 0-2 on /dev/null where the caller closed
// them; gives every signal its default action and unblocks them all. The base: HOME and the XDG directories in a
// scratch tree of the run's own (removed at exit), PATH=/usr/local/bin:/usr/bin:/bin, TERM=xterm, LANG=C.UTF-8, TZ=UTC,
// TMPDIR (the caller's if it names a directory, else /tmp), and of the caller's only the sanitizers' and GoogleTest's
// settings. The caller's QL_UPDATE_GOLDEN is kept as a harness setting (UpdatingGoldens), not passed on. Called once,
// by the tests' main.
void UseBaseEnvironment();

// Adds a variable to the base environment of this test binary (called from a
// static initializer, before the tests' main sets the base); true.
bool AddBaseSetting(const std::string& name, const std::string& value);

// Whether the run was started with QL_UPDATE_GOLDEN=1.
bool UpdatingGoldens();

// The caller's value of a harness setting that sizes a long run
// (QL_DIFF_TEXTS, QL_DIFF_SEED: bench/line_rules_diff.sh), kept like
// QL_UPDATE_GOLDEN and not passed on; empty when it was not set.
std::string CallerSetting(const std::string& name);


// Keeps this process's locale (every category) for a scope: a test that
// calls setlocale leaves the locale as it found it.
class LocaleGuard {
public:
    LocaleGuard();
    ~LocaleGuard();
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

private:
    std::string saved_;
};

} // namespace qltest
