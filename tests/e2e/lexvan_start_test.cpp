// SPDX-License-Identifier: Apache-2.0
// The converter's start and its ends, run as a program against a temporary
// resident: the usage banner and the absence message, every check before the
// work starts (duplicate, open, format, mismatch, version, code), the mode
// banners in each language, the output-code-set question, exit statuses, and
// the resident's code-set settings after every end.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/e2e/lexvan_export_fixture.h"

namespace {

using lxtest::B5;
using lxtest::Banner;
using lxtest::Fatal;
using lxtest::GB;
using lxtest::Record;
using lxtest::Table;

// A resident whose settings differ from Big5, so that a language-0 run has
// something to put back.
qltest::ResidentOptions Resident(int language, int high = 13, int low = 11) {
    qltest::ResidentOptions o;
    o.language = language;
    o.code_set_high = high;
    o.code_set_low = low;
    return o;
}

const std::string EMPTY0 = Table(0, 11, {}); // exports without a question when the low setting is 11

class LexvanStart : public lxtest::LexvanRun {
protected:
    void ExpectSettings(int high = 13, int low = 11) {
        EXPECT_EQ(resident().code_set_high(), high);
        EXPECT_EQ(resident().code_set_low(), low);
    }
};

TEST_F(LexvanStart, UsageBannerInEachLanguage) {
    const std::string expected[3] = {
        B5("\nLEXVAN  [原始檔] [目的檔]    \a版本 1.04  1/21/91\n\n(C) " + lxtest::NOTICE + "\n\n"),
        GB("\nLEXVAN  [原始档] [目的档]    \a版本 1.04  1/21/91\n\n(C) " + lxtest::NOTICE_GB + "\n\n"),
        "\nLEXVAN  [      ] [      ]    \a     1.04  1/21/91\n\n(C) " + std::string(30, ' ') + "\n\n",
    };
    for (int language = 0; language < 3; ++language) {
        SCOPED_TRACE(language);
        resident_.reset();
        Start(Resident(language));
        for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a.tab"}, {"a", "b", "c"}}) {
            auto r = Lexvan(args);
            EXPECT_EQ(r.out, expected[language]);
            EXPECT_EQ(r.status, 1);
            ExpectSettings();
        }
    }
    EXPECT_TRUE(lxtest::DirEntries(dir_.path()).empty()); // nothing opened, nothing made
}

TEST_F(LexvanStart, AbsentResident) {
    Start(Resident(0));
    resident().Unload();
    auto r = Lexvan({"a.tab", "a.txt"});
    EXPECT_EQ(r.out, "\nQL.COM must load first,(or version of QL.COM too old)\n\n\a");
    EXPECT_EQ(r.status, 1);
}

TEST_F(LexvanStart, DuplicateNamesAlsoThroughASecondName) {
    Start(Resident(0));
    Put("t.tab", EMPTY0);
    ASSERT_EQ(link(File("t.tab").c_str(), File("hard.tab").c_str()), 0);
    ASSERT_EQ(symlink("t.tab", File("soft.tab").c_str()), 0);
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"t.tab", "t.tab"},    {"./t.tab", "t.tab"},     {"t.tab", "hard.tab"},
        {"soft.tab", "t.tab"}, {File("t.tab"), "t.tab"}, {"new.txt", "new.txt"}, // the same spelling, even when absent
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(a + " " + b);
        auto r = Lexvan({a, b});
        EXPECT_EQ(r.out, Fatal(0, "目的檔和原始檔重複"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Get("t.tab"), EMPTY0);
        ExpectSettings();
    }
    EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"hard.tab", "soft.tab", "t.tab"}));
}

TEST_F(LexvanStart, DuplicateMessageInLanguagesOneAndTwo) {
    Start(Resident(1));
    EXPECT_EQ(Lexvan({"x", "x"}).out, Fatal(1, "目的档和原始档重复"));
    resident_.reset();
    Start(Resident(2));
    EXPECT_EQ(Lexvan({"x", "x"}).out, Fatal(2, std::string(18, ' ')));
    ExpectSettings();
}

