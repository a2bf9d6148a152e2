// SPDX-License-Identifier: Apache-2.0
// ctlkey in a real terminal: a tmux session of its own (private socket,
// no configuration) runs the built program on a terminal of 80 x 25; keys
// are sent with send-keys and the screen read with capture-pane. Skipped
// when tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/run.h"
#include "tests/support/temp_resident.h"

namespace {

using qltest::ResidentOptions;
using qltest::TempResident;

// The shell's `command -v` exits with 0 only when it finds tmux; std::system passes that on as a
// wait status, so comparing with 0 is enough.
bool HaveTmux() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

// Needed for each path or text put into a command line below, since those lines are read by a
// shell.
std::string Quote(const std::string& s) {
    return qltest::ShellQuote(s);
}

// One tmux server with one session named ctl. The constructor starts it, the destructor kills it,
// and the session script and the methods exchange files in the resident's directory: go, status,
// stty.before, stty.after. The TempResident must therefore outlive the Terminal, so the tests
// declare it first.
class Terminal {
public:
    // `env`: more variables for the program ("NAME=value ..."); it runs in the resident's directory.
    Terminal(const TempResident& resident, int columns, int rows, const std::string& env = "")
        : dir_(resident.dir().path()) {
        // A socket's path is limited to 107 bytes: in a short directory of its own.
        socket_ = socket_dir_.file("tmux.sock");
        // The program starts once the status line is off, so that it gets all the rows.
        const std::string script = dir_ + "/session.sh";
        // The script stays alive around the program. With `trap : INT` the shell survives a
        // Ctrl-C, while the program starts with the default action, because a trapped signal is
        // reset in a child, unlike an ignored one. The exit status is written to status.tmp and
        // renamed only after stty.after is complete, so whoever sees the status file finds both
        // whole. The final sleep keeps the pane open, so that the last screen can still be
        // captured.
        qltest::WriteFile(script, "while [ ! -e " + Quote(dir_ + "/go") +
                                      " ]; do sleep 0.02; done\n"
                                      "trap : INT\n"
                                      "stty -g > " +
                                      Quote(dir_ + "/stty.before") +
                                      "\n"
                                      "cd " +
                                      Quote(dir_) +
                                      "\n"
                                      "env -u QL_DISPLAY -u QL_SCREEN_DUMP QL_RESIDENT=" +
                                      Quote(resident.path()) + " " + env + " " + Quote(QL_CTLKEY_BIN) +
                                      "\n"
                                      "echo $? > " +
                                      Quote(dir_ + "/status.tmp") +
                                      "\n"
                                      "stty -g > " +
                                      Quote(dir_ + "/stty.after") +
                                      "\n"
                                      "mv " +
                                      Quote(dir_ + "/status.tmp") + " " + Quote(dir_ + "/status") +
                                      "\n"
                                      "exec sleep 60\n");
        // The script's path is quoted twice: once for the shell that std::system starts, once for
        // the shell in which tmux runs the command.
        Tmux("-f /dev/null new-session -d -s ctl -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
             Quote("sh " + Quote(script)));
        Tmux("set-option -g status off");
        // Turning the status line off can leave the window with its old height, so the size is set
        // again; errors are discarded and the result is ignored.
        Tmux("resize-window -t ctl -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " 2>/dev/null");
        // Must come last: the script polls for this file, and the program should see only the
        // final size.
        qltest::WriteFile(dir_ + "/go", "");
    }
    // Runs before the members are destroyed, so the socket still exists when tmux needs it.
    ~Terminal() { Tmux("kill-server 2>/dev/null"); }

    // The arguments reach the shell unquoted: callers can add redirections, but must quote literal
    // text themselves. The result is a wait status.
    int Tmux(const std::string& args) const { return std::system(("tmux -S " + Quote(socket_) + " " + args).c_str()); }
    // Key names separated by blanks, as tmux knows them: "6 4 Enter" is three keys. Type sends its
    // text literally instead, so the word Enter would be typed as five letters.
    void Keys(const std::string& keys) const { Tmux("send-keys -t ctl " + keys); }
    // Text typed as it is (UTF-8).
    void Type(const std::string& text) const { Tmux("send-keys -t ctl -l " + Quote(text)); }
    // The cursor's row in the pane.
    int CursorRow() const {
        const std::string file = dir_ + "/cursor.txt";
        Tmux("display-message -p -t ctl '#{cursor_y}' > " + Quote(file));
        // The row counts from 0. std::stoi stops at the newline and throws when there are no
        // digits, for example if tmux printed nothing.
        return std::stoi(qltest::ReadFile(file));
    }
    // joined: wrapped lines as one, trailing blanks kept.
    std::string Capture(bool escapes = false, bool joined = false) const {
        const std::string file = dir_ + "/capture.txt";
        Tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + (joined ? "-J " : "") + "-t ctl > " +
             Quote(file));
        return qltest::ReadFile(file);
    }
    // Waits until the screen holds `text` (true) or 10 s have passed.
    bool WaitForText(const std::string& text, bool escapes = false) const {
        // 500 rounds of 20 ms make the 10 s; the tmux calls come on top.
        for (int i = 0; i < 500; ++i) {
            // Text left over from an earlier screen matches at once, so wait for something that
            // only the new screen shows.
            if (Capture(escapes).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The program's exit status once it has ended, or -1 after 10 s.
    int WaitForEnd() const {
        for (int i = 0; i < 500; ++i) {
            if (qltest::FileExists(dir_ + "/status")) return std::stoi(qltest::ReadFile(dir_ + "/status"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // No exit status is negative, so -1 cannot be mistaken for one.
        return -1;
    }
    // Call it after WaitForEnd, when stty.after has been written. Two empty readings would compare
    // equal, hence the second condition.
    bool TerminalRestored() const {
        return qltest::ReadFile(dir_ + "/stty.before") == qltest::ReadFile(dir_ + "/stty.after") &&
               !qltest::ReadFile(dir_ + "/stty.after").empty();
    }

private:
    std::string dir_;
    qltest::TempDir socket_dir_{"/tmp"};
    std::string socket_;
};

const char* const MENU_TITLE = "v u 中 文 系 統 控 制 鍵 設 定";

TEST(CtlkeyTerminal, TheMainMenuIsDrawnInPlaceAndTheTerminalIsSaneAfterTheEnd) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
    TempResident resident({.code_set_high = 11});
    Terminal term(resident, 80, 25);
    ASSERT_TRUE(term.WaitForText(MENU_TITLE)) << term.Capture();
    const std::string menu = term.Capture();
    EXPECT_NE(menu.find("╭───"), std::string::npos);
    // A full-width character takes two columns: 12 blanks, 8 such characters and 17 blanks fill 45
    // columns between the bars. A miscounted width would shift the right bar.
    EXPECT_NE(menu.find("│            １：輸入法選擇鍵                 │"), std::string::npos) << menu;
    EXPECT_NE(menu.find("│                                             │"), std::string::npos) << "the bars line up";

    // Both editors, a key menu and the error box.
    term.Keys("1 Enter");
    ASSERT_TRUE(term.WaitForText("設  定  輸  入  法  選  擇  鍵")) << term.Capture();
    term.Keys("1 Enter");
    ASSERT_TRUE(term.WaitForText("＜６＞ ＡＬＴ－ＣＴＲＬ－ＳＨＩＦＴ")) << term.Capture();
    term.Keys("1 Enter");
    ASSERT_TRUE(term.WaitForText("<63> Ｚ")) << term.Capture();
    // 64 is one more than the <63> just seen, and has to bring up the range error.
    term.Keys("6 4 Enter");
    ASSERT_TRUE(term.WaitForText("（　錯　誤　）選 擇 超 過 合 理 範 圍")) << term.Capture();
    // Needs the capture with escapes: ESC [7m switches reverse video on, and a plain capture drops
    // it.
    EXPECT_TRUE(term.WaitForText("\x1b[7m  （　錯　誤　）", true)) << "reverse video";
    term.Keys("Enter");
    term.Keys("0 Enter");
    ASSERT_TRUE(term.WaitForText(MENU_TITLE));
    term.Keys("2 Enter");
    ASSERT_TRUE(term.WaitForText("設    定    系    統    控    制    鍵")) << term.Capture();
    term.Keys("0 Enter");
    ASSERT_TRUE(term.WaitForText(MENU_TITLE));
    term.Keys("0 Enter");
    EXPECT_EQ(term.WaitForEnd(), 0);
    EXPECT_TRUE(term.TerminalRestored());
    EXPECT_EQ(resident.code_set_high(), 11);
    EXPECT_NE(term.Capture().find(MENU_TITLE), std::string::npos) << "the screen is left as it is";
}

TEST(CtlkeyTerminal, CtrlCGivesTheTerminalBack) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
    TempResident resident({.code_set_high = 13});
    Terminal term(resident, 80, 25);
    ASSERT_TRUE(term.WaitForText(MENU_TITLE)) << term.Capture();
    term.Keys("1 Enter");
    ASSERT_TRUE(term.WaitForText("設  定  輸  入  法  選  擇  鍵"));
    term.Keys("C-c");
    // 130 is 128 + 2, the shell's way of reporting SIGINT.
    EXPECT_EQ(term.WaitForEnd(), 130);
    EXPECT_TRUE(term.TerminalRestored());
    EXPECT_EQ(resident.code_set_high(), 13);
}

TEST(CtlkeyTerminal, AStateFileCutShortGivesTheTerminalBackWithAMessage) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
    TempResident resident;
    Terminal term(resident, 80, 25);
    ASSERT_TRUE(term.WaitForText(MENU_TITLE)) << term.Capture();
    // The menu is already up, so the program started with a whole file and meets the empty one at
    // its next key.
    ASSERT_EQ(::truncate(resident.path().c_str(), 0), 0);
    term.Keys("1 Enter");
    EXPECT_EQ(term.WaitForEnd(), 1);
    EXPECT_TRUE(term.TerminalRestored());
    // Waits although the program has ended: the status file can appear before tmux has drawn the
    // message. Only the beginning is searched, as the path makes the line wrap.
    ASSERT_TRUE(term.WaitForText("ctlkey: the resident's state file")) << term.Capture();
    std::string screen = term.Capture(false, true); // the line wraps at column 80
    EXPECT_NE(screen.find("ctlkey: the resident's state file " + resident.path() + " changed under the program"),
              std::string::npos)
        << term.Capture();
}

TEST(CtlkeyTerminal, ATerminalSmallerThan80By25IsRefused) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
    TempResident resident;
    Terminal term(resident, 70, 25);
    EXPECT_EQ(term.WaitForEnd(), 1);
    EXPECT_NE(term.Capture().find("80 columns and 25 rows"), std::string::npos) << term.Capture();
    EXPECT_TRUE(term.TerminalRestored());
}

TEST(CtlkeyTerminal, AChineseFileNameAndAFullWidthAnswer) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
    TempResident resident;
    // LC_ALL is cleared because an inherited value would take precedence over LANG.
    Terminal term(resident, 80, 25, "LANG=C.UTF-8 LC_ALL=");
    ASSERT_TRUE(term.WaitForText(MENU_TITLE)) << term.Capture();
    term.Keys("3 Enter");
    ASSERT_TRUE(term.WaitForText("存入控制檔案名稱:")) << term.Capture();
    // A wrong last letter is typed on purpose: BSpace must remove just the x before the l makes it
    // .ctl.
    term.Type("中文表.ctx");
    term.Keys("BSpace");
    term.Type("l");
    ASSERT_TRUE(term.WaitForText("存入控制檔案名稱:中文表.ctl")) << term.Capture();
    term.Keys("Enter");
    ASSERT_TRUE(term.WaitForText(MENU_TITLE)) << term.Capture();
    // The name as typed, in the locale's encoding.
    const std::string saved = resident.dir().file("中文表.ctl");
    // The menu's title stays on the screen under the prompt: wait for the file itself.
    for (int i = 0; i < 250 && !qltest::FileExists(saved); ++i) usleep(20000);
    ASSERT_TRUE(qltest::FileExists(saved)) << term.Capture();
    // 4 + 2 * 23 = 50 bytes.
    EXPECT_EQ(qltest::ReadFile(saved).size(), 4u + 2 * (15 + 8));

    // The overwrite question: a full-width ｎ is one key and not "no".
    ::unlink(saved.c_str());
    qltest::WriteFile(saved, "old");
    term.Keys("3 Enter");
    ASSERT_TRUE(term.WaitForText("存入控制檔案名稱:")) << term.Capture();
    term.Type("中文表.ctl");
    term.Keys("Enter");
    ASSERT_TRUE(term.WaitForText("(Y/N)")) << term.Capture();
    // No Enter follows: the one key, three bytes in UTF-8, is the whole answer, and the file must
    // be replaced.
    term.Type("ｎ");
    ASSERT_TRUE(term.WaitForText(MENU_TITLE)) << term.Capture();
    // The title may already be on the screen under the question, so the contents are polled too,
    // for about 2 s.
    for (int i = 0; i < 100 && qltest::ReadFile(saved) == "old"; ++i) usleep(20000);
    EXPECT_NE(qltest::ReadFile(saved), "old");
    term.Keys("0 Enter");
    EXPECT_EQ(term.WaitForEnd(), 0) << term.Capture();
    // At the end the cursor is on the line below the box (rows 3 to 14).
    EXPECT_EQ(term.CursorRow(), 15);
    EXPECT_NE(term.Capture().find("╰─────"), std::string::npos);
}

// Each case has its own block, so its tmux server is gone and its resident released before the
// next one starts.
TEST(CtlkeyTerminal, MessagesOnStandardErrorThatLeadSomewhere) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
    {
        TempResident resident;
        Terminal term(resident, 70, 25);
        EXPECT_EQ(term.WaitForEnd(), 1);
        // Joined, because the pane is only 70 columns wide and a longer message would be broken
        // across rows.
        EXPECT_NE(term.Capture(false, true).find("this one has 70 columns and 25 rows"), std::string::npos)
            << term.Capture();
    }
    {
        TempResident resident;
        // Comes after QL_RESIDENT on the env command line, so it replaces the TERM set by tmux for
        // the program alone. The dumb type has no cursor addressing.
        Terminal term(resident, 80, 25, "TERM=dumb");
        EXPECT_EQ(term.WaitForEnd(), 1);
        EXPECT_NE(term.Capture().find("can place its cursor"), std::string::npos) << term.Capture();
    }
    {
        TempResident resident;
        // Unloaded before the terminal starts, so the program finds no resident from the outset;
        // the message must still name its path.
        resident.Unload();
        Terminal term(resident, 80, 25);
        EXPECT_EQ(term.WaitForEnd(), 1);
        std::string screen = term.Capture(false, true);
        EXPECT_NE(screen.find("Quilan Chinese system must exist"), std::string::npos) << screen;
        EXPECT_NE(screen.find("`qlemu load`"), std::string::npos) << screen;
        EXPECT_NE(screen.find(resident.path()), std::string::npos) << screen;
    }
}

} // namespace
