// SPDX-License-Identifier: Apache-2.0
#include "tests/platform/console_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>

#include "terminal/console.h"
#include "tests/support/golden.h"
#include "tests/support/run.h"

namespace qltest {

namespace {

// Runs a test body in a forked child, with its standard streams on pipes or on a pseudo-terminal,
// and reduces its end to one number: the exit code, or 128 plus the signal, so SIGTERM (15) gives
// 143. A PtyChild gathers what the child writes into one buffer, which grows only while one of its
// waiting methods reads. VtScreen is a separate model of an 80 by 25 terminal: Feed cuts a byte
// stream into characters and escape sequences and passes them to Put and Csi, which share the
// cursor, the reverse flag and the pending wrap. Rows and ReverseRows then show the resulting
// cells as text.
int StatusOf(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

// An empty value removes the variable, so a variable set to the empty string cannot be asked for
// here.
void ApplyEnv(const std::map<std::string, std::string>& env) {
    for (const auto& [k, v] : env) {
        if (v.empty())
            unsetenv(k.c_str());
        else
            setenv(k.c_str(), v.c_str(), 1);
    }
}

} // namespace

ChildResult RunChild(const std::function<int()>& body, const std::string& input,
                     const std::map<std::string, std::string>& env) {
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    // Text still in stdio buffers would be copied by the fork and written a second time when the
    // child exits.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        // The child's own copy of in_pipe[1] must go too: while any write end is open, its
        // standard input never reaches end of file.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
        ApplyEnv(env);
        terminal::console::GetScreen().Reset(); // as a new process has it
        // Exit runs the atexit handlers and flushes stdio, and keeps the child from returning into
        // the caller's test code.
        std::exit(body());
    }
    close(in_pipe[0]);
    // With the parent's write end open, the read loop below would never see end of file.
    close(out_pipe[1]);
    // A child that ends without reading its input then makes write fail, which stops the loop,
    // where SIGPIPE would kill the test process. The setting stays, and children forked later
    // inherit it.
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    while (written < input.size()) {
        ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    close(in_pipe[1]);
    ChildResult result;
    char buf[4096];
    // Output is drained to end of file before waitpid, since a child that fills the pipe blocks
    // and would never exit.
    for (;;) {
        ssize_t n = read(out_pipe[0], buf, sizeof buf);
        if (n > 0)
            result.out.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(out_pipe[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = StatusOf(wstatus);
    return result;
}

// forkpty makes the terminal the child's standard input, output and error, so error messages land
// in the same buffer as output. The parent keeps the master side and the child's id; the child
// never leaves this constructor.
PtyChild::PtyChild(const std::function<int()>& body, int columns, int rows,
                   const std::map<std::string, std::string>& env) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    std::fflush(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        // A terminal the renderer knows, whatever the caller's TERM; a test
        // that wants another names it in env.
        setenv("TERM", "xterm", 1);
        // Applied after the default so that a TERM in env replaces it, and an empty one removes
        // it.
        ApplyEnv(env);
        terminal::console::GetScreen().Reset(); // as a new process has it
        std::exit(body());
    }
}

// Kills and reaps a child that is still owned. Wait sets pid_ to -1 once it has reaped the child,
// so an id that may have been given to another process is not signalled.
PtyChild::~PtyChild() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

// Makes at most one read of up to 4096 bytes. A timeout and a failed read look the same to the
// caller, which has to check the buffer or its own deadline.
void PtyChild::ReadAvailable(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
}

// Looks in the buffer before reading, so text that came earlier counts, even with a zero timeout;
// a larger from skips old output. Each search starts again at from, which finds text split between
// two reads.
bool PtyChild::WaitFor(const std::string& text, int timeout_ms, std::size_t from) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output_.find(text, from) == std::string::npos) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        ReadAvailable(static_cast<int>(left));
    }
    return true;
}

// The bytes arrive as if from the keyboard, so the terminal's modes apply to them: with ISIG set,
// 03h normally becomes SIGINT and is not read as a character.
void PtyChild::Type(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void PtyChild::Signal(int sig) {
    kill(pid_, sig);
}

// Changing the size on the master side makes the kernel send SIGWINCH to the terminal's foreground
// process group.
void PtyChild::Resize(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
}

// Reads between the non-blocking waitpid calls, because a child with more output than the terminal
// buffers would otherwise block and never end. A child that outlives the timeout is killed and
// gives -1.
int PtyChild::Wait(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int wstatus = 0;
    for (;;) {
        ReadAvailable(20);
        pid_t w = waitpid(pid_, &wstatus, WNOHANG);
        if (w == pid_) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &wstatus, 0);
            pid_ = -1;
            return -1;
        }
    }
    pid_ = -1;
    // What the child wrote just before its end may still be in the terminal; these reads collect
    // it.
    for (int i = 0; i < 5; ++i) ReadAvailable(10);
    return StatusOf(wstatus);
}