TEST_F(LexvanStart, SourceOpenError) {
    Start(Resident(0));
    std::filesystem::create_directory(File("dir"));
    for (const char* source : {"missing.tab", "dir"}) {
        auto r = Lexvan({source, "out.txt"});
        EXPECT_EQ(r.out, Fatal(0, "原始檔開啟錯誤"));
        EXPECT_EQ(r.status, 1);
        ExpectSettings();
    }
    EXPECT_FALSE(qltest::FileExists(File("out.txt")));
}

TEST_F(LexvanStart, TargetOpenError) {
    Start(Resident(0));
    Put("t.tab", EMPTY0);
    Put("t.txt", "/IC0 /TF0\r\n\x1a");
    std::filesystem::create_directory(File("dir"));
    // Export into a directory that does not exist; a text into one; a text
    // onto a directory (it exists, but it is no file to read).
    for (const auto& [source, target] : std::vector<std::pair<std::string, std::string>>{
             {"t.tab", "nodir/x.txt"}, {"t.txt", "nodir/x.tab"}, {"t.txt", "dir"}}) {
        SCOPED_TRACE(source + " " + target);
        auto r = Lexvan({source, target});
        EXPECT_EQ(r.out.substr(r.out.size() - Fatal(0, "目的檔開啟錯誤").size()), Fatal(0, "目的檔開啟錯誤"));
        EXPECT_EQ(r.out.find(B5("LEXVAN  版本")), std::string::npos); // no banner: nothing was begun
        EXPECT_EQ(r.status, 1);
        ExpectSettings();
    }
    EXPECT_TRUE(lxtest::DirEntries(File("dir")).empty());
}

// An existing target that cannot be read is never taken for a missing one.
TEST_F(LexvanStart, UnreadableTargetIsAnOpenErrorNotANewTable) {
    if (const std::string why = UnprivilegedMissing(); !why.empty()) GTEST_SKIP() << why;
    Start(Resident(0));
    Put("t.txt", "/IC0 /TF0\r\n\x1a");
    Put("old.tab", Table(0, 0, {}));
    chmod(File("old.tab").c_str(), 0200);
    auto r = LexvanUnprivileged({"t.txt", "old.tab"});
    if (r.status == 125) GTEST_SKIP() << "cannot switch to another user";
    EXPECT_EQ(r.out, Fatal(0, "目的檔開啟錯誤"));
    EXPECT_EQ(r.status, 1);
    chmod(File("old.tab").c_str(), 0600);
    EXPECT_EQ(Get("old.tab"), Table(0, 0, {}));
}

TEST_F(LexvanStart, TargetThatIsNoTableIsLeftAsItWas) {
    Start(Resident(0));
    Put("t.txt", "/IC0 /TF0\r\n\x1a");
    for (const std::string& old :
         {std::string(), std::string("just some text\r\n"), std::string("QL\x10\x01rest", 8)}) {
        Put("old.tab", old);
        auto r = Lexvan({"t.txt", "old.tab"});
        EXPECT_EQ(r.out, Fatal(0, "目的檔格式錯誤"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Get("old.tab"), old);
        ExpectSettings();
    }
    EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"old.tab", "t.txt"}));
}

