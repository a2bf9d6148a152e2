// SPDX-License-Identifier: Apache-2.0
// Helpers of the console, screen, renderer and keyboard tests.
//
// The console is one per process and writes to file descriptor 1, so tests
// of it run their body in a forked child: with pipes (RunChild) or on a
// pseudo-terminal (PtyChild). FakeResident (tests/support) plays the
// resident's code-set services in process. VtScreen is a small terminal of the tests' own that
// reads what the renderer writes, with glibc's character widths.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "machine/interrupts.h"
#include "machine/regs.h"
#include "tests/support/fake_resident.h"

namespace qltest {

struct ChildResult {
    std::string out; // what the child wrote to fd 1
    int status = -1; // exit status, or 128 + signal
};

// Runs body in a forked child with stdin fed `input` (then closed) and fd 1
// captured; the child sets `env` first, starts with a blank screen and ends
// with exit(body()).
ChildResult RunChild(const std::function<int()>& body, const std::string& input = {},
                     const std::map<std::string, std::string>& env = {});

// A forked child on a pseudo-terminal of the given size.
class PtyChild {
public:
    PtyChild(const std::function<int()>& body, int columns = 80, int rows = 25,
             const std::map<std::string, std::string>& env = {});
    ~PtyChild();
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    // Reads from the terminal until `text` has been seen (true) or time is
    // up; `from`: in the output from there on.
    bool WaitFor(const std::string& text, int timeout_ms = 5000, std::size_t from = 0);
    void Type(const std::string& bytes);
    void Signal(int sig);
    // The terminal's new size (the child gets SIGWINCH).
    void Resize(int columns, int rows);
    // Waits for the end; exit status or 128 + signal. Reads what is left.
    int Wait(int timeout_ms = 5000);
    // The terminal's local modes now (ICANON, ECHO ...).
    unsigned local_modes() const;
    // Waits until the child has put the terminal in raw mode (ICANON off).
    bool WaitForRawMode(int timeout_ms = 5000);

    const std::string& output() const { return output_; }

private:
    void ReadAvailable(int timeout_ms);
    int master_ = -1;
    pid_t pid_ = -1;
    std::string output_;
};

// A terminal of 80 x 25 that interprets what the renderer writes: UTF-8 text
// (widths from glibc's wcwidth), CR, LF, BS, BEL, ESC[H / ESC[r;cH, ESC[2J,
// ESC[nA/B/C/D, ESC[K, ESC[0m / ESC[m, ESC[7m, ESC[?25l/h, ESC ( B.
class VtScreen {
public:
    VtScreen();
    void Feed(const std::string& bytes);
    // The 25 rows as text (as ScreenText's first 25 lines, without "\n").
    std::vector<std::string> Rows() const;
    // The 25 rows of reverse marks: '#' reverse, '.' normal.
    std::vector<std::string> ReverseRows() const;
    int row() const { return row_; }
    int column() const { return column_; }
    int bells() const { return bells_; }
    bool cursor_visible() const { return cursor_visible_; }
    bool reverse() const { return reverse_; }

private:
    struct Cell {
        std::string glyph = " ";
        bool reverse = false;
        bool continuation = false;
    };
    void Put(char32_t c);
    void LineFeed();
    void Csi(const std::string& params, char final);

    std::vector<Cell> cells_;
    int row_ = 0;
    int column_ = 0;
    bool pending_wrap_ = false;
    bool reverse_ = false;
    bool cursor_visible_ = true;
    int bells_ = 0;
    std::string partial_;
};

// True when the C.UTF-8 locale gives glibc's widths (VtScreen needs it).
bool HaveUtf8Locale();

// Terminal bytes made readable for golden files: ESC as "\e", BEL as "\a",
// CR as "\r", LF as "\n" followed by a line end; a line end also before each
// absolute cursor position.
std::string Visible(const std::string& bytes);

// Compares with tests/golden/platform/<name> (QL_UPDATE_GOLDEN: golden.h).
void ExpectGolden(const std::string& name, const std::string& actual);

// DOS buffered line input (INT 21h AH=0Ah) on a block of capacity 20, as the
// programs read a line: the block receives the count and the characters.
struct LineInput {
    uint8_t block[22] = {20};
    machine::Regs regs{}; // as the call left them (CF: end of input)
    uint8_t count() const { return block[1]; }
    std::string text() const { return std::string(reinterpret_cast<const char*>(block + 2), block[1]); }
};
LineInput ReadLine();

} // namespace qltest
