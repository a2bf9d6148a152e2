// SPDX-License-Identifier: Apache-2.0
// A text merged into an existing table, run as a program: the merge rules on
// the file, the header taking the text's code set, array tables left alone,
// and the stops with what they leave behind.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/lexvan_export_fixture.h"

namespace {

using lxtest::B5;
using lxtest::Banner;
using lxtest::Big5Char;
using lxtest::Chars;
using lxtest::Fatal;
using lxtest::GB;
using lxtest::Phrase;
using lxtest::Record;
using lxtest::Table;

class LexvanMerge : public lxtest::LexvanRun {
protected:
    void SetUp() override { Start(); }
    const std::string MERGE = Banner(0, "聯想字", "文字檔合併字型檔");
};

const std::string K = Big5Char(500), K2 = Big5Char(501), K3 = Big5Char(502);
const std::string X = Big5Char(1), Y = Big5Char(2), Z = Big5Char(3), W = Big5Char(4), V = Big5Char(5);

TEST_F(LexvanMerge, LinesMergeIntoTheTableAndNewKeysFollowIt) {
    Put("t.tab", Table(0, 0, {{K, Y + Z}, {K2, X}}));
    Put("in.txt", "/IC0 /TF0\r\n" + K + X + Y + "\r\n" + K + Z + W + "\r\n" + K3 + V + "\r\n" + K + X + V + "\r\n");
    auto r = Lexvan({"in.txt", "t.tab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, MERGE + "\a");
    EXPECT_EQ(Get("t.tab"), Table(0, 0, {{K, X + Y + Z + W + V}, {K2, X}, {K3, V}}));
}

TEST_F(LexvanMerge, PhrasesOfTheTextComeFirst) {
    const std::string P1 = X + Y, P2 = Z, P3 = W + V;
    Put("t.tab", Table(1, 0, {{K, Phrase(P1) + Phrase(P2)}}));
    Put("in.txt", "/IC0 /TF1\r\n" + K + " " + P3 + " " + P2 + "\r\n");
    auto r = Lexvan({"in.txt", "t.tab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Banner(0, "聯想詞", "文字檔合併字型檔") + "\a");
    EXPECT_EQ(Get("t.tab"), Table(1, 0, {{K, Phrase(P3) + Phrase(P2) + Phrase(P1)}}));
}

TEST_F(LexvanMerge, MergedHeaderTakesTheTextsCodeSet) {
    for (int table_code_set : {0, 15}) {
        Put("t.tab", Table(0, table_code_set, {{B5("中"), B5("人")}}));
        Put("in.txt", GB("/IC13 /TF0\r\n中文\r\n"));
        auto r = Lexvan({"in.txt", "t.tab"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Get("t.tab"), Table(0, 13, {{B5("中"), B5("文") + B5("人")}})) << table_code_set;
    }
}

TEST_F(LexvanMerge, ArrayTableMergeLeavesTheTargetUnchanged) {
    const std::string table = Table(2, 0, {{K, "abcd"}});
    Put("t.tab", table);
    Put("in.txt", "/IC13 /TF2\r\n" + K + X + "\r\n");
    auto r = Lexvan({"in.txt", "t.tab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Banner(0, "行列式", "文字檔合併字型檔") + "\a");
    EXPECT_EQ(Get("t.tab"), table);
}

TEST_F(LexvanMerge, MalformedTableIsRefusedAndKeptAsItWas) {
    // A record whose data is cut short by the end of the file.
    const std::string table = Table(0, 0, {{K, X + Y}}, false).substr(0, 16 + 6);
    Put("t.tab", table);
    Put("in.txt", "/IC0 /TF0\r\n" + K + Z + "\r\n");
    auto r = Lexvan({"in.txt", "t.tab"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, MERGE + Fatal(0, "字型檔格式錯誤"));
    EXPECT_EQ(Get("t.tab"), table);
    EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"in.txt", "t.tab"}));
}

TEST_F(LexvanMerge, TableWithoutTerminatorEndsAtItsLastRecord) {
    Put("t.tab", Table(0, 0, {{K, X}}, false));
    Put("in.txt", "/IC0 /TF0\r\n" + K2 + Y + "\r\n");
    auto r = Lexvan({"in.txt", "t.tab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("t.tab"), Table(0, 0, {{K, X}, {K2, Y}}));
}

TEST_F(LexvanMerge, FullTableTakesKnownKeysAndStopsAtANewOneWithTheTableWritten) {
    // 696 records of 256 bytes: three blocks of exactly 59392 bytes.
    std::vector<Record> records;
    for (int i = 0; i < 696; ++i) records.push_back({Big5Char(1000 + i), Chars(0, 126)});
    Put("t.tab", Table(0, 0, records));
    Put("in.txt", "/IC0 /TF0\r\n" + Big5Char(1000) + Chars(300, 2) + "\r\n" + K + X + "\r\n" + K2 + X + "\r\n");
    auto r = Lexvan({"in.txt", "t.tab"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, MERGE + Fatal(0, "檔案過大, 部份資料儲存"));
    records[0].data = Chars(300, 2) + Chars(0, 126);
    EXPECT_EQ(Get("t.tab"), Table(0, 0, records));
}

// Regression: with standard input and output closed, the temporary table took
// descriptor 1 and the warnings were written into the table.
TEST_F(LexvanMerge, ClosedStandardStreamsNeverReachTheTable) {
    Put("t.tab", Table(0, 0, {{K, Y}}));
    std::string text = "/IC0 /TF0\r\n";
    for (int i = 0; i < 3000; ++i) text += "\r\n"; // key warnings, more than the output holds back
    Put("in.txt", text + K + X + "\r\n");
    const int status = lxtest::RunOnStreams({"in.txt", "t.tab"}, resident().env(), dir_.path(), -1, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(Get("t.tab") == Table(0, 0, {{K, X + Y}})) << "the table holds other bytes";
    EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"in.txt", "t.tab"}));
}

TEST_F(LexvanMerge, TargetThatCannotBeReplacedIsReportedAndKept) {
    if (const std::string why = UnprivilegedMissing(); !why.empty()) GTEST_SKIP() << why;
    Put("t.tab", Table(0, 0, {{K, X}}));
    Put("in.txt", "/IC0 /TF0\r\n" + K + Y + "\r\n");
    // A read-only directory: the table is rewritten in place only when it
    // can be written; here neither works (the file is read-only too), and
    // the target is refused when it is opened, before the work begins.
    ASSERT_EQ(chmod(File("t.tab").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
    auto r = LexvanUnprivileged({"in.txt", "t.tab"});
    chmod(dir_.path().c_str(), 0755);
    if (r.status == 125) GTEST_SKIP() << "cannot switch to another user";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Fatal(0, "目的檔開啟錯誤"));
    EXPECT_EQ(Get("t.tab"), Table(0, 0, {{K, X}}));
    EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"in.txt", "t.tab"}));
}

} // namespace