TEST_F(LexvanStart, TypeMismatch) {
    Start(Resident(0));
    Put("t.txt", "/IC0 /TF1\r\n\x1a");
    Put("old.tab", Table(0, 0, {}));
    auto r = Lexvan({"t.txt", "old.tab"});
    EXPECT_EQ(r.out, Fatal(0, "字型檔和文字檔格式不符"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Get("old.tab"), Table(0, 0, {}));
    ExpectSettings();
}

TEST_F(LexvanStart, VersionErrorForALanguageWithoutVariant) {
    Start(Resident(5));
    Put("t.tab", EMPTY0);
    auto r = Lexvan({"t.tab", "t.txt"});
    EXPECT_EQ(r.out, Fatal(0, "竹舟版本錯誤")); // variant 0's words
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(qltest::FileExists(File("t.txt")));
    ExpectSettings(); // never changed outside language 0
    const std::string head = B5("\nLEXVAN  [原始檔] [目的檔]");
    EXPECT_EQ(Lexvan({}).out.substr(0, head.size()), head);
}

TEST_F(LexvanStart, CodeSetNotInThisSystem) {
    Start(Resident(0));
    for (const auto& [code_set, shown] :
         std::vector<std::pair<int, std::string>>{{7, "[ 7]"}, {14, "[14]"}, {1, "[ 1]"}}) {
        Put("t.tab", Table(0, code_set, {}));
        auto r = Lexvan({"t.tab", "t.txt"});
        EXPECT_EQ(r.out, Fatal(0, "字型檔內碼 " + shown + " 不存在於此系統中"));
        EXPECT_EQ(r.status, 1);
        ExpectSettings();
    }
    resident_.reset();
    Start(Resident(1));
    Put("t.tab", Table(0, 7, {}));
    EXPECT_EQ(Lexvan({"t.tab", "t.txt"}).out, Fatal(1, "字型档内码 [ 7] 不存在於此系统中"));
}

TEST_F(LexvanStart, ExportBannersInEachLanguage) {
    const char* big5[] = {"聯想字", "聯想詞", "行列式"};
    const char* gb[] = {"联想字", "联想词", "行列式"};
    for (int language = 0; language < 3; ++language) {
        resident_.reset();
        Start(Resident(language));
        for (int type = 0; type < 3; ++type) {
            SCOPED_TRACE(std::to_string(language) + "/" + std::to_string(type));
            Put("t.tab", Table(type, 11, {}));
            auto r = Lexvan({"t.tab", "t.txt"});
            const std::string banner = language == 0   ? Banner(0, big5[type], "字型檔轉換文字檔")
                                       : language == 1 ? Banner(1, gb[type], "字型档转换成文字档")
                                                       : lxtest::BlankBanner(16);
            EXPECT_EQ(r.out, banner + "\a");
            EXPECT_EQ(r.status, 0);
            ExpectSettings();
        }
    }
}

TEST_F(LexvanStart, MemoryTypeNameForCodeSetFifteenInEachLanguage) {
    const std::string expected[3] = {
        Banner(0, "記憶字", "字型檔轉換文字檔") + "\a",
        Banner(1, "记忆字", "字型档转换成文字档") + "\a",
        lxtest::BlankBanner(16) + "\a",
    };
    const char* header[3] = {"/IC13 /TF0", "/IC13 /TF0", "/IC11 /TF0"}; // language 0: the high setting (13)
    for (int language = 0; language < 3; ++language) {
        SCOPED_TRACE(language);
        resident_.reset();
        Start(Resident(language));
        Put("t.tab", Table(0, 15, {}));
        auto r = Lexvan({"t.tab", "t.txt"});
        EXPECT_EQ(r.out, expected[language]);
        EXPECT_EQ(Get("t.txt"), std::string(header[language]) + "\r\n\x1a");
        EXPECT_EQ(r.status, 0);
        ExpectSettings();
        // Type 1 keeps its name.
        Put("p.tab", Table(1, 15, {}));
        r = Lexvan({"p.tab", "p.txt"});
        const std::string phrases = language == 0   ? Banner(0, "聯想詞", "字型檔轉換文字檔")
                                    : language == 1 ? Banner(1, "联想词", "字型档转换成文字档")
                                                    : lxtest::BlankBanner(16);
        EXPECT_EQ(r.out, phrases + "\a");
    }
}

TEST_F(LexvanStart, NewTableAndMergeBannersInEachLanguage) {
    for (int language = 0; language < 3; ++language) {
        SCOPED_TRACE(language);
        resident_.reset();
        Start(Resident(language));
        Put("t.txt", "/IC0 /TF1\r\n\x1a");
        std::filesystem::remove(File("new.tab"));
        auto r = Lexvan({"t.txt", "new.tab"});
        const std::string made = language == 0   ? Banner(0, "聯想詞", "文字檔轉換字型檔")
                                 : language == 1 ? Banner(1, "联想词", "文字档转换成字型档")
                                                 : lxtest::BlankBanner(16);
        EXPECT_EQ(r.out, made + "\a");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Get("new.tab"), Table(1, 0, {}));
        r = Lexvan({"t.txt", "new.tab"});
        const std::string merged = language == 0   ? Banner(0, "聯想詞", "文字檔合併字型檔")
                                   : language == 1 ? Banner(1, "联想词", "文字档合并成字型档")
                                                   : lxtest::BlankBanner(16);
        EXPECT_EQ(r.out, merged + "\a");
        EXPECT_EQ(r.status, 0);
        ExpectSettings();
        // A code-set-15 table merged into keeps its type name.
        Put("native.tab", Table(1, 15, {}));
        r = Lexvan({"t.txt", "native.tab"});
        EXPECT_EQ(r.out, merged + "\a");
    }
}

