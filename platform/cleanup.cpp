// A fixed table of cleanup actions; each slot holds a function and the number
// of its registration. Running takes the functions out with an atomic
// exchange, latest registration first, so that every action runs at most once
// even when a signal arrives while the actions already run. Nothing on the
// signal path allocates.
#include "platform/cleanup.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace platform {

namespace {

constexpr int SLOT_COUNT = 128;
constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}; // SIGPIPE: output to a closed pipe

std::atomic<CleanupFn> g_slots[SLOT_COUNT];
std::atomic<unsigned> g_order[SLOT_COUNT]; // registration number of each slot
unsigned g_next_order = 0;
bool g_atexit_done = false;
bool g_handlers_done = false;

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
    for (int s : SIGNALS) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue; // left ignored, as the shell asked (nohup, background)
        struct sigaction sa {};
        sa.sa_handler = &OnSignal;
        sigemptyset(&sa.sa_mask);
        for (int m : SIGNALS) sigaddset(&sa.sa_mask, m);
        sa.sa_flags = 0;
        sigaction(s, &sa, nullptr);
    }
}

} // namespace platform
