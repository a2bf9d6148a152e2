// The DOS keyboard: one key without echo (INT 21h AH=07h, 08h) and the
// buffered line input (AH=0Ah) with the DOS line editor.
//
// On a terminal (standard input a tty) the terminal is put in raw mode at the
// first read (ICANON and ECHO off; ISIG kept, so Ctrl-C stays a signal) and
// given back at Shutdown, at exit and on signals; Ctrl-Z gives it back while
// the program is stopped, and raw mode returns when it continues. Terminal
// bytes become keys through KeyParser. When the display is raw (the terminal
// does not show the screen), a line is read with the terminal's own line
// editing and echo.
//
// Not a terminal: bytes are read from standard input. A line ends at LF, CR
// LF or CR; BS (08h) and DEL (7Fh) erase as Backspace; every other byte is a
// character. Characters beyond the line's capacity are dropped up to the line
// end. The line is echoed on the screen as typing would be.
//
// End of input is an answer: AH=0Ah gives an empty line (count 0) with CF
// set; AH=07h and 08h give AL=0Dh with CF set. A last line without a line end
// is a line as any other; the end of input comes at the next read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/regs.h"

namespace platform::keyboard {

enum class KeyKind { None, Char, Backspace, Enter };

struct Key {
    KeyKind kind = KeyKind::None;
    uint8_t byte = 0; // the character of a Char key
    bool operator==(const Key&) const = default;
};

// Terminal bytes to keys: printable and other bytes of 20h or more (bytes of
// 80h and more pass as characters), Backspace (08h, 7Fh), Enter (CR, LF).
// Escape sequences (CSI, SS3, OSC/DCS strings, ESC with one byte) are
// skipped whole; other control bytes are ignored (KeyKind::None).
class KeyParser {
public:
    Key Feed(uint8_t byte);
    // A lone ESC (no more bytes came): forget the sequence.
    void Reset() { state_ = State::Ground; }
    bool in_sequence() const { return state_ != State::Ground; }

private:
    enum class State { Ground, Escape, Csi, Ss3, String, StringEscape };
    State state_ = State::Ground;
};

// The DOS line editor over a buffer of `max_chars` characters.
class LineEditor {
public:
    explicit LineEditor(int max_chars) : max_chars_(max_chars) {}

    // Feeds one key; appends to `echo` what the screen shows for it
    // (the character; "\b \b" for Backspace; "\a" for a refused character
    // when `bell` is set; "\r" for Enter). Returns true when Enter ended the line.
    bool Feed(Key key, std::string& echo, bool bell);

    const std::string& text() const { return text_; }

private:
    int max_chars_ = 0;
    std::string text_;
};

// INT 21h AH=07h, 08h, 0Ah (see platform/services.h).
void Int21(Regs& r);

// Give the terminal its settings back (async-signal-safe; idempotent).
void RestoreTerminal();

// The program was continued after a stop since the last call (the shell has
// used the terminal meanwhile: the full screen is to be drawn again).
bool TakeContinued();

} // namespace platform::keyboard