// Stops inside the work, a failed close and a normal end with warnings: each
// puts both settings back.
TEST_F(LexvanStart, SettingsAreBackAfterStopsInsideTheWork) {
    Start(Resident(0));
    const std::string k = lxtest::Big5Char(500), x = lxtest::Big5Char(1);
    std::string full = "/IC0 /TF0\r\n"; // 700 new keys of 256-byte records: more than three blocks
    for (int i = 0; i < 700; ++i) {
        full += lxtest::Big5Char(1000 + i);
        for (int j = 0; j < 126; ++j) full += lxtest::Big5Char(j);
        full += "\r\n";
    }
    Put("bad.tab", Table(0, 11, {{k, "\xA4"}}));
    Put("warn.tab", Table(0, 11, {{"\x81\x40", x}, {k, x}}));
    Put("warn.txt", "/IC0 /TF0\r\n\r\n" + k + x + "\r\n");
    Put("long.txt", "/IC0 /TF0\r\n" + k + std::string(300, ' ') + "\r\n");
    Put("full.txt", full);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
    };
    const Case cases[] = {
        {"table format error in an export", {"bad.tab", "o.txt"}, {}, 1},
        {"file too big in an import", {"full.txt", "full.tab"}, {}, 1},
        {"line too long", {"long.txt", "long.tab"}, {}, 1},
        {"failed close", {"warn.tab", "o.txt"}, {{"QL_FAULT", "rename:1"}}, 1},
        {"export with a warning", {"warn.tab", "o.txt"}, {}, 0},
        {"import with a warning", {"warn.txt", "w.tab"}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Lexvan(c.args, "", c.env).status, c.status);
        ExpectSettings();
    }
}

// Regression: output to a closed pipe (lexvan ... | head) ended the process
// by SIGPIPE with the settings left at Big5 and the temporary file left.
TEST_F(LexvanStart, OutputToAClosedPipeStillRestoresAndCleansUp) {
    Start(Resident(0));
    Put("ask.tab", Table(0, 0, {})); // asks: the list is written before the first key is read
    std::string noisy = "/IC0 /TF0\r\n";
    for (int i = 0; i < 3000; ++i) noisy += "\r\n"; // more warnings than the output holds back
    Put("noisy.txt", noisy + lxtest::Big5Char(500) + lxtest::Big5Char(1) + "\r\n");
    for (const auto& [source, target] :
         std::vector<std::pair<std::string, std::string>>{{"ask.tab", "ask.txt"}, {"noisy.txt", "noisy.tab"}}) {
        SCOPED_TRACE(source);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        close(p[0]);
        const int status = lxtest::RunOnStreams({source, target}, resident().env(), dir_.path(), -1, p[1]);
        close(p[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
        ExpectSettings();
        EXPECT_FALSE(qltest::FileExists(File(target)));
        EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"ask.tab", "noisy.txt"}));
    }
}

