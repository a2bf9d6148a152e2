// SPDX-License-Identifier: Apache-2.0
// The DOS console: standard output through the emulated 80 x 25 text screen,
// and the keyboard.
//
// Every byte the programs write to standard output goes through Write: it is
// put on the screen model with the display code set in force, and it reaches
// the real standard output either unchanged (raw display: not a terminal, or
// QL_DISPLAY=raw) or rendered as UTF-8 (a terminal, or QL_DISPLAY=utf8).
// Keyboard input is reached through int21 (AH=07h, 08h, 0Ah); the keyboard
// echoes and asks for the terminal's modes through the console (Install).
//
// Display (decided by Init): QL_DISPLAY=raw or QL_DISPLAY=utf8 forces one
// (utf8: UTF-8 with the fixed ANSI sequences); otherwise, when standard
// output is a terminal, the renderer in the locale's character set
// (terminal/charset.h) with the sequences of its terminfo entry
// (terminal/capabilities.h), and raw when it is not a terminal. Only then are
// the locale and terminfo read. On a terminal the full screen is drawn again
// at once after SIGWINCH and SIGCONT; while the window is below 80 x 25 it
// shows one line that says so and typed keys are dropped.
//   raw:  the bytes written go to standard output as they are; cursor calls,
//         cell writes, echo of typed keys and bells add nothing. Output is
//         buffered and flushed before every keyboard read and at Shutdown.
//   utf8: the renderer shows the screen on the terminal (Stream: text where
//         the terminal cursor is, cursor calls as relative moves; FullScreen:
//         the top 25 rows of the terminal from the first INT 10h AH=09h cell
//         write, such as the one that clears the screen, repainting the cells
//         that changed before every keyboard read, at every bell and at
//         Shutdown, with the terminal cursor then at the screen's cursor).
// The screen model (GetScreen) is updated in both.
//
// Screen dump: when QL_SCREEN_DUMP names a file, before every keyboard read
// (INT 21h AH=07h, 08h, 0Ah, also at end of input) and once at Shutdown, the
// console appends to that file (created 0644 if missing)
//     "=== screen N ===\n"      N = 1, 2, 3 ... in this process
// followed by ScreenText (terminal/screen_text.h): 25 lines of the screen
// decoded to UTF-8, a line of 80 '-', 25 lines of attribute marks, every line
// 80 columns and ended by "\n". The dump at Shutdown comes after the last
// output, so the last screen of a run is what the user is left with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/screen.h"
#include "terminal/renderer.h"

namespace terminal::console {

using Layout = terminal::Layout;

// Hand the console to the keyboard (its echo, its reads, the terminal's
// modes). Called once at start-up, after the PC is installed.
void Install();

// Give every closed standard descriptor (0, 1, 2) /dev/null, so that no file
// opened later (a table, a temporary file) takes its number and receives
// the program's messages. Call first thing in main; false if it cannot.
bool ReserveStandardDescriptors();

// Set up the console for this program, at start. For FullScreen on a
// terminal smaller than 80 x 25 it returns false (the caller says so and ends
// with status 1); the console then works as Stream, so that the caller's
// message is shown as usual. A later call changes the layout only (a program
// may stream its start-up messages, then take the full screen); the display
// stays as the first call chose it. Write before any Init works as
// Init(Stream).
bool Init(Layout layout);

// The emulated text screen (the video BIOS's).
pc::Screen& GetScreen();

// DOS standard output.
void Write(std::string_view bytes);
void WriteByte(uint8_t byte);

// The keyboard's side of the console (pc/keyboard.h, Console).
// Echo of typed keys: on the screen, and on the terminal in utf8 display;
// never part of the raw output bytes.
void Echo(std::string_view bytes);
// Before a keyboard read: show pending output (flush, repaint) and append
// the screen dump.
void BeforeKeyboardRead();
// Write pending output now, before bytes that reach the same stream by
// another way (a target named /dev/stdout).
void FlushOutput();
// The terminal shows the screen (utf8 display).
bool ShowsTerminal();

// Flush pending output and give the terminal back as it was found. Called at
// every end (also registered for exit and signals by Init).
void Shutdown();

// Why the last Init(FullScreen) found the terminal unfit: it cannot place
// the cursor (TERM=dumb), or its size (0 x 0 when it could not be asked).
struct FullScreenCheck {
    bool fits = true;
    bool addressable = true;
    int columns = 0;
    int rows = 0;
};
FullScreenCheck LastFullScreenCheck();

// Empty when QL_DISPLAY is unset, empty, "raw" or "utf8"; otherwise the
// message (naming the values) with which a program ends.
std::string DisplaySettingError();

// Where the resident's state file is, for the hint below (the mains install it).
void SetStatePathSource(std::string (*source)());
// After an absence message, when standard error is a terminal: one line
// there naming `qlemu load` and the state file.
void HintResidentAbsent(std::string_view program);

// A file name typed at the line editor (bytes of the display code set) as
// the file system is given it: in the terminal's encoding when the keys came
// from a terminal shown with its locale; otherwise the bytes as typed.
std::string HostFileName(std::string_view typed);

} // namespace terminal::console
