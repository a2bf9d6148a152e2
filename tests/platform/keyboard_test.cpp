// SPDX-License-Identifier: Apache-2.0
// The keyboard: the terminal-input parser, the DOS line editor, lines and
// keys from a pipe (with end of input), and the editor on a pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "machine/interrupts.h"
#include "pc/keyboard.h"
#include "terminal/console.h"
#include "tests/platform/console_child.h"
#include "tests/platform/key_parsing.h"
#include "tests/support/run.h"

namespace {

using machine::Regs;
using pc::keyboard::Key;
using pc::keyboard::KeyKind;
using pc::keyboard::KeyParser;
using pc::keyboard::LineEditor;
namespace console = terminal::console;

using namespace qltest::keys;

TEST(KeyParser, BytesToKeys) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Key> keys;
    };
    const std::vector<Case> cases = {
        {"printable", "a1 ~", {Char('a'), Char('1'), Char(' '), Char('~')}},
        {"backspace both ways", "\x08\x7f", {BACKSPACE, BACKSPACE}},
        {"enter both ways", "\r\n", {ENTER, ENTER}},
        {"arrow keys skipped whole", "a\x1b[Db\x1b[1;5Cc", {Char('a'), Char('b'), Char('c')}},
        {"function keys (SS3 and CSI ~)", "\x1bOP\x1b[15~x", {Char('x')}},
        {"alt and a key", "\x1bxy", {Char('y')}},
        {"a string sequence up to BEL or ST",
         "\x1b]0;title\x07"
         "a\x1bPq\x1b\\b",
         {Char('a'), Char('b')}},
        {"other control bytes ignored", "\x01\x04\x09z", {Char('z')}},
        {"bytes of 80h and more pass", "\xA4\xA4", {Char('\xA4'), Char('\xA4')}},
        {"a broken CSI ends at a control byte", "\x1b[1\rq", {Char('q')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.bytes), c.keys);
    }
}

TEST(KeyParser, LoneEscapeIsForgottenOnReset) {
    KeyParser p;
    EXPECT_EQ(p.Feed(0x1B).kind, KeyKind::None);
    EXPECT_TRUE(p.in_sequence());
    p.Reset();
    EXPECT_EQ(p.Feed('a'), Char('a'));
}

TEST(LineEditor, BackspaceCapacityAndEnter) {
    LineEditor e(19);
    std::string echo;
    EXPECT_FALSE(e.Feed(BACKSPACE, echo, true)); // nothing to erase
    EXPECT_EQ(echo, "");
    e.Feed(Char('a'), echo, true);
    e.Feed(Char('b'), echo, true);
    e.Feed(BACKSPACE, echo, true);
    EXPECT_EQ(e.text(), "a");
    EXPECT_EQ(echo, "ab\b \b");
    for (int i = 0; i < 18; ++i) e.Feed(Char('x'), echo, true);
    echo.clear();
    e.Feed(Char('y'), echo, true); // the 20th character
    EXPECT_EQ(echo, "\a");
    EXPECT_EQ(e.text(), "a" + std::string(18, 'x'));
    echo.clear();
    e.Feed(Char('y'), echo, false); // refused silently
    EXPECT_EQ(echo, "");
    EXPECT_TRUE(e.Feed(ENTER, echo, true));
    EXPECT_EQ(echo, "\r");
    EXPECT_EQ(e.text().size(), 19u);
}

TEST(LineEditor, EnterAloneIsAnEmptyLine) {
    LineEditor e(19);
    std::string echo;
    EXPECT_TRUE(e.Feed(ENTER, echo, true));
    EXPECT_EQ(e.text(), "");
}

// In a child: read lines (AH=0Ah on a 20-byte block) and keys (AH=08h) as
// `script` says ('L' a line, 'K' a key) and write what came back to the raw
// output.
int ReadScript(const std::string& script) {
    qltest::FakeResident resident(0);
    console::Init(console::Layout::Stream);
    for (char what : script) {
        Regs r{};
        if (what == 'L') {
            const qltest::LineInput line = qltest::ReadLine();
            console::Write("L[" + line.text() + "]" + std::to_string(line.count()) + (line.regs.cf ? " end" : "") +
                           (line.block[2 + line.count()] == 0x0D ? "" : " no CR") + "\n");
        } else {
            r.ax = 0x0800;
            machine::int21(r);
            console::Write("K" + std::to_string(r.al()) + (r.cf ? " end" : "") + "\n");
        }
    }
    console::Shutdown();
    return 0;
}

