// SPDX-License-Identifier: Apache-2.0
// The console: the choice of display, raw output byte for byte, the code-set
// question per Write, the screen dump, the full screen on a terminal, and
// the output and terminal at every end (exit, Shutdown, signals).
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>

#include "machine/interrupts.h"
#include "terminal/console.h"
#include "tests/platform/console_child.h"
#include "tests/support/run.h"

namespace {

using machine::Regs;
using qltest::RunChild;
namespace console = terminal::console;

// Moves the cursor by INT 10h AH=02h, with zero-based coordinates packed into DX: Locate(3, 4)
// passes DX=0304h. Regs r{} zeroes the other registers, so BH selects page 0.
void Locate(int row, int column) {
    Regs r{};
    r.ax = 0x0200;
    r.set_dh(static_cast<uint8_t>(row));
    r.set_dl(static_cast<uint8_t>(column));
    machine::int10(r);
}

// Blanks the screen as a DOS program would: AH=09h writes the character in AL (20h, a space) with
// attribute 07h into CX=2000 cells, which is 80 x 25. AH=09h fills from the cursor onwards without
// moving it, so the Locate must come first and the cursor is still at 0,0 afterwards.
void Cls() {
    Locate(0, 0);
    Regs r{};
    r.ax = 0x0920;
    r.bx = 0x0007;
    r.cx = 2000;
    machine::int10(r);
}

// Reverses one cell by reading its character with AH=08h and writing it back with attribute 70h.
// It works on a cell, not a character, so a two-byte Big5 character needs two calls, one for each
// column. The cursor stays on the cell, so callers position it again before writing.
void Inverse(int row, int column) {
    Locate(row, column);
    Regs r{};
    r.ax = 0x0800;
    machine::int10(r);
    Regs w{};
    w.ax = static_cast<uint16_t>(0x0900 | r.al());
    w.bx = 0x0070;
    w.cx = 1;
    machine::int10(w);
}

// These 11 bytes fill 11 columns, two for each double-byte character. The trail bytes 7Eh and 77h
// are also printable ASCII, so reading them as single bytes would give other text. The three frame
// characters cover six columns, which is why the UTF-8 tests expect five glyphs and a blank: ╭───╮
// and a space.
const std::string BIG5_TEXT = "\xA4\xA4\xA4\xE5 \xA2\x7E\xA2\x77\xA2\xA1"; // 中文 ╭─╮

// A session of console calls of every kind.
int MixedSession() {
    qltest::FakeResident resident(0);
    console::Init(console::Layout::FullScreen);
    console::Write("first\n");
    Cls();
    Locate(3, 4);
    console::Write(BIG5_TEXT);
    // Columns 4 and 5 are the two halves of the first character; the UTF-8 test expects its
    // reverse marks in exactly these places.
    Inverse(3, 4);
    Inverse(3, 5);
    Locate(10, 0);
    // The bell takes no cell and the line feed moves from row 10 to row 11, so the 'z' lands at
    // 11,0 and the cursor ends at 11,1.
    console::Write("\a\n");
    console::WriteByte('z');
    console::Shutdown();
    return 0;
}

TEST(ConsoleRaw, OutputIsTheProgramsBytesOnly) {
    for (const char* display : {"raw", ""}) { // forced, and chosen for a pipe
        SCOPED_TRACE(display);
        auto result = RunChild(MixedSession, "", {{"QL_DISPLAY", display}});
        EXPECT_EQ(result.status, 0);
        // Clearing, cursor moves and reversed cells leave no trace here, and the Big5 bytes come
        // through unconverted.
        EXPECT_EQ(result.out, "first\n" + BIG5_TEXT + "\a\nz");
    }
}

TEST(ConsoleRaw, BufferedOutputReachesStandardOutputAtExit) {
    auto result = RunChild(
        [] {
            qltest::FakeResident resident(0);
            console::Init(console::Layout::Stream);
            console::Write(std::string(100000, 'a'));
            console::Write("end");
            // RunChild passes this value to exit(), so the output has to be written by what runs
            // at exit, and the status must still be 3.
            return 3; // exit without Shutdown
        },
        "", {{"QL_DISPLAY", "raw"}});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, std::string(100000, 'a') + "end");
}

