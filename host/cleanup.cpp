// SPDX-License-Identifier: Apache-2.0
// A fixed table of cleanup actions; each slot holds a function and the number
// of its registration. Running takes the functions out with an atomic
// exchange, latest registration first, so that every action runs at most once
// even when a signal arrives while the actions already run. Nothing on the
// signal path allocates.
#include "host/cleanup.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace host {

namespace {

constexpr int SLOT_COUNT = 128;
// Every signal whose default action ends the process, but SIGKILL, SIGSTOP,
// the synchronous faults and SIGBUS (the resident's mapping has its own
// handler); the real-time signals are added at run time.
constexpr int SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,  SIGUSR2,
                           SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

void AddHandledSignals(sigset_t& set) {
    for (int s : SIGNALS) sigaddset(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
}

std::atomic<CleanupFn> g_slots[SLOT_COUNT];
std::atomic<unsigned> g_order[SLOT_COUNT]; // registration number of each slot
unsigned g_next_order = 0;
bool g_atexit_done = false;
bool g_handlers_done = false;
bool g_handlers_with_first_cleanup = false; // InstallSignalHandlersWithFirstCleanup was called

void RunAtExit() {
    RunCleanups();
}

void OnSignal(int sig) {
    RunCleanups();
    RaiseWithDefaultAction(sig);
}

} // namespace

void RaiseWithDefaultAction(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

int RegisterCleanup(CleanupFn fn) {
    if (fn == nullptr) return -1;
    if (g_handlers_with_first_cleanup && !g_handlers_done) {
        // A signal from here on finds the action registered and the handlers in place.
        g_handlers_with_first_cleanup = false;
        SignalBlock block;
        const int slot = RegisterCleanup(fn);
        InstallSignalHandlers();
        return slot;
    }
    if (!g_atexit_done) {
        g_atexit_done = true;
        std::atexit(&RunAtExit);
    }
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        if (g_slots[slot].load() != nullptr) continue;
        g_order[slot].store(++g_next_order);
        g_slots[slot].store(fn);
        return slot;
    }
    return -1; // every slot holds a live action
}

void UnregisterCleanup(int slot) {
    if (slot < 0 || slot >= SLOT_COUNT) return;
    g_slots[slot].store(nullptr);
}

void RunCleanups() {
    for (;;) {
        int latest = -1;
        for (int i = 0; i < SLOT_COUNT; ++i) {
            if (g_slots[i].load() == nullptr) continue;
            if (latest < 0 || g_order[i].load() > g_order[latest].load()) latest = i;
        }
        if (latest < 0) return;
        CleanupFn fn = g_slots[latest].exchange(nullptr);
        if (fn != nullptr) fn();
    }
}

void InstallSignalHandlers() {
    if (g_handlers_done) return;
    g_handlers_done = true;
    if (!g_atexit_done) {
        g_atexit_done = true;
        std::atexit(&RunAtExit);
    }
    const sigset_t handled = HandledSignals();
    struct sigaction sa {};
    sa.sa_handler = &OnSignal;
    sa.sa_mask = handled;
    sa.sa_flags = 0;
    // One call a signal: the handler goes in and the former action comes back
    // in the same call; the rare signal that was ignored or had a handler of
    // its own gets that back. The handled signals stay blocked meanwhile, so
    // none is delivered to a handler that is put back at once (a signal that
    // arrives for an ignored one is discarded when SIG_IGN is put back).
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &handled, &old_mask);
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&handled, s) != 1) continue;
        struct sigaction old {};
        if (sigaction(s, &sa, &old) != 0) continue;
        // Left ignored, as the shell asked (nohup, background); a handler of
        // the host process's own (a fuzzing driver's timer, say) stays in force.
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) sigaction(s, &old, nullptr);
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}

void InstallSignalHandlersWithFirstCleanup() {
    g_handlers_with_first_cleanup = true;
}

sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    AddHandledSignals(set);
    return set;
}

namespace {
sigset_t g_held_mask; // the mask to go back to when a held block is released
bool g_held = false;

// The blocks open on this thread and the mask the outermost one put in force:
// a block inside another finds the handled signals blocked and makes no call.
// Initial-exec, so that a signal handler's first use allocates nothing.
[[gnu::tls_model("initial-exec")]] thread_local int t_block_depth = 0;
[[gnu::tls_model("initial-exec")]] thread_local sigset_t t_blocked_mask;
} // namespace

SignalBlock::SignalBlock() {
    if (t_block_depth > 0) {
        old_ = t_blocked_mask; // the mask in force, as a call would have found it
        nested_ = true;
    } else {
        const sigset_t handled = HandledSignals();
        sigprocmask(SIG_BLOCK, &handled, &old_);
        sigorset(&t_blocked_mask, &old_, &handled);
    }
    ++t_block_depth;
}

SignalBlock::~SignalBlock() {
    --t_block_depth;
    if (!held_ && !nested_) sigprocmask(SIG_SETMASK, &old_, nullptr);
}

void SignalBlock::HoldPastScope() {
    if (held_) return;
    held_ = true;
    if (!g_held) g_held_mask = old_;
    g_held = true;
}

void ReleaseHeldSignals() {
    if (!g_held) return;
    g_held = false;
    sigprocmask(SIG_SETMASK, &g_held_mask, nullptr);
}

FileSizeSignalIgnored::FileSizeSignalIgnored() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGXFSZ, &sa, &old_);
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
    sigaction(SIGXFSZ, &old_, nullptr);
}

} // namespace host
