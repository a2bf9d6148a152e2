// SPDX-License-Identifier: Apache-2.0
// The DOS keyboard: one key without echo (INT 21h AH=07h, 08h) and the
// buffered line input (AH=0Ah) with the DOS line editor.
//
// On a terminal (standard input a tty) the keyboard asks its console for raw
// mode at the first read (keys one at a time, no echo by the terminal); the
// console keeps the terminal modes and gives them back at every end. Terminal
// bytes become keys through KeyParser: a key is one character of the
// terminal's encoding (the console's KeyShape), which the keyboard gives to
// the program in the display code set (video::DisplayCodeSet): ASCII as it
// is, a character the code set holds as its double-byte code, any other as
// a character that cannot be held. At AH=07h/08h such a key is one key: AL
// its first byte and AH its trail byte (AH 0 for a key of one byte; '?' in
// AL for a character the code set cannot hold). The line editor enters a
// double-byte character whole when both bytes fit and refuses it (bell)
// otherwise, as it refuses one that cannot be held; Backspace removes a whole
// character. When the console does not show the screen on the terminal, a
// line is read with the terminal's own line editing and echo.
//
// The wait for a key on a terminal wakes for the console's signals
// (SIGWINCH, SIGCONT) and asks it to look at the terminal (Wake); while the
// console says so (DiscardKeys: a window too small) typed keys are dropped.
//
// Not a terminal: bytes are read from standard input. A line ends at LF, CR
// LF or CR; BS (08h) and DEL (7Fh) erase as Backspace; every other byte is a
// character. Characters beyond the line's capacity are dropped up to the line
// end. The line is echoed on the screen as typing would be.
//
// End of input is an answer: AH=0Ah gives an empty line (count 0) with CF
// set; AH=07h and 08h give AL=0Dh with CF set. A last line without a line end
// is a line as any other; the end of input comes at the next read.
//
// The keyboard sits below the console: it reaches it only through the
// Console interface it is handed at start-up (SetConsole). Without one,
// nothing is echoed and the terminal's modes are left as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/regs.h"

namespace pc::keyboard {

enum class KeyKind { None, Char, Backspace, Enter };

struct Key {
    KeyKind kind = KeyKind::None;
    uint8_t byte = 0;       // the character of a Char key (its first byte)
    std::string bytes = {}; // a Char key of more than one byte: all of them
    // A Char key that the display code set cannot hold (bytes: as typed).
    bool unheld = false;
    bool operator==(const Key&) const = default;
};

// How the terminal's bytes group into characters: each byte one (a pipe, a
// single-byte encoding); UTF-8; a lead byte 81h-FEh and one more byte (Big5,
// GBK, GB2312, EUC-KR ...); GB18030 (four bytes when the second is a digit).
enum class KeyShape { Bytes, Utf8, DoubleByte, Gb18030 };

// Terminal bytes to keys: printable and other bytes of 20h or more,
// Backspace (08h, 7Fh), Enter (CR, LF). Bytes of 80h and more pass as
// characters one by one (KeyShape::Bytes) or gather into one character of
// the encoding (bytes: the whole character; a broken one is dropped).
// Escape sequences (CSI, SS3, OSC/DCS strings, ESC with one byte or one
// character: Alt and a key) are skipped whole; other control bytes are
// ignored (KeyKind::None).
class KeyParser {
public:
    explicit KeyParser(KeyShape shape = KeyShape::Bytes) : shape_(shape) {}
    Key Feed(uint8_t byte);
    // A lone ESC, or part of a character (no more bytes came): forget it.
    void Reset() {
        state_ = State::Ground;
        partial_.clear();
        after_escape_ = false;
    }
    bool in_sequence() const { return state_ != State::Ground || !partial_.empty(); }
    void set_shape(KeyShape shape) { shape_ = shape; }

private:
    enum class State { Ground, Escape, Csi, Ss3, String, StringEscape };
    // Bytes a character that begins with `lead` takes (1: a single byte).
    std::size_t Length(uint8_t lead, uint8_t second) const;
    State state_ = State::Ground;
    KeyShape shape_ = KeyShape::Bytes;
    std::string partial_;       // a character begun
    bool after_escape_ = false; // partial_ came after ESC (Alt): skipped whole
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
    std::string sizes_; // bytes of each character of text_
};

// What the keyboard needs of the console above it.
class Console {
public:
    virtual ~Console() = default;
    // Before a read: show pending output, append the screen dump.
    virtual void BeforeRead() = 0;
    // Typed keys shown as typing shows them; never part of the raw output.
    virtual void Echo(std::string_view bytes) = 0;
    // The terminal shows the screen: the line editor echoes key by key.
    virtual bool ShowsTerminal() = 0;
    // On: the terminal passes keys one at a time without echo. Off: the
    // terminal as it was found (its own line editing).
    virtual void RawTerminal(bool on) = 0;
    // How the terminal's bytes group into characters, and one character of
    // them as a Unicode scalar (0: none).
    virtual KeyShape InputShape() { return KeyShape::Bytes; }
    virtual char32_t DecodeKey(std::string_view) { return 0; }
    // The wait for a key was interrupted (a signal) or begins: look at the
    // terminal (its size, a continue after a stop) and draw what it needs.
    virtual void Wake() {}
    // Keys typed now are dropped (the window cannot show the screen).
    virtual bool DiscardKeys() { return false; }
};

// The character of the display code set for a Unicode scalar: its one byte
// (ASCII) or its two bytes; empty when the code set cannot hold it.
std::string InDisplayCodeSet(char32_t c, uint8_t code_set);

// Hand the keyboard its console; returns the one before (nullptr: none).
Console* SetConsole(Console* console);

// INT 21h AH=07h, 08h: one key without echo in AL (CF set at end of input);
// AH=0Ah: buffered line input into SI (byte 0 capacity, byte 1 count back,
// characters from byte 2, ended by CR). Other calls leave the registers.
void Int21(machine::Regs& r);

} // namespace pc::keyboard
