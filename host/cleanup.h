// SPDX-License-Identifier: Apache-2.0
// Work that must be done at every end of the program, signals included:
// restoring the resident's code-set settings, giving the terminal back,
// removing a temporary file.
//
// Actions run in reverse order of registration, each at most once: at exit,
// and on every signal whose default action ends the process (HandledSignals),
// after which the signal ends the process as it would have. Actions must be
// async-signal-safe: plain stores into the resident's memory, tcsetattr,
// unlink, write; no allocation, no stdio, no getenv.
#pragma once

#include <csignal>

namespace host {

using CleanupFn = void (*)();

// Returns a slot number for Unregister.
int RegisterCleanup(CleanupFn fn);
void UnregisterCleanup(int slot);

// Run every registered action now (as at an end); each then is unregistered.
void RunCleanups();

// From a signal handler: end (or stop) the process by `sig` itself with its
// default action, so that the exit status shows the signal.
void RaiseWithDefaultAction(int sig);

// Install the signal handlers (idempotent). A signal the process inherited
// as ignored stays ignored (nohup, background jobs).
void InstallSignalHandlers();

// The signal handlers installed by the first RegisterCleanup, with its action
// (the handled signals blocked meanwhile), instead of now: a run that never
// has anything to clean up sets none, and until then a signal's default
// action ends the process as the handler with no action to run would.
void InstallSignalHandlersWithFirstCleanup();

// The signals whose handler runs the cleanup actions: every signal whose
// default action ends the process, but SIGKILL, SIGSTOP and the synchronous
// faults (SIGSEGV, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGBUS).
sigset_t HandledSignals();

// Blocks the handled signals for its lifetime (a window in which a signal
// must not end the process half-way: a temporary file made but not yet
// registered for removal, a target being written in place). A signal that
// arrives meanwhile is delivered when the block ends. Nests.
class SignalBlock {
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;
    // The signals stay blocked past the end of this block, until
    // ReleaseHeldSignals: a program that must say something first (a target
    // left damaged) says it before a pending signal ends it.
    void HoldPastScope();

private:
    sigset_t old_;
    bool held_ = false;
    bool nested_ = false; // inside another block of this thread: the outermost one restores
};

// Ends what HoldPastScope kept blocked (nothing when nothing is held); a
// signal that arrived meanwhile is delivered now.
void ReleaseHeldSignals();

// Ignores SIGXFSZ for its lifetime, so that a write past RLIMIT_FSIZE fails
// with EFBIG instead of ending the process before the target is put back.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored();
    ~FileSizeSignalIgnored();
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction old_ {};
};

} // namespace host
