#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/services.h"

namespace platform::keyboard {

Key KeyParser::Feed(uint8_t byte) {
    switch (state_) {
    case State::Ground:
        break;
    case State::Escape:
        if (byte == '[') {
            state_ = State::Csi;
        } else if (byte == 'O') {
            state_ = State::Ss3;
        } else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
            state_ = State::String;
        } else if (byte != 0x1B) {
            state_ = State::Ground; // ESC with one byte (Alt and a key)
        }
        return {};
    case State::Csi:
        // Parameters and intermediates 20h-3Fh; a final byte 40h-7Eh ends it.
        if (byte >= 0x40 && byte <= 0x7E) state_ = State::Ground;
        else if (byte < 0x20 || byte > 0x3F) state_ = State::Ground;
        return {};
    case State::Ss3:
        state_ = State::Ground;
        return {};
    case State::String:
        if (byte == 0x07) state_ = State::Ground;
        else if (byte == 0x1B) state_ = State::StringEscape;
        return {};
    case State::StringEscape:
        state_ = byte == '\\' ? State::Ground : State::String;
        return {};
    }
    switch (byte) {
    case 0x1B:
        state_ = State::Escape;
        return {};
    case 0x08:
    case 0x7F:
        return {KeyKind::Backspace, 0};
    case '\r':
    case '\n':
        return {KeyKind::Enter, 0};
    default:
        break;
    }
    if (byte < 0x20) return {};
    return {KeyKind::Char, byte};
}

bool LineEditor::Feed(Key key, std::string& echo, bool bell) {
    switch (key.kind) {
    case KeyKind::None:
        return false;
    case KeyKind::Enter:
        echo += '\r';
        return true;
    case KeyKind::Backspace:
        if (!text_.empty()) {
            text_.pop_back();
            echo += "\b \b";
        }
        return false;
    case KeyKind::Char:
        if (static_cast<int>(text_.size()) < max_chars_) {
            text_ += static_cast<char>(key.byte);
            echo += static_cast<char>(key.byte);
        } else if (bell) {
            echo += '\a';
        }
        return false;
    }
    return false;
}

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

// Ctrl-Z: the shell gets the terminal as it was; raw mode comes back when
// the program is continued.
void OnStop(int sig) {
    int saved_errno = errno;
    bool was_raw = g_terminal.raw != 0;
    RestoreTerminal();
    g_terminal.resume_raw = was_raw ? 1 : 0;
    RaiseWithDefaultAction(sig);
    // Continued.
    std::signal(sig, &OnStop);
    errno = saved_errno;
}

// Continued (after Ctrl-Z and fg): raw mode again.
void OnContinue(int) {
    int saved_errno = errno;
    g_continued = 1;
    if (g_terminal.resume_raw && tcsetattr(0, TCSADRAIN, &g_terminal.raw_mode) == 0) g_terminal.raw = 1;
    g_terminal.resume_raw = 0;
    errno = saved_errno;
}

void CheckInput() {
    if (g_input.checked) return;
    g_input.checked = true;
    g_input.terminal = isatty(0) != 0;
}

void EnterRawMode() {
    if (g_terminal.raw) return;
    if (!g_terminal.have_saved) {
        if (tcgetattr(0, &g_terminal.saved) != 0) return;
        g_terminal.have_saved = true;
    }
    if (g_terminal.cleanup_slot < 0) {
        g_terminal.cleanup_slot = RegisterCleanup(&RestoreTerminal);
        InstallSignalHandlers();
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
            cont.sa_flags = SA_RESTART;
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

// Fills the buffer; false at end of input.
bool Fill() {
    if (g_input.eof) return false;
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
        if (k.kind != KeyKind::None) return k;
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
void ReadKey(Regs& r) {
    CheckInput();
    console::BeforeKeyboardRead();
    bool end = false;
    Key k{};
    if (g_input.terminal) {
        EnterRawMode();
        k = NextTerminalKey(end);
    } else {
        k = NextStreamKey(end);
    }
    uint8_t al = 0x0D;
    if (k.kind == KeyKind::Char) al = k.byte;
    else if (k.kind == KeyKind::Backspace) al = 0x08;
    r.set_al(al);
    r.cf = end;
}

// AH=0Ah on the block at SI.
void ReadLine(Regs& r) {
    CheckInput();
    console::BeforeKeyboardRead();
    if (r.si == nullptr || r.si_size < 3) {
        r.cf = false;
        return;
    }
    int capacity = r.si[0];
    int max_chars = std::min(capacity > 0 ? capacity - 1 : 0, static_cast<int>(r.si_size) - 3);
    LineEditor editor(max_chars);
    bool end = false;
    bool any = false;
    if (g_input.terminal && console::ShowsTerminal()) {
        // The DOS line editor on the raw terminal: each key echoed at once.
        EnterRawMode();
        for (;;) {
            Key k = NextTerminalKey(end);
            if (end) break;
            any = true;
            std::string echo;
            bool done = editor.Feed(k, echo, true);
            if (!echo.empty()) console::Echo(echo);
            if (done) break;
        }
    } else {
        // A pipe, a file, or a terminal that edits the line itself (raw display).
        if (g_input.terminal) RestoreTerminal();
        std::string echo;
        for (;;) {
            Key k = NextStreamKey(end);
            if (end) break;
            any = true;
            if (editor.Feed(k, echo, false)) break;
        }
        if (any && end) echo += '\r'; // a last line without its line end
        if (!echo.empty()) console::Echo(echo);
    }
    const std::string& text = editor.text();
    std::size_t n = text.size();
    r.si[1] = static_cast<uint8_t>(n);
    std::copy(text.begin(), text.end(), r.si + 2);
    r.si[2 + n] = 0x0D;
    r.cf = end && !any;
}

} // namespace

bool TakeContinued() {
    if (!g_continued) return false;
    g_continued = 0;
    return true;
}

void RestoreTerminal() {
    g_terminal.resume_raw = 0;
    if (g_terminal.raw && g_terminal.have_saved) {
        tcsetattr(0, TCSADRAIN, &g_terminal.saved);
        g_terminal.raw = 0;
    }
}

void Int21(Regs& r) {
    switch (r.ah()) {
    case 0x07: // one key without echo: AL back (CF at end of input)
    case 0x08:
        ReadKey(r);
        break;
    case 0x0A: // buffered line input at SI: byte 0 capacity, byte 1 count back
        ReadLine(r);
        break;
    default:
        break;
    }
}

} // namespace platform::keyboard