TEST(ConsoleRaw, BufferedOutputReachesStandardOutputOnASignal) {
    auto result = RunChild(
        [] {
            qltest::FakeResident resident(0);
            console::Init(console::Layout::Stream);
            console::Write("before the signal");
            // A signal's default action ends the process without running exit handlers, so the
            // pending text has to be written on the signal path itself. The expected status, 128 +
            // SIGTERM, also requires that handling the signal does not turn it into a normal exit.
            raise(SIGTERM);
            return 0;
        },
        "", {{"QL_DISPLAY", "raw"}});
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_EQ(result.out, "before the signal");
}

TEST(ConsoleUtf8, ForcedOnAPipe) {
    if (!qltest::HaveUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale for the test terminal";
    auto result = RunChild(MixedSession, "", {{"QL_DISPLAY", "utf8"}});
    EXPECT_EQ(result.status, 0);
    // The text before the clear is streamed, with LF sent as CR LF. That leaves the cursor on row
    // 1, so the Locate(0, 0) in Cls shows up as one move up (ESC[A) before the attribute reset,
    // home and clear.
    EXPECT_TRUE(result.out.starts_with("first\r\n\x1b[A\x1b[0m\x1b[H\x1b[2J")) << qltest::Visible(result.out);
    EXPECT_NE(result.out.find('\a'), std::string::npos);
    qltest::VtScreen vt;
    vt.Feed(result.out);
    EXPECT_TRUE(vt.Rows()[3].starts_with("    中文 ╭───╮ ")) << vt.Rows()[3];
    EXPECT_TRUE(vt.ReverseRows()[3].starts_with("....##....."));
    EXPECT_TRUE(vt.Rows()[11].starts_with("z "));
    EXPECT_EQ(vt.row(), 11);
    EXPECT_EQ(vt.column(), 1);
    EXPECT_FALSE(vt.reverse());
    EXPECT_TRUE(vt.cursor_visible());
}

TEST(ConsoleUtf8, StreamThenFullScreen) {
    auto result = RunChild(
        [] {
            qltest::FakeResident resident(0);
            console::Init(console::Layout::Stream);
            console::Write("checks\n");
            // A second Init switches the running console from streaming to full screen; a refusal
            // would end the child with status 1.
            if (!console::Init(console::Layout::FullScreen)) return 1;
            Cls();
            console::Write("menu");
            console::Shutdown();
            return 0;
        },
        "", {{"QL_DISPLAY", "utf8"}});
    EXPECT_EQ(result.status, 0);
    // The cursor is hidden while "menu" is painted and shown again after it. The last reset and
    // cursor-on pair belongs to the end of the session; a stream that ends without Shutdown writes
    // the same pair.
    EXPECT_EQ(qltest::Visible(result.out),
              qltest::Visible("checks\r\n\x1b[A\x1b[0m\x1b[H\x1b[2J\x1b[?25lmenu\x1b[?25h\x1b[0m\x1b[?25h"));
}

TEST(ConsoleUtf8, StreamCursorCallIsARelativeMove) {
    auto result = RunChild(
        [] {
            qltest::FakeResident resident(0);
            console::Init(console::Layout::Stream);
            console::Write("[0]");
            Regs r{};
            r.ax = 0x0300;
            // AH=03h returns the cursor in DX, here column 3 after "[0]". Only AX and DL change
            // for the next call, so the row is kept: 3 - 2 = column 1, sent as ESC[2D, and the '5'
            // overwrites the '0'.
            machine::int10(r);
            r.ax = 0x0200;
            r.set_dl(static_cast<uint8_t>(r.dl() - 2));
            machine::int10(r);
            console::Write("5\n\n");
            return 0;
        },
        "", {{"QL_DISPLAY", "utf8"}});
    EXPECT_EQ(result.out, "[0]\x1b[2D"
                          "5\r\n\r\n\x1b[0m\x1b[?25h");
}

TEST(Console, AsksTheCodeSetOncePerWrite) {
    auto result = RunChild(
        [] {
            qltest::FakeResident resident(0);
            console::Init(console::Layout::Stream);
            console::Write("twenty bytes of text");
            console::Write(BIG5_TEXT);
            // The exit status carries the count to the parent. Two writes of 20 and 11 bytes must
            // give 2; asking per byte would give 31.
            return resident.info_calls();
        },
        "", {{"QL_DISPLAY", "raw"}});
    EXPECT_EQ(result.status, 2);
}

// Before every keyboard read and at Shutdown: "=== screen N ===\n" and the
// screen text.
TEST(Console, ScreenDumpGolden) {
    qltest::TempDir dir;
    std::string dump = dir.file("dump.txt");
    auto result = RunChild(
        [] {
            qltest::FakeResident resident(0);
            console::Init(console::Layout::FullScreen);
            Cls();
            Locate(1, 2);
            console::Write(BIG5_TEXT);
            Inverse(1, 2);
            Inverse(1, 3);
            Locate(3, 2);
            console::Write("answer: ");
            // Takes "42" and causes the first dump. The key read below finds the input used up but
            // still causes the second, and the end of the process makes the third.
            qltest::ReadLine();
            Regs r{};
            r.ax = 0x0800;
            machine::int21(r);
            console::Write("\n");
            return 0; // Shutdown at exit
        },
        "42\n", {{"QL_DISPLAY", "raw"}, {"QL_SCREEN_DUMP", dump}});
    EXPECT_EQ(result.status, 0);
    // The typed "42" is missing because input from a pipe is echoed to the screen, not to the raw
    // output.
    EXPECT_EQ(result.out, BIG5_TEXT + "answer: \n");
    std::string text = qltest::ReadFile(dump);
    EXPECT_TRUE(text.starts_with("=== screen 1 ===\n"));
    EXPECT_NE(text.find("=== screen 3 ===\n"), std::string::npos);
    EXPECT_EQ(text.find("=== screen 4 ==="), std::string::npos);
    qltest::ExpectGolden("console_dump.txt", text);
}

TEST(ConsoleTerminal, FullScreenNeeds80x25) {
    struct Case {
        int columns;
        int rows;
        int status;
    };
    // The first two sizes are one short in a single dimension, so each limit is tested alone; the
    // third is the exact minimum.
    for (const Case& c : {Case{79, 25, 1}, Case{80, 24, 1}, Case{80, 25, 0}, Case{120, 40, 0}}) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        qltest::PtyChild child([] { return console::Init(console::Layout::FullScreen) ? 0 : 1; }, c.columns, c.rows,
                               {{"QL_DISPLAY", ""}});
        EXPECT_EQ(child.Wait(), c.status);
        // Streaming first, then asking for the full screen.
        qltest::PtyChild later(
            [] {
                console::Init(console::Layout::Stream);
                return console::Init(console::Layout::FullScreen) ? 0 : 1;
            },
            c.columns, c.rows, {{"QL_DISPLAY", ""}});
        EXPECT_EQ(later.Wait(), c.status);
    }
}

