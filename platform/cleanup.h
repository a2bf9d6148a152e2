// Work that must be done at every end of the program, signals included:
// restoring the resident's code-set settings, giving the terminal back,
// removing a temporary file.
//
// Actions run in reverse order of registration, each at most once: at exit,
// and on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (after which the signal
// ends the process as it would have). Actions must be async-signal-safe: plain stores
// into the resident's memory, tcsetattr, unlink, write.
#pragma once

namespace platform {

using CleanupFn = void (*)();

// Returns a slot number for Unregister.
int RegisterCleanup(CleanupFn fn);
void UnregisterCleanup(int slot);

// Run every registered action now (as at an end); each then is unregistered.
void RunCleanups();

// From a signal handler: end (or stop) the process by `sig` itself with its
// default action, so that the exit status shows the signal.
void RaiseWithDefaultAction(int sig);

// Install the signal handlers (idempotent).
void InstallSignalHandlers();

} // namespace platform