unsigned PtyChild::local_modes() const {
    termios t{};
    tcgetattr(master_, &t);
    return static_cast<unsigned>(t.c_lflag);
}

// Takes a cleared ICANON as the sign of raw mode. Keys typed before that would be held back until
// a line end. Output read while waiting stays in the buffer for WaitFor.
bool PtyChild::WaitForRawMode(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while ((local_modes() & ICANON) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ReadAvailable(10);
    }
    return true;
}

namespace {

// The UTF-8 locale whose widths VtScreen uses, apart from the process's own
// (which the tests leave as they found it); null where there is none.
locale_t Utf8Locale() {
    // Made on first use and never freed, so the handle is valid for each InUtf8 scope.
    static const locale_t utf8 = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0)) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return utf8;
}

// This thread in the UTF-8 locale for a scope.
class InUtf8 {
public:
    // uselocale changes the calling thread only and returns the locale it replaces, which is not
    // null even when that is the global one. A null before_ therefore means that nothing was
    // changed and nothing is to be put back.
    InUtf8() : before_(Utf8Locale() != static_cast<locale_t>(0) ? uselocale(Utf8Locale()) : static_cast<locale_t>(0)) {}
    ~InUtf8() {
        if (before_ != static_cast<locale_t>(0)) uselocale(before_);
    }
    InUtf8(const InUtf8&) = delete;
    InUtf8& operator=(const InUtf8&) = delete;

private:
    locale_t before_;
};

} // namespace

// Checks the widths themselves as well as the locale: a CJK ideograph (U+4E00) must take two
// columns and a box-drawing line (U+2500) one.
bool HaveUtf8Locale() {
    const InUtf8 utf8;
    return Utf8Locale() != static_cast<locale_t>(0) && wcwidth(0x4E00) == 2 && wcwidth(0x2500) == 1;
}

// Cells lie row after row, so row 2, column 5 is cell 2 * 80 + 5 = 165.
VtScreen::VtScreen() : cells_(80 * 25) {}

// On the last row the screen scrolls: the top 80 cells go, 80 new ones join at the end and the
// cursor's row stays 24. The column is left alone.
void VtScreen::LineFeed() {
    if (row_ == 24) {
        cells_.erase(cells_.begin(), cells_.begin() + 80);
        cells_.resize(80 * 25);
    } else {
        ++row_;
    }
}

