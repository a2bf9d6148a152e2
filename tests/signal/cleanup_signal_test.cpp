// SPDX-License-Identifier: Apache-2.0
// A termination signal's cleanup restores the resident's code-set settings
// without allocating and without the environment: the restore runs in a
// forked child with the allocator forbidden (no_allocation.h), as when the
// signal arrives inside malloc.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "host/cleanup.h"
#include "lexvan/lexvan.h"
#include "lexvan/state.h"
#include "machine/interrupts.h"
#include "quilan/state.h"
#include "tests/signal/no_allocation.h"
#include "tests/support/run.h"

namespace {

enum class Where { DefaultPath, QlResident, HandlerPassingOn };

struct Case {
    const char* name;
    Where where;
};

// In the child: the resident at 13/11, lexvan switches both to 0 and
// registers its restore, then SIGTERM with allocation forbidden.
[[noreturn]] void SignalDuringRestore(const Case& c, const std::string& scratch, const std::string& state) {
    if (c.where == Where::DefaultPath) {
        ::unsetenv("QL_RESIDENT");
        ::setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1); // a scratch directory of our own, 0700
        ::setenv("HOME", scratch.c_str(), 1);
    } else {
        ::setenv("QL_RESIDENT", state.c_str(), 1);
    }
    if (quilan::StatePath() != state) {
        ::_exit(3);
    }
    quilan::Settings settings;
    settings.code_set_high = 13;
    settings.code_set_low = 11;
    std::string error;
    if (!quilan::LoadResident(state, settings, error)) {
        ::_exit(4);
    }
    if (c.where == Where::HandlerPassingOn) {
        // Too large for the small-object room: a copy would allocate.
        std::array<char, 256> ballast{};
        machine::SetInt10Handler([ballast](machine::Regs& r) {
            (void)ballast;
            machine::DefaultInt10(r);
        });
    }
    quilan::ResetDataArea();
    lexvan::ResetState();
    lexvan::state.language = 0;
    host::InstallSignalHandlers();
    lexvan::SaveAndSetCodeSets();
    qltest::Forbid();
    ::raise(SIGTERM);
    ::_exit(5);
}

TEST(CleanupSignal, CodeSetsRestoredWithoutAllocation) {
    if (!qltest::Available()) {
        GTEST_SKIP() << "the allocator cannot be replaced in a sanitizer build";
    }
    const Case cases[] = {
        {"default path", Where::DefaultPath},
        {"QL_RESIDENT", Where::QlResident},
        {"installed handler passing calls on", Where::HandlerPassingOn},
    };
    for (const Case& c : cases) {
        qltest::TempDir scratch;
        const std::string state =
            c.where == Where::DefaultPath ? scratch.path() + "/quilan/resident" : scratch.file("resident");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SignalDuringRestore(c, scratch.path(), state);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
            << c.name << ": status " << status
            << (WIFEXITED(status) && WEXITSTATUS(status) == qltest::ALLOCATION_STATUS ? " (the cleanup allocated)"
                                                                                      : "");
        quilan::Status after;
        std::string error;
        ASSERT_TRUE(quilan::ReadStatus(state, after, error)) << c.name << ": " << error;
        EXPECT_EQ(after.settings.code_set_high, 13) << c.name;
        EXPECT_EQ(after.settings.code_set_low, 11) << c.name;
    }
}

} // namespace
