// SPDX-License-Identifier: Apache-2.0
// A text read into a new table, run as a program: the table written byte for
// byte, every warning with its line number, the stops (with what they leave
// behind) and the store's limits.
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/lexvan_export_fixture.h"
#include "tests/support/case_name.h"

namespace {

using lxtest::B5;
using lxtest::Banner;
using lxtest::Big5Char;
using lxtest::Chars;
using lxtest::Fatal;
using lxtest::GB;
using lxtest::Record;
using lxtest::Table;

// "> 警告 ! 原始檔第    7 行索引錯誤 !!!" and its two siblings.
std::string Warning(int line, const std::string& what) {
    std::string n = std::to_string(line);
    return B5("> 警告 ! 原始檔第") + std::string(5 - n.size(), ' ') + n + B5(" 行" + what + "錯誤 !!!") + "\n\a";
}
std::string KeyWarning(int line) {
    return Warning(line, "索引");
}
std::string DataWarning(int line) {
    return Warning(line, "資料");
}
std::string ConvertWarning(int line) {
    return Warning(line, "資料轉換");
}

class LexvanImport : public lxtest::LexvanRun {
protected:
    void SetUp() override { Start(); }

    const std::string NEW_TABLE = Banner(0, "聯想字", "文字檔轉換字型檔");
    const std::string NEW_PHRASES = Banner(0, "聯想詞", "文字檔轉換字型檔");
};

const std::string K = Big5Char(500), K2 = Big5Char(501), K3 = Big5Char(502);
const std::string X = Big5Char(1), Y = Big5Char(2), Z = Big5Char(3), W = Big5Char(4);

TEST_F(LexvanImport, NewTableWithEveryWarningAndItsLineNumber) {
    const std::string text = "/IC0 /TF0\r\n" +          // 1
                             K + " " + X + Y + "\r\n" + // 2
                             "\r\n" +                   // 3 empty: key warning
                             " " + K + X + "\r\n" +     // 4 leading blank: key warning
                             K + "\xA4\x20\r\n" +       // 5 no such character: conversion warning
                             K + Z + "\n" +             // 6 line feed alone: data warning
                             K + X + " " + Z + "\r\n" + // 7 blank between characters: data warning
                             K + "\r\n" +               // 8 key alone: data warning
                             K2 + "\t" + Z + "\r\n" +   // 9
                             K + Y + W + "\r\n" +       // 10
                             K3 + W;                    // 11 no line feed: data warning
    Put("in.txt", text);
    auto r = Lexvan({"in.txt", "new.tab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, NEW_TABLE + KeyWarning(3) + KeyWarning(4) + ConvertWarning(5) + DataWarning(6) + DataWarning(7) +
                         DataWarning(8) + DataWarning(11) + "\a");
    EXPECT_EQ(Get("new.tab"), Table(0, 0, {{K, X + Y + W}, {K2, Z}}));
}

TEST_F(LexvanImport, PhraseTableKeepsRepeatsOfANewRecord) {
    const std::string P1 = X + Y, P2 = Z;
    Put("in.txt", "/TF1 /IC0\r\n" + K + "  \t " + P1 + " " + P2 + " " + P1 + "\r\n" + K2 + " " + P2 + " \r\n");
    auto r = Lexvan({"in.txt", "new.tab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, NEW_PHRASES + DataWarning(3) + "\a");
    EXPECT_EQ(Get("new.tab"), Table(1, 0, {{K, lxtest::Phrase(P1) + lxtest::Phrase(P2) + lxtest::Phrase(P1)}}));
}

TEST_F(LexvanImport, GbTextIsStoredInTheInternalCode) {
    // 中 and 文 are A4A4 and A4E5 in the internal code, as in Big5.
    Put("in.txt", GB("/IC13 /TF0\r\n中 文\r\n"));
    auto r = Lexvan({"in.txt", "new.tab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("new.tab"), std::string("QL\x10\x00\x00\x0D", 6) + std::string(10, '\0') +
                                  std::string("\x24\xA4\x02\x00\xA4\xE5\x00\x00", 8));
}

TEST_F(LexvanImport, RepeatedLineAddsNothing) {
    // The first merge of a run that adds no entry (regression: an empty
    // working copy was copied).
    Put("in.txt", "/IC0 /TF0\r\n" + K + " " + X + "\r\n" + K + " " + X + "\r\n");
    auto r = Lexvan({"in.txt", "new.tab"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Get("new.tab"), Table(0, 0, {{K, X}}));
}

// A line that 1Ah ends has no line feed: the data warning, not a silent end.
TEST_F(LexvanImport, EndOfFileMarkEndsTheText) {
    Put("in.txt", "/IC0 /TF0\r\n" + K + X + "\r\n" + K2 + Y + "\x1A" + "\r\n" + K3 + Z + "\r\n");
    auto r = Lexvan({"in.txt", "new.tab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, NEW_TABLE + DataWarning(3) + "\a");
    EXPECT_EQ(Get("new.tab"), Table(0, 0, {{K, X}}));
}

// A source that is a pipe (cat t.txt | lexvan /dev/stdin t.tab) is read
// whole, like a file.
TEST_F(LexvanImport, SourceFromAPipeThroughDevStdin) {
    const std::string text = "/IC0 /TF0\r\n" + K + X + Y + "\r\n" + K2 + Z + "\r\n\x1a";
    auto r = Lexvan({"/dev/stdin", "new.tab"}, text); // standard input is the test's pipe
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, NEW_TABLE + "\a");
    EXPECT_EQ(Get("new.tab"), Table(0, 0, {{K, X + Y}, {K2, Z}}));
}

// A source of up to 64 MiB is read; a larger one is a source open error
// and nothing is made.
TEST_F(LexvanImport, SourceOfMoreThan64MiBIsAnOpenError) {
    const off_t limit = off_t{64} << 20;
    const struct {
        off_t size;
        int status;
    } cases[] = {{limit, 0}, {limit + 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::filesystem::remove(File("new.tab"));
        Put("big.txt", "/IC0 /TF0\r\n" + K + X + "\r\n\x1a"); // 1Ah ends the text; zeros after it
        ASSERT_EQ(truncate(File("big.txt").c_str(), c.size), 0);
        auto r = Lexvan({"big.txt", "new.tab"});
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(r.out, NEW_TABLE + "\a");
            EXPECT_EQ(Get("new.tab"), Table(0, 0, {{K, X}}));
        } else {
            EXPECT_EQ(r.out, Fatal(0, "原始檔開啟錯誤"));
            EXPECT_EQ(lxtest::DirEntries(dir_.path()), std::vector<std::string>{"big.txt"});
        }
    }
}

struct HeaderStop {
    const char* name;
    std::string text;
    std::string message; // in Unicode
};
void PrintTo(const HeaderStop& c, std::ostream* os) {
    qltest::PrintCaseName(c, os);
}

class LexvanImportHeader : public LexvanImport, public ::testing::WithParamInterface<HeaderStop> {};

TEST_P(LexvanImportHeader, StopsBeforeAnyFileIsWritten) {
    const HeaderStop& c = GetParam();
    Put("in.txt", c.text);
    auto r = Lexvan({"in.txt", "new.tab"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, Fatal(0, c.message)) << c.name;
    EXPECT_FALSE(qltest::FileExists(File("new.tab"))) << c.name;
    EXPECT_EQ(lxtest::DirEntries(dir_.path()), std::vector<std::string>{"in.txt"}) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, LexvanImportHeader,
    ::testing::Values(HeaderStop{"code_set_15", "/IC15 /TF0\r\n", "文字檔內碼 [15] 不存在於此系統中"},
                      HeaderStop{"code_set_7", "/IC7 /TF0\r\n", "文字檔內碼 [ 7] 不存在於此系統中"},
                      HeaderStop{"type_3", "/IC0 /TF3\r\n", "原始檔格式錯誤"},
                      HeaderStop{"type_12", "/IC0 /TF12\r\n", "原始檔格式錯誤"},
                      HeaderStop{"no_type_digit", "/IC0 /TF\r\n", "原始檔格式錯誤"},
                      HeaderStop{"no_line_feed", "/IC0 /TF0", "原始檔格式錯誤"},
                      HeaderStop{"eof_mark_in_the_first_line", "/IC0 /TF0\x1A\r\n", "原始檔格式錯誤"},
                      HeaderStop{"too_long", "/IC0 /TF0" + std::string(250, ' ') + "\r\n", "原始檔格式錯誤"}),
    qltest::CaseName{});

TEST_F(LexvanImport, LineOf257BytesStopsWithTheRecordsSoFarWritten) {
    // 256 bytes before the line feed: read. 257: the run stops.
    const std::string ok = K + " " + Chars(10, 126) + "\r\n";         // 2 + 1 + 252 + CR = 256
    const std::string too_long = K2 + "  " + Chars(10, 126) + "\r\n"; // 257
    Put("in.txt", "/IC0 /TF0\r\n" + ok + too_long + K3 + X + "\r\n");
    auto r = Lexvan({"in.txt", "new.tab"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, NEW_TABLE + Fatal(0, "原始檔格式錯誤"));
    EXPECT_EQ(Get("new.tab"), Table(0, 0, {{K, Chars(10, 126)}}));
}

TEST_F(LexvanImport, ArrayTableTextCreatesAnEmptyTarget) {
    Put("in.txt", "/IC0 /TF2\r\n" + K + X + "\r\n");
    auto r = Lexvan({"in.txt", "new.tab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Banner(0, "行列式", "文字檔轉換字型檔") + "\a");
    EXPECT_TRUE(qltest::FileExists(File("new.tab")));
    EXPECT_EQ(Get("new.tab"), "");
}

// 696 lines of 126 characters: 256-byte records, 232 to a block, three blocks
// filled to exactly 59392 bytes.
std::string FillingText(std::vector<Record>& records) {
    std::string text = "/IC0 /TF0\r\n";
    for (int i = 0; i < 696; ++i) {
        records.push_back({Big5Char(1000 + i), Chars(0, 126)});
        text += Big5Char(1000 + i) + Chars(0, 126) + "\r\n";
    }
    return text;
}

TEST_F(LexvanImport, TextFillingThreeBlocksEndsNormally) {
    std::vector<Record> records;
    std::string text = FillingText(records);
    text += Big5Char(1000) + Chars(200, 3) + "\r\n"; // a known key still merges
    records[0].data = Chars(0, 126) + Chars(200, 3);
    Put("in.txt", text);
    auto r = Lexvan({"in.txt", "new.tab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, NEW_TABLE + "\a");
    EXPECT_EQ(Get("new.tab"), Table(0, 0, records));
}

TEST_F(LexvanImport, NewKeyInAFullStoreStopsWithTheTableWritten) {
    std::vector<Record> records;
    std::string text = FillingText(records) + K + X + "\r\n" + K2 + Y + "\r\n";
    Put("in.txt", text);
    auto r = Lexvan({"in.txt", "new.tab"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, NEW_TABLE + Fatal(0, "檔案過大, 部份資料儲存"));
    EXPECT_EQ(Get("new.tab"), Table(0, 0, records));
}

} // namespace