void VtScreen::Put(char32_t c) {
    const InUtf8 utf8;
    int w = wcwidth(static_cast<wchar_t>(c));
    // Control and combining characters, with width -1 or 0, take a cell of their own.
    if (w < 1) w = 1;
    // A wide character is never split between rows: at column 78 it fits (78 + 2 = 80), at column
    // 79 it moves to the next row.
    if (pending_wrap_ || column_ + w > 80) {
        column_ = 0;
        LineFeed();
        pending_wrap_ = false;
    }
    std::string glyph;
    if (c < 0x80) {
        glyph = static_cast<char>(c);
    } else {
        std::mbstate_t st{};
        char buf[8] = {};
        std::size_t n = std::wcrtomb(buf, static_cast<wchar_t>(c), &st);
        glyph.assign(buf, n == static_cast<std::size_t>(-1) ? 0 : n);
    }
    Cell& cell = cells_[static_cast<std::size_t>(row_ * 80 + column_)];
    cell = {glyph, reverse_, false};
    // The right half holds no glyph, so Rows gives the character once while ReverseRows still
    // marks both columns.
    if (w == 2) cells_[static_cast<std::size_t>(row_ * 80 + column_ + 1)] = {"", reverse_, true};
    column_ += w;
    if (column_ >= 80) {
        // The wrap waits for the next character. Eighty characters followed by CR LF thus move
        // down one row, not two.
        column_ = 79;
        pending_wrap_ = true;
    }
}

void VtScreen::Csi(const std::string& params, char final) {
    std::vector<int> n;
    bool private_mode = !params.empty() && params[0] == '?';
    std::string p = private_mode ? params.substr(1) : params;
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t semi = p.find(';', start);
        std::string part = p.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        // A parameter left out is kept as -1, so that those after it hold their positions.
        n.push_back(part.empty() ? -1 : std::atoi(part.c_str()));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    // Missing and zero parameters both take the default. For 'H', "3;10" gives row 2, column 9
    // counted from 0, and no parameters give the top left corner.
    auto arg = [&](std::size_t i, int def) { return i < n.size() && n[i] > 0 ? n[i] : def; };
    pending_wrap_ = false;
    if (private_mode) {
        if (p == "25" && final == 'l') cursor_visible_ = false;
        if (p == "25" && final == 'h') cursor_visible_ = true;
        return;
    }
    switch (final) {
    case 'H':
        row_ = std::min(arg(0, 1), 25) - 1;
        column_ = std::min(arg(1, 1), 80) - 1;
        break;
    case 'J':
        if (arg(0, 0) == 2)
            for (auto& c : cells_) c = Cell{};
        break;
    case 'A': row_ = std::max(0, row_ - arg(0, 1)); break;
    case 'B': row_ = std::min(24, row_ + arg(0, 1)); break;
    case 'C': column_ = std::min(79, column_ + arg(0, 1)); break;
    case 'D': column_ = std::max(0, column_ - arg(0, 1)); break;
    case 'K': // to the end of the line
        for (int c = column_; c < 80 && arg(0, 0) == 0; ++c) cells_[static_cast<std::size_t>(row_ * 80 + c)] = Cell{};
        break;
    case 'm':
        // Parameters act from left to right, so "0;7" ends in reverse; a bare 'm' arrives as -1
        // and resets. Values such as colours have no effect.
        for (std::size_t i = 0; i < std::max<std::size_t>(n.size(), 1); ++i) {
            int v = i < n.size() ? n[i] : 0;
            if (v <= 0)
                reverse_ = false;
            else if (v == 7)
                reverse_ = true;
            else if (v == 27)
                reverse_ = false;
        }
        break;
    // An unknown sequence fails the test, since skipping it could leave this screen different from
    // what a terminal shows.
    default: ADD_FAILURE() << "unexpected CSI " << params << final; break;
    }
}

