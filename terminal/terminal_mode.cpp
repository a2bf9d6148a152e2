// SPDX-License-Identifier: Apache-2.0
// The terminal's modes: raw mode for the keyboard (see terminal_mode.h),
// given back at every end, signals included, and while the program is
// stopped.
#include "terminal/terminal_mode.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "host/cleanup.h"

namespace terminal {

namespace {

struct TerminalMode {
    termios saved{};
    termios raw_mode{};
    bool have_saved = false;
    volatile sig_atomic_t raw = 0;
    int cleanup_slot = -1;
    bool stop_handler = false;
    volatile sig_atomic_t resume_raw = 0; // stopped in raw mode: raw again when continued
};

TerminalMode g_terminal;
volatile sig_atomic_t g_continued = 0; // continued after a stop: the terminal was the shell's
volatile sig_atomic_t g_resized = 0;   // SIGWINCH came
bool g_watching_resize = false;

void OnResize(int) {
    g_resized = 1;
}

// Ctrl-Z: the shell gets the terminal as it was; raw mode comes back when
// the program is continued.
void OnStop(int sig) {
    int saved_errno = errno;
    bool was_raw = g_terminal.raw != 0;
    RestoreTerminal();
    g_terminal.resume_raw = was_raw ? 1 : 0;
    host::RaiseWithDefaultAction(sig);
    // Continued.
    std::signal(sig, &OnStop);
    errno = saved_errno;
}

// Continued (after Ctrl-Z and fg): raw mode again. Continued in the
// background (bg, or `kill %1` sending SIGCONT after SIGTERM) the terminal is
// the shell's: changing it would stop the program again, so raw mode waits
// for the continue in the foreground.
void OnContinue(int) {
    int saved_errno = errno;
    g_continued = 1;
    if (g_terminal.resume_raw && tcgetpgrp(0) == getpgrp()) {
        if (tcsetattr(0, TCSADRAIN, &g_terminal.raw_mode) == 0) g_terminal.raw = 1;
        g_terminal.resume_raw = 0;
    }
    errno = saved_errno;
}

} // namespace

void EnterRawMode() {
    if (g_terminal.raw) return;
    if (!g_terminal.have_saved) {
        if (tcgetattr(0, &g_terminal.saved) != 0) return;
        g_terminal.have_saved = true;
    }
    if (g_terminal.cleanup_slot < 0) {
        g_terminal.cleanup_slot = host::RegisterCleanup(&RestoreTerminal);
        host::InstallSignalHandlers();
    }
    if (!g_terminal.stop_handler) {
        g_terminal.stop_handler = true;
        struct sigaction old {};
        sigaction(SIGTSTP, nullptr, &old);
        if (old.sa_handler == SIG_DFL) {
            std::signal(SIGTSTP, &OnStop);
            struct sigaction cont {};
            cont.sa_handler = &OnContinue;
            sigemptyset(&cont.sa_mask);
            cont.sa_flags = SA_RESTART; // a wait for a key (ppoll) wakes all the same
            sigaction(SIGCONT, &cont, nullptr);
        }
    }
    termios raw = g_terminal.saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_terminal.raw_mode = raw;
    if (tcsetattr(0, TCSADRAIN, &raw) == 0) g_terminal.raw = 1;
}

bool TakeContinued() {
    if (!g_continued) return false;
    g_continued = 0;
    return true;
}

void WatchResize() {
    if (g_watching_resize) return;
    g_watching_resize = true;
    struct sigaction action {};
    action.sa_handler = &OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // ppoll is never restarted: a wait for a key wakes
    sigaction(SIGWINCH, &action, nullptr);
}

bool TakeResized() {
    if (!g_resized) return false;
    g_resized = 0;
    return true;
}

void RestoreTerminal() {
    g_terminal.resume_raw = 0;
    if (g_terminal.raw && g_terminal.have_saved) {
        tcsetattr(0, TCSADRAIN, &g_terminal.saved);
        g_terminal.raw = 0;
    }
}

} // namespace terminal