TEST(ConsoleTerminal, FullScreenPaintsAndLeavesTheCursorBelow) {
    if (!qltest::HaveUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale for the test terminal";
    qltest::PtyChild child(
        [] {
            qltest::FakeResident resident(0);
            if (!console::Init(console::Layout::FullScreen)) return 2;
            Cls();
            Locate(2, 10);
            console::Write(BIG5_TEXT);
            Locate(4, 10);
            console::Write("> ");
            const qltest::LineInput line = qltest::ReadLine();
            console::Write("\n");
            return line.count() == 2 ? 0 : 1;
        },
        80, 25, {{"QL_DISPLAY", ""}});
    // Raw mode shows that the child has reached ReadLine. Bytes typed earlier would meet the
    // terminal's own line editing and echo.
    ASSERT_TRUE(child.WaitForRawMode());
    child.Type("ok\r");
    EXPECT_EQ(child.Wait(), 0);
    qltest::VtScreen vt;
    // The pty turns "\n" into "\r\n"; the renderer writes no bare "\n" in full screen.
    vt.Feed(child.output());
    EXPECT_TRUE(vt.Rows()[2].starts_with("          中文 ╭───╮ ")) << vt.Rows()[2];
    EXPECT_TRUE(vt.Rows()[4].starts_with("          > ok ")) << vt.Rows()[4];
    EXPECT_EQ(vt.row(), 5);
    EXPECT_EQ(vt.column(), 0);
    // The child returned without calling Shutdown, so line mode and echo have to be restored at
    // exit.
    EXPECT_NE(child.local_modes() & ICANON, 0u);
    EXPECT_NE(child.local_modes() & ECHO, 0u);
}

// A full screen that waits for a line: "hello" at row 2, the prompt at row 4.
int WaitingScreen() {
    qltest::FakeResident resident(0);
    if (!console::Init(console::Layout::FullScreen)) return 2;
    Cls();
    Locate(2, 10);
    console::Write("hello " + BIG5_TEXT);
    Locate(4, 0);
    console::Write("> ");
    const qltest::LineInput line = qltest::ReadLine();
    // The brackets show exactly which keys reached the line, so the parent can tell that the
    // dropped ones did not.
    console::Write("\n[" + line.text() + "]\n");
    console::Shutdown();
    return 0;
}

// What the terminal shows of the bytes written from `from` on.
qltest::VtScreen ShownSince(const std::string& out, std::size_t from) {
    qltest::VtScreen vt;
    vt.Feed(out.substr(from));
    return vt;
}

TEST(ConsoleTerminal, ResizeAndContinueRepaintAtOnce) {
    if (!qltest::HaveUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale for the test terminal";
    qltest::PtyChild child(WaitingScreen, 100, 30, {{"QL_DISPLAY", ""}, {"LANG", "C.UTF-8"}, {"TERM", "xterm"}});
    ASSERT_TRUE(child.WaitForRawMode());
    ASSERT_TRUE(child.WaitFor(">"));

    // Too small: one line with the size; keys typed meanwhile are dropped.
    child.Resize(70, 20);
    ASSERT_TRUE(child.WaitFor("The window is 70 x 20; it needs 80 x 25.")) << qltest::Visible(child.output());
    child.Type("zz");
    // Later searches start here; otherwise the "hello" of the first painting would satisfy them at
    // once.
    std::size_t mark = child.output().size();
    // Large enough again: the whole screen at once, before any key.
    child.Resize(100, 30);
    ASSERT_TRUE(child.WaitFor("hello", 5000, mark)) << qltest::Visible(child.output());
    // "hello" is on row 2 and the prompt on row 4, so the test also waits for the cursor to be
    // shown again before it reads the rows.
    ASSERT_TRUE(child.WaitFor("\x1b[?25h", 5000, mark));
    {
        qltest::VtScreen vt = ShownSince(child.output(), mark);
        EXPECT_TRUE(vt.Rows()[2].starts_with("          hello 中文 ╭───╮ ")) << vt.Rows()[2];
        EXPECT_TRUE(vt.Rows()[4].starts_with("> ")) << vt.Rows()[4];
    }

    // Continued after a stop: drawn again at once.
    mark = child.output().size();
    // The child was never stopped; SIGCONT alone must cause the repaint.
    child.Signal(SIGCONT);
    ASSERT_TRUE(child.WaitFor("hello", 5000, mark)) << qltest::Visible(child.output().substr(mark));
    EXPECT_NE(child.output().find("\x1b[K", mark), std::string::npos);  // its own rows cleared
    EXPECT_EQ(child.output().find("\x1b[2J", mark), std::string::npos); // not the whole terminal

    child.Type("ok\r");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_NE(child.output().find("[ok]"), std::string::npos) << qltest::Visible(child.output());
    EXPECT_NE(child.local_modes() & ICANON, 0u);
}

TEST(ConsoleTerminal, WithoutCursorAddressingNoFullScreenAndAPlainStream) {
    qltest::PtyChild full(
        [] {
            // Status 1 means refused for lack of cursor addressing, 2 refused although addressing
            // is available, 0 accepted. The terminal is 80 x 25, so size cannot be the reason.
            return console::Init(console::Layout::FullScreen) ? 0 : console::LastFullScreenCheck().addressable ? 2 : 1;
        },
        80, 25, {{"QL_DISPLAY", ""}, {"TERM", "dumb"}});
    EXPECT_EQ(full.Wait(), 1);
    qltest::PtyChild stream(
        [] {
            qltest::FakeResident resident(0);
            console::Init(console::Layout::Stream);
            console::Write("ab");
            Locate(0, 0);
            console::Write("c\n");
            console::Shutdown();
            return 0;
        },
        80, 25, {{"QL_DISPLAY", ""}, {"TERM", "dumb"}});
    EXPECT_EQ(stream.Wait(), 0);
    EXPECT_EQ(stream.output(), "abc\r\r\n"); // no sequence at all (the pty adds a CR to each LF)
}

TEST(Console, UnknownDisplayIsAnErrorNamingTheValues) {
    struct Case {
        const char* value;
        bool error;
    };
    for (const Case& c :
         {Case{"raw", false}, Case{"utf8", false}, Case{"", false}, Case{"UTF8", true}, Case{"vt100", true}}) {
        SCOPED_TRACE(c.value);
        // The lambda captures nothing: the value reaches the child through its environment. The
        // message goes to stdout, where RunChild collects it.
        const auto result = qltest::RunChild(
            [] {
                const std::string error = console::DisplaySettingError();
                std::fputs(error.c_str(), stdout);
                return error.empty() ? 0 : 1;
            },
            "", {{"QL_DISPLAY", c.value}});
        EXPECT_EQ(result.status, c.error ? 1 : 0);
        if (c.error) {
            EXPECT_NE(result.out.find(std::string("QL_DISPLAY=") + c.value), std::string::npos);
            EXPECT_NE(result.out.find("raw or utf8"), std::string::npos) << result.out;
        }
    }
}

// A fixed path makes the hint's text predictable.
std::string TestStatePath() {
    return "/tmp/qltest-state/resident";
}

TEST(Console, AbsenceHintOnlyWhenStandardErrorIsATerminal) {
    const auto body = [] {
        console::Init(console::Layout::Stream);
        console::SetStatePathSource(&TestStatePath);
        console::Write("absent\n");
        console::HintResidentAbsent("prog");
        console::Shutdown();
        return 0;
    };
    // Standard error is the pseudo-terminal here, so the hint appears in the same output as the
    // program's text.
    qltest::PtyChild terminal(body, 80, 25, {{"QL_DISPLAY", ""}});
    EXPECT_EQ(terminal.Wait(), 0);
    // The doubled CR has two sources: the console sends CR LF and the pty adds another CR before
    // the LF.
    EXPECT_NE(terminal.output().find("absent\r\r\nprog: load the emulated resident with `qlemu load` (state file "
                                     "/tmp/qltest-state/resident)"),
              std::string::npos)
        << qltest::Visible(terminal.output());
    const auto piped = RunChild(body, "", {{"QL_DISPLAY", "raw"}});
    EXPECT_EQ(piped.out, "absent\n");
}

} // namespace
