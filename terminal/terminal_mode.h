// SPDX-License-Identifier: Apache-2.0
// The terminal's modes for the keyboard. Raw mode: ICANON and ECHO off, ISIG
// kept (Ctrl-C stays a signal), one byte at a time. The settings found are
// given back by RestoreTerminal, at exit and on signals (a cleanup action),
// and while the program is stopped by Ctrl-Z; raw mode returns when it is
// continued.
#pragma once

namespace terminal {

// Standard input into raw mode (a terminal; idempotent).
void EnterRawMode();

// Give the terminal its settings back (async-signal-safe; idempotent).
void RestoreTerminal();

// The program was continued after a stop since the last call (the shell has
// used the terminal meanwhile: the full screen is to be drawn again).
bool TakeContinued();

// Note SIGWINCH (the handler only sets a flag; a wait for a key in ppoll is
// interrupted by it); idempotent.
void WatchResize();
// The window changed its size since the last call.
bool TakeResized();

} // namespace terminal
