// The DOS console: standard output through the emulated 80 x 25 text screen,
// and the keyboard.
//
// Every byte the programs write to standard output goes through Write: it is
// put on the screen model with the display code set in force, and it reaches
// the real standard output either unchanged (raw display: not a terminal, or
// QL_DISPLAY=raw) or rendered as UTF-8 (a terminal, or QL_DISPLAY=utf8).
// Keyboard input is reached through int21 (AH=07h, 08h, 0Ah).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::console {

// How the program uses the terminal: lexvan streams its text where the
// terminal's cursor is; ctlkey takes the top 25 rows from its first clear
// screen.
enum class Layout { Stream, FullScreen };

// Set up the console for this program. Call once at start. For FullScreen on
// a terminal smaller than 80 x 25 it returns false (the caller says so and
// ends with status 1).
bool Init(Layout layout);

// DOS standard output.
void Write(std::string_view bytes);
void WriteByte(uint8_t byte);

// Flush pending output and give the terminal back as it was found. Called at
// every end (also registered for exit and signals by Init).
void Shutdown();

} // namespace platform::console