// The output-code-set question: a table of code set 0 on a system whose low
// setting is 11 asks, with 0 as the default.
class LexvanQuestion : public LexvanStart {
protected:
    void SetUp() override {
        Start(Resident(0));
        Put("t.tab", Table(0, 0, {}));
    }
    static std::string Question() {
        return B5(
            "\n     0 : BIG - 5   碼\n    11 : 韓   文   碼\n    13 : 簡   體   碼\n\n請選擇欲輸出之文字檔內碼 [0]");
    }
};

TEST_F(LexvanQuestion, AnswersAndTheDefault) {
    struct Case {
        std::string input;
        int chosen;
    };
    const Case cases[] = {
        {"", 0},    // closed input keeps the default
        {"\n", 0},  // Enter
        {"\r", 0},  // a carriage return is Enter too
        {"0", 0},   // a digit, no Enter needed
        {"13", 0},  // neither '1' nor '3' is available; the end of input keeps the default
        {";", 11},  // ';' is 11
        {"=", 13},  // '=' is 13
        {"5\n", 0}, // an unavailable digit ignored, then Enter
        {"1;", 11}, // '1' ignored, then ';'
        {"x=", 13}, // any other key ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::filesystem::remove(File("t.txt"));
        auto r = Lexvan({"t.tab", "t.txt"}, c.input);
        EXPECT_EQ(r.out,
                  Question() + std::to_string(c.chosen) + "\n\n" + Banner(0, "聯想字", "字型檔轉換文字檔") + "\a");
        EXPECT_EQ(Get("t.txt"), "/IC" + std::to_string(c.chosen) + " /TF0\r\n\x1a");
        EXPECT_EQ(r.status, 0);
        ExpectSettings();
    }
}

TEST_F(LexvanQuestion, OnlyAvailableCodeSetsAreListed) {
    resident_.reset();
    qltest::ResidentOptions o = Resident(0, 13, 11);
    o.available = {0, 13};
    Start(o);
    Put("t.tab", Table(0, 13, {}));
    auto r = Lexvan({"t.tab", "t.txt"}, ";\n"); // 11 is not there: ';' ignored
    EXPECT_EQ(r.out, B5("\n     0 : BIG - 5   碼\n    13 : 簡   體   碼\n\n請選擇欲輸出之文字檔內碼 [13]") + "13\n\n" +
                         Banner(0, "聯想字", "字型檔轉換文字檔") + "\a");
    EXPECT_EQ(r.status, 0);
}

TEST_F(LexvanQuestion, NoQuestionWhenTheCodeSetIsTheLowSetting) {
    Put("t.tab", Table(0, 11, {}));
    auto r = Lexvan({"t.tab", "t.txt"}, "=");
    EXPECT_EQ(r.out, Banner(0, "聯想字", "字型檔轉換文字檔") + "\a");
    EXPECT_EQ(Get("t.txt"), "/IC11 /TF0\r\n\x1a");
}

TEST_F(LexvanQuestion, CtrlCRestoresTheCodeSets) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const std::string bin = QL_LEXVAN_BIN;
    const std::string cwd = dir_.path();
    const auto env = resident().env();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execl(bin.c_str(), bin.c_str(), "t.tab", "t.txt", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // Wait for the question; standard input stays open, so the program waits for a key.
    std::string seen;
    const std::string prompt = B5("[0]");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find(prompt) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        char buf[4096];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_NE(seen.find(prompt), std::string::npos);
    EXPECT_EQ(resident().code_set_high(), 0); // switched to Big5 for the run
    EXPECT_EQ(resident().code_set_low(), 0);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    close(in[1]);
    close(out[0]);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
    ExpectSettings();
    EXPECT_EQ(lxtest::DirEntries(dir_.path()), std::vector<std::string>{"t.tab"});
}

} // namespace
