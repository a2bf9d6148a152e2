// SPDX-License-Identifier: Apache-2.0
// Cleanup actions: reverse order, each at most once, at exit and on the four
// signals (after which the signal ends the process).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "host/cleanup.h"
#include "tests/platform/console_child.h"

namespace {

std::string g_ran;

void ActionA() {
    g_ran += 'A';
}
void ActionB() {
    g_ran += 'B';
}
void ActionC() {
    g_ran += 'C';
}

void WriteA() {
    (void)write(1, "A", 1);
}
void WriteB() {
    (void)write(1, "B", 1);
}
// Raises SIGTERM while the actions run: the handler must not run it again.
void WriteBAndSignal() {
    (void)write(1, "B", 1);
    raise(SIGTERM);
}

TEST(Cleanup, ReverseOrderEachOnce) {
    g_ran.clear();
    int a = host::RegisterCleanup(&ActionA);
    int b = host::RegisterCleanup(&ActionB);
    int c = host::RegisterCleanup(&ActionC);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    host::UnregisterCleanup(b);
    host::RunCleanups();
    EXPECT_EQ(g_ran, "CA");
    host::RunCleanups();
    EXPECT_EQ(g_ran, "CA");
}

TEST(Cleanup, ReusedSlotKeepsRegistrationOrder) {
    g_ran.clear();
    int a = host::RegisterCleanup(&ActionA);
    int b = host::RegisterCleanup(&ActionB);
    host::UnregisterCleanup(a);
    int c = host::RegisterCleanup(&ActionC); // may take A's old slot
    host::RegisterCleanup(&ActionA);
    (void)b;
    (void)c;
    host::RunCleanups();
    EXPECT_EQ(g_ran, "ACB");
}

TEST(Cleanup, RunAtExit) {
    auto result = qltest::RunChild([] {
        host::RegisterCleanup(&WriteA);
        host::RegisterCleanup(&WriteB);
        return 7;
    });
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.out, "BA");
}

TEST(Cleanup, RunOnSignalsThenTheSignalEndsTheProcess) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(sig);
        auto result = qltest::RunChild([sig] {
            rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            signal(sig, SIG_DFL); // the test process ignores SIGPIPE
            host::RegisterCleanup(&WriteA);
            host::RegisterCleanup(&WriteB);
            host::InstallSignalHandlers();
            raise(sig);
            return 0;
        });
        EXPECT_EQ(result.status, 128 + sig);
        EXPECT_EQ(result.out, "BA");
    }
}

TEST(Cleanup, SignalDuringTheActionsRunsEachOnce) {
    auto result = qltest::RunChild([] {
        host::RegisterCleanup(&WriteA);
        host::RegisterCleanup(&WriteBAndSignal);
        host::InstallSignalHandlers();
        host::RunCleanups();
        return 0;
    });
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_EQ(result.out, "BA");
}

TEST(Cleanup, IgnoredSignalStaysIgnored) {
    auto result = qltest::RunChild([] {
        signal(SIGHUP, SIG_IGN);
        host::RegisterCleanup(&WriteA);
        host::InstallSignalHandlers();
        raise(SIGHUP);
        (void)write(1, "-", 1);
        return 0;
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "-A");
}

// Handlers set with the first action: none before it (a signal's default
// action), every handled signal's with it; a signal raised while the first
// registration blocks them runs that action.
TEST(Cleanup, HandlersSetWithTheFirstAction) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGRTMIN}) {
        SCOPED_TRACE(sig);
        auto result = qltest::RunChild([sig] {
            signal(sig, SIG_DFL);
            host::InstallSignalHandlersWithFirstCleanup();
            struct sigaction before {};
            sigaction(sig, nullptr, &before);
            if (before.sa_handler == SIG_DFL) (void)write(1, "-", 1);
            host::RegisterCleanup(&WriteA);
            struct sigaction after {};
            sigaction(sig, nullptr, &after);
            if (after.sa_handler != SIG_DFL) (void)write(1, "+", 1);
            {
                const host::SignalBlock block;
                host::RegisterCleanup(&WriteB);
                raise(sig); // delivered when the block ends
            }
            return 0;
        });
        EXPECT_EQ(result.status, 128 + sig);
        EXPECT_EQ(result.out, "-+BA");
    }
}

void OwnAlarm(int) {
    (void)write(1, "alarm ", 6);
}

// A handler the process had before (a fuzzing driver's timer) stays; the
// signals at their default action get the cleanup.
TEST(Cleanup, AHandlerInstalledBeforeStaysInForce) {
    auto result = qltest::RunChild([] {
        signal(SIGALRM, &OwnAlarm);
        host::RegisterCleanup(&WriteA);
        host::InstallSignalHandlers();
        raise(SIGALRM);
        raise(SIGUSR1);
        return 0;
    });
    EXPECT_EQ(result.status, 128 + SIGUSR1);
    EXPECT_EQ(result.out, "alarm A");
}

// A block inside another makes no calls of its own: a signal raised in the
// inner one waits for the outermost to end, which puts back the mask as it
// found it (a signal the program blocked itself stays blocked).
TEST(Cleanup, NestedBlocksHoldASignalUntilTheOutermostEnds) {
    auto result = qltest::RunChild([] {
        sigset_t own;
        sigemptyset(&own);
        sigaddset(&own, SIGUSR2);
        sigprocmask(SIG_BLOCK, &own, nullptr);
        host::RegisterCleanup(&WriteA);
        host::InstallSignalHandlers();
        {
            const host::SignalBlock outer;
            const host::SignalBlock inner;
        }
        sigset_t after;
        sigprocmask(SIG_SETMASK, nullptr, &after);
        if (sigismember(&after, SIGUSR2) == 1 && sigismember(&after, SIGTERM) == 0) (void)write(1, "k", 1);
        {
            const host::SignalBlock outer;
            {
                const host::SignalBlock inner;
                { const host::SignalBlock innermost; }
                raise(SIGTERM);
                (void)write(1, "1", 1);
            }
            (void)write(1, "2", 1);
            sigset_t now;
            sigprocmask(SIG_SETMASK, nullptr, &now);
            if (sigismember(&now, SIGTERM) == 1) (void)write(1, "b", 1);
        }
        return 0;
    });
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_EQ(result.out, "k12bA");
}

} // namespace