// A sequence or UTF-8 character cut off at the end of the bytes is kept in partial_ and put before
// the next call's bytes. ESC "[1" followed by "2;5H" thus acts as one cursor move.
void VtScreen::Feed(const std::string& bytes) {
    std::string data = partial_ + bytes;
    partial_.clear();
    std::size_t i = 0;
    while (i < data.size()) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        if (b == 0x1B) {
            if (i + 1 >= data.size()) {
                partial_ = data.substr(i);
                return;
            }
            if (data[i + 1] == '(' || data[i + 1] == ')') { // a character set designation (terminfo's sgr0)
                if (i + 2 >= data.size()) {
                    partial_ = data.substr(i);
                    return;
                }
                i += 3;
                continue;
            }
            if (data[i + 1] != '[') {
                ADD_FAILURE() << "unexpected escape " << data[i + 1];
                i += 2;
                continue;
            }
            // The search for the final byte (40h to 7Eh) starts after the '[', which is itself in
            // that range.
            std::size_t j = i + 2;
            while (j < data.size() &&
                   (static_cast<unsigned char>(data[j]) < 0x40 || static_cast<unsigned char>(data[j]) > 0x7E))
                ++j;
            if (j >= data.size()) {
                partial_ = data.substr(i);
                return;
            }
            Csi(data.substr(i + 2, j - i - 2), data[j]);
            i = j + 1;
            continue;
        }
        if (b == '\r') {
            column_ = 0;
            pending_wrap_ = false;
            ++i;
            continue;
        }
        if (b == '\n') {
            LineFeed();
            pending_wrap_ = false;
            ++i;
            continue;
        }
        if (b == '\b') {
            if (column_ > 0) --column_;
            pending_wrap_ = false;
            ++i;
            continue;
        }
        if (b == '\a') {
            ++bells_;
            ++i;
            continue;
        }
        if (b < 0x80) {
            Put(b);
            ++i;
            continue;
        }
        // The lead byte gives the length; a continuation byte without a lead counts as one byte
        // and shows as U+FFFD.
        int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (i + static_cast<std::size_t>(len) > data.size()) {
            partial_ = data.substr(i);
            return;
        }
        // The mask keeps the lead byte's payload bits: for E4 B8 AD it is 0Fh, leaving 4, and the
        // two following bytes make it 138h and then 4E2Dh.
        char32_t c = len == 1 ? 0xFFFD : static_cast<char32_t>(b & (0xFF >> (len + 1)));
        for (int k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(data[i + static_cast<std::size_t>(k)]) & 0x3F);
        Put(c);
        i += static_cast<std::size_t>(len);
    }
}

// Right halves are left out and glyphs may be several bytes long, so an index into a row's string
// is not a column.
std::vector<std::string> VtScreen::Rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) {
        std::string s;
        for (int c = 0; c < 80; ++c) {
            const Cell& cell = cells_[static_cast<std::size_t>(r * 80 + c)];
            if (!cell.continuation) s += cell.glyph;
        }
        rows.push_back(s);
    }
    return rows;
}

// Each cell gives exactly one character, so here the index in the string is the column.
std::vector<std::string> VtScreen::ReverseRows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) {
        std::string s;
        for (int c = 0; c < 80; ++c) s += cells_[static_cast<std::size_t>(r * 80 + c)].reverse ? '#' : '.';
        rows.push_back(s);
    }
    return rows;
}

// Makes terminal output readable as lines of text: "ab" ESC "[2;1Hc" becomes "ab" and, on a line
// of its own, "\e[2;1Hc". Only the ESC byte is replaced; the rest of a sequence passes through as
// ordinary text.
std::string Visible(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\x1b') {
            // A line end before each absolute cursor position.
            std::size_t j = i + 2;
            while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) ++j;
            if (i + 1 < bytes.size() && bytes[i + 1] == '[' && j < bytes.size() && bytes[j] == 'H' && !out.empty() &&
                out.back() != '\n')
                out += '\n';
            out += "\\e";
        } else if (c == '\a') {
            out += "\\a";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n\n";
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

void ExpectGolden(const std::string& name, const std::string& actual) {
    ExpectGoldenFile("platform/" + name, actual);
}

// The block's address and size must be in the registers before the call; the registers and the
// block as the call leaves them go back to the test together.
LineInput ReadLine() {
    LineInput line;
    line.regs.ax = 0x0A00;
    line.regs.si = line.block;
    line.regs.si_size = sizeof line.block;
    machine::int21(line.regs);
    return line;
}

} // namespace qltest