TEST(KeyboardPipe, LinesKeysAndEndOfInput) {
    struct Case {
        const char* name;
        std::string input;
        std::string script;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"a line longer than 19 keeps its first 19", "abcdefghijklmnopqrstuvwxyz\nsecond\n", "LLL",
         "L[abcdefghijklmnopqrs]19\nL[second]6\nL[]0 end\n"},
        {"CR LF and Enter alone", "ab\r\n\r\ncd\n", "LLLL", "L[ab]2\nL[]0\nL[cd]2\nL[]0 end\n"},
        {"a last line without its line end", "xyz", "LL", "L[xyz]3\nL[]0 end\n"},
        {"no input at all", "", "LKK", "L[]0 end\nK13 end\nK13 end\n"},
        {"keys: a byte each, LF and CR LF are Enter", "1\na\r\nb", "KKKKKK", "K49\nK13\nK97\nK13\nK98\nK13 end\n"},
        {"a key, then the rest of the line", "3abc\n", "KL", "K51\nL[abc]3\n"},
        {"backspace in piped input erases",
         "abc\bd\x7f"
         "e\n",
         "L", "L[abe]3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = qltest::RunChild([&] { return ReadScript(c.script); }, c.input, {{"QL_DISPLAY", "raw"}});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out); // no echo in the raw output
    }
}

