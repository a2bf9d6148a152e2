// SPDX-License-Identifier: Apache-2.0
// The DOS console input calls: standard input read for keys and lines, and
// the INT 21h dispatcher (see keyboard.h).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "pc/keyboard.h"
#include "pc/video.h"

namespace pc::keyboard {

namespace {

// Standard input, read through one buffer for both kinds of call.
struct Input {
    bool checked = false;
    bool terminal = false;
    bool eof = false;
    bool skip_lf = false; // a CR ended the last line or key: drop the LF of CR LF
    uint8_t buffer[4096] = {};
    std::size_t pos = 0;
    std::size_t len = 0;
    KeyParser parser;
};

Input g_input;

Console* g_console = nullptr;

void BeforeRead() {
    if (g_console != nullptr) g_console->BeforeRead();
}

void Echo(std::string_view bytes) {
    if (g_console != nullptr) g_console->Echo(bytes);
}

bool ShowsTerminal() {
    return g_console != nullptr && g_console->ShowsTerminal();
}

void RawTerminal(bool on) {
    if (g_console != nullptr) g_console->RawTerminal(on);
}

void CheckInput() {
    if (g_input.checked) return;
    g_input.checked = true;
    g_input.terminal = isatty(0) != 0;
    if (g_input.terminal && g_console != nullptr && g_console->ShowsTerminal()) {
        g_input.parser.set_shape(g_console->InputShape());
    }
}

// On a terminal: waits until standard input has bytes, waking for the
// console's signals. They are blocked while the console looks at the
// terminal and let in only during the wait (ppoll), so none is missed.
void WaitForTerminalInput() {
    if (g_console == nullptr) return;
    sigset_t watched, before;
    sigemptyset(&watched);
    sigaddset(&watched, SIGWINCH);
    sigaddset(&watched, SIGCONT);
    sigprocmask(SIG_BLOCK, &watched, &before);
    for (;;) {
        g_console->Wake();
        pollfd p{0, POLLIN, 0};
        const int n = ppoll(&p, 1, nullptr, &before);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0 && g_console->DiscardKeys()) {
            uint8_t dropped[256];
            if (read(0, dropped, sizeof dropped) > 0) continue;
        }
        break;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Fills the buffer; false at end of input.
bool Fill() {
    if (g_input.eof) return false;
    if (g_input.terminal) WaitForTerminalInput();
    for (;;) {
        ssize_t n = read(0, g_input.buffer, sizeof g_input.buffer);
        if (n > 0) {
            g_input.pos = 0;
            g_input.len = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        g_input.eof = true; // end of file, or a terminal that hung up
        return false;
    }
}

// Next byte of standard input; -1 at end of input.
int NextByte() {
    if (g_input.pos == g_input.len && !Fill()) return -1;
    return g_input.buffer[g_input.pos++];
}

// More input within a short time (the rest of an escape sequence).
bool MoreSoon() {
    if (g_input.pos < g_input.len) return true;
    pollfd p{0, POLLIN, 0};
    for (;;) {
        int n = poll(&p, 1, 50);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

// Next key from the terminal; Enter with `end` set at end of input.
Key NextTerminalKey(bool& end) {
    for (;;) {
        if (g_input.parser.in_sequence() && !MoreSoon()) g_input.parser.Reset();
        int b = NextByte();
        if (b < 0) {
            end = true;
            return {KeyKind::Enter, 0};
        }
        Key k = g_input.parser.Feed(static_cast<uint8_t>(b));
        if (k.kind == KeyKind::None) continue;
        if (k.kind == KeyKind::Char && !k.bytes.empty()) {
            // A character of the terminal's encoding, in the display code set.
            const char32_t u = g_console != nullptr ? g_console->DecodeKey(k.bytes) : 0;
            const std::string held = u != 0 ? InDisplayCodeSet(u, video::DisplayCodeSet()) : std::string();
            if (held.empty()) {
                k.unheld = true;
            } else {
                k.byte = static_cast<uint8_t>(held[0]);
                k.bytes = held.size() > 1 ? held : std::string();
            }
        }
        return k;
    }
}

// Next key from a file or pipe (see keyboard.h).
Key NextStreamKey(bool& end) {
    for (;;) {
        int b = NextByte();
        if (b < 0) {
            end = true;
            return {KeyKind::Enter, 0};
        }
        bool skip = g_input.skip_lf;
        g_input.skip_lf = false;
        if (b == '\n' && skip) continue;
        if (b == '\r') {
            g_input.skip_lf = true;
            return {KeyKind::Enter, 0};
        }
        if (b == '\n') return {KeyKind::Enter, 0};
        if (b == 0x08 || b == 0x7F) return {KeyKind::Backspace, 0};
        return {KeyKind::Char, static_cast<uint8_t>(b)};
    }
}

// AH=07h, 08h: AL the key; CF at end of input.
void ReadKey(machine::Regs& r) {
    CheckInput();
    BeforeRead();
    bool end = false;
    Key k{};
    if (g_input.terminal) {
        RawTerminal(true);
        k = NextTerminalKey(end);
    } else {
        k = NextStreamKey(end);
    }
    uint8_t al = 0x0D;
    uint8_t ah = 0;
    if (k.kind == KeyKind::Char && k.unheld) {
        al = '?';
    } else if (k.kind == KeyKind::Char) {
        al = k.byte;
        if (k.bytes.size() > 1) ah = static_cast<uint8_t>(k.bytes[1]);
    } else if (k.kind == KeyKind::Backspace) {
        al = 0x08;
    }
    r.set_al(al);
    r.set_ah(ah); // 0 for a key of one byte, a pipe's included: never the function number
    r.cf = end;
}

// AH=0Ah on the block at SI.
void ReadLine(machine::Regs& r) {
    CheckInput();
    BeforeRead();
    if (r.si == nullptr || r.si_size < 3) {
        r.cf = false;
        return;
    }
    int capacity = r.si[0];
    int max_chars = std::min(capacity > 0 ? capacity - 1 : 0, static_cast<int>(r.si_size) - 3);
    LineEditor editor(max_chars);
    bool end = false;
    bool any = false;
    if (g_input.terminal && ShowsTerminal()) {
        // The DOS line editor on the raw terminal: each key echoed at once.
        RawTerminal(true);
        for (;;) {
            Key k = NextTerminalKey(end);
            if (end) break;
            any = true;
            std::string echo;
            bool done = editor.Feed(k, echo, true);
            if (!echo.empty()) Echo(echo);
            if (done) break;
        }
    } else {
        // A pipe, a file, or a terminal that edits the line itself (raw display).
        if (g_input.terminal) RawTerminal(false);
        std::string echo;
        for (;;) {
            Key k = NextStreamKey(end);
            if (end) break;
            any = true;
            if (editor.Feed(k, echo, false)) break;
        }
        if (any && end) echo += '\r'; // a last line without its line end
        if (!echo.empty()) Echo(echo);
    }
    const std::string& text = editor.text();
    std::size_t n = text.size();
    r.si[1] = static_cast<uint8_t>(n);
    std::copy(text.begin(), text.end(), r.si + 2);
    r.si[2 + n] = 0x0D;
    r.cf = end && !any;
}

} // namespace

Console* SetConsole(Console* console) {
    Console* before = g_console;
    g_console = console;
    return before;
}

void Int21(machine::Regs& r) {
    switch (r.ah()) {
    case 0x07: // one key without echo: AL back (CF at end of input)
    case 0x08: ReadKey(r); break;
    case 0x0A: // buffered line input at SI: byte 0 capacity, byte 1 count back
        ReadLine(r);
        break;
    default: break;
    }
}

} // namespace pc::keyboard