// A key from a pipe is one byte: AH comes back 0 (no trail byte), not the
// function number it was called with.
TEST(KeyboardPipe, AKeyOfOneByteHasNoTrailByte) {
    auto result = qltest::RunChild(
        [] {
            qltest::FakeResident resident(0);
            console::Init(console::Layout::Stream);
            for (int i = 0; i < 3; ++i) {
                Regs r{};
                r.ax = 0x0700;
                machine::int21(r);
                console::Write("AL" + std::to_string(r.al()) + " AH" + std::to_string(r.ah()) + "\n");
            }
            console::Shutdown();
            return 0;
        },
        "\xEFn", {{"QL_DISPLAY", "raw"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "AL239 AH0\nAL110 AH0\nAL13 AH0\n");
}

TEST(KeyboardPipe, EchoedOnTheScreenAsTyped) {
    qltest::TempDir dir;
    std::string dump = dir.file("dump.txt");
    auto result = qltest::RunChild(
        [] {
            qltest::FakeResident resident(0);
            console::Init(console::Layout::Stream);
            Regs at{};
            at.ax = 0x0200;
            at.dx = 0x050A; // row 5, column 10
            machine::int10(at);
            qltest::ReadLine();
            // Enter leaves the cursor at column 0 of the same row.
            Regs cur{};
            cur.ax = 0x0300;
            machine::int10(cur);
            return cur.dx == 0x0500 ? 0 : 1;
        },
        "typed text that is too long\n", {{"QL_DISPLAY", "raw"}, {"QL_SCREEN_DUMP", dump}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    std::string text = qltest::ReadFile(dump);
    // Screen 1 before the read, screen 2 at the end (after exit).
    std::size_t second = text.find("=== screen 2 ===\n");
    ASSERT_NE(second, std::string::npos);
    std::size_t start = second + 17;
    for (int i = 0; i < 5; ++i) start = text.find('\n', start) + 1;
    std::string row5 = text.substr(start, text.find('\n', start) - start);
    EXPECT_EQ(row5, std::string(10, ' ') + "typed text that is " + std::string(51, ' '));
}

// The keyboard knows the console only through the interface it is given:
// the read announced, the echo handed over, no raw mode asked for a pipe.
TEST(KeyboardConsole, ReadsAndEchoGoThroughTheConsoleItIsGiven) {
    auto result = qltest::RunChild(
        [] {
            struct Recorder : pc::keyboard::Console {
                std::string log;
                void BeforeRead() override { log += "read;"; }
                void Echo(std::string_view bytes) override { log += "echo[" + std::string(bytes) + "];"; }
                bool ShowsTerminal() override { return false; }
                void RawTerminal(bool on) override { log += on ? "raw;" : "cooked;"; }
            } recorder;
            pc::keyboard::Console* before = pc::keyboard::SetConsole(&recorder);
            const qltest::LineInput line = qltest::ReadLine();
            Regs k{};
            k.ax = 0x0800;
            machine::int21(k);
            pc::keyboard::SetConsole(before);
            const std::string expected = "read;echo[ab\r];read;";
            return recorder.log == expected && line.text() == "ab" && k.al() == 'c' ? 0 : 1;
        },
        "ab\nc", {{"QL_DISPLAY", "raw"}});
    EXPECT_EQ(result.status, 0);
}

// On a pseudo-terminal: the DOS line editor over raw mode.
int TerminalSession() {
    qltest::FakeResident resident(0);
    console::Init(console::Layout::Stream);
    std::string results;
    for (int i = 0; i < 2; ++i) {
        console::Write("> ");
        results += "[" + qltest::ReadLine().text() + "]";
        console::Write("\n");
    }
    Regs k{};
    k.ax = 0x0700;
    machine::int21(k);
    results += "K" + std::to_string(k.al());
    console::Write(results + "\n");
    console::Shutdown();
    return 0;
}

TEST(KeyboardTerminal, LineEditorOnRawTerminal) {
    qltest::PtyChild child(TerminalSession, 80, 25, {{"QL_DISPLAY", ""}});
    ASSERT_TRUE(child.WaitFor("> "));
    ASSERT_TRUE(child.WaitForRawMode());
    EXPECT_EQ(child.local_modes() & ECHO, 0u);
    EXPECT_NE(child.local_modes() & ISIG, 0u);
    child.Type("ab\x7f"
               "c\x1b[D"
               "d\r");
    ASSERT_TRUE(child.WaitFor("\n> ") || child.WaitFor("\r\n> "));
    child.Type(std::string(25, 'x') + "\r");
    child.Type("q");
    EXPECT_EQ(child.Wait(), 0);
    const std::string& out = child.output();
    EXPECT_NE(out.find("ab\b \bcd\r"), std::string::npos) << out;
    EXPECT_NE(out.find("[acd][" + std::string(19, 'x') + "]K113"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string(19, 'x') + "\a\a\a\a\a\a\r"), std::string::npos) << out;
    unsigned modes = child.local_modes();
    EXPECT_NE(modes & ICANON, 0u);
    EXPECT_NE(modes & ECHO, 0u);
}

TEST(KeyboardTerminal, CtrlCRestoresTheTerminalAndEndsBySignal) {
    qltest::PtyChild child(TerminalSession, 80, 25, {{"QL_DISPLAY", ""}});
    ASSERT_TRUE(child.WaitFor("> "));
    ASSERT_TRUE(child.WaitForRawMode());
    child.Type("ab\x03");
    EXPECT_EQ(child.Wait(), 128 + SIGINT);
    unsigned modes = child.local_modes();
    EXPECT_NE(modes & ICANON, 0u);
    EXPECT_NE(modes & ECHO, 0u);
}

// A shell of the test's own on the pseudo-terminal: the session runs
// TerminalSession as a job, stops it (Ctrl-Z), takes the terminal back and
// ends the stopped job as `kill %1` does (SIGTERM, then SIGCONT). 0 when the
// job ended by SIGTERM, 1 when it was still there after 3 s.
int KillAStoppedJob() {
    signal(SIGTTOU, SIG_IGN);
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_DFL);
        std::exit(TerminalSession());
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    termios t{};
    for (int i = 0; i < 300 && (tcgetattr(0, &t) != 0 || (t.c_lflag & ICANON) != 0); ++i) usleep(10000);
    kill(job, SIGTSTP);
    int status = 0;
    waitpid(job, &status, WUNTRACED);
    tcsetpgrp(0, getpgrp());
    kill(job, SIGTERM);
    kill(job, SIGCONT);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(job, &status, WNOHANG) == job && WIFSIGNALED(status)) return WTERMSIG(status) == SIGTERM ? 0 : 2;
        usleep(10000);
    }
    kill(job, SIGKILL);
    waitpid(job, &status, 0);
    return 1;
}

// Continued in the background, the program does not take the terminal (which
// would stop it again, and a stopped job could not be ended).
TEST(KeyboardTerminal, AStoppedJobEndsWhenKilled) {
    qltest::PtyChild child(KillAStoppedJob, 80, 25, {{"QL_DISPLAY", ""}});
    EXPECT_EQ(child.Wait(8000), 0) << child.output();
}

} // namespace
