// SPDX-License-Identifier: Apache-2.0
// qltab import and export --format=phrases through the built program.
//
// Plan: a small list imported gives the bytes that build makes of the
// equivalent text (both table types); one row a case for the statuses of
// --fit and --per-key, a list too large without --fit (the bytes it needs,
// nothing written), bad lists (each named, nothing written), the targets'
// refusals, --report's file, standard input and the phrases export; the
// phrases export imported back to the same bytes; lexvan's export of an
// imported, fitted table keeps every record.
#include <zlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "codesets/codesets.h"
#include "codesets/unicode.h"
#include "qltab/text.h"
#include "tests/qltab/compress.h"
#include "tests/qltab/qltab_fixture.h"

namespace {

namespace cs = ::codesets;

using qttest::ABSENT;
using qttest::Gzip;
const std::string LIST = "電腦\t3\n天\t9\n電話\t5\n天氣\t1\n電視台\t4\n電腦\t2\n天空 2\n";
// LIST's table of each type as a text: entries by weight, ties in list order.
const std::string PHRASES_TEXT = "/UTF8 /CS0 /TF1\n電 腦 話 視台\n天 空 氣\n";
const std::string CHARACTERS_TEXT = "/UTF8 /CS0 /TF0\n電 腦話視\n天 空氣\n";
// The phrases export of LIST's phrases table.
const std::string LIST_PHRASES = "電腦\t3\n電話\t2\n電視台\t1\n天空\t2\n天氣\t1\n";
const std::string SUMMARY = "qltab: t.tab: phrases read: 7 (lists: 1)\n"
                            "qltab: t.tab: phrases of one character, skipped (nothing follows the key): 1\n"
                            "qltab: t.tab: keys kept: 2, left out: 0; entries kept: 5, left out: 0\n"
                            "qltab: t.tab: room used: 20 of 184317 bytes (0.01%)\n";

std::string Utf8(char32_t c) { // a character of the BMP
    char buffer[4];
    return {buffer, qltab::text::EncodeUtf8(c, buffer)};
}

// A list that three blocks do not hold: 120 keys of 500 phrases of two to
// four Big5 characters, weighted repeatably.
std::string LargeList() {
    std::vector<char32_t> chars;
    for (char32_t c = 0x4E00; chars.size() < 520; ++c) {
        if (cs::FromUnicode(cs::CODE_SET_BIG5, c) != 0) chars.push_back(c);
    }
    std::string list;
    uint32_t seed = 25;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int n = 0; n < 500; ++n) {
        for (int k = 0; k < 120; ++k) {
            std::string phrase = Utf8(chars[static_cast<std::size_t>(k)]);
            const uint32_t length = 1 + next() % 3;
            for (uint32_t i = 0; i < length; ++i) phrase += Utf8(chars[120 + next() % 400]);
            list += phrase + "\t" + std::to_string(next() % 100000) + "\n";
        }
    }
    return list;
}

// n gzip members of 1 MiB of line feeds each.
std::string MiBsOfLineFeeds(int n) {
    const std::string member = Gzip(std::string(std::size_t{1} << 20, '\n'));
    std::string all;
    for (int i = 0; i < n; ++i) all += member;
    return all;
}

class ImportCommand : public qttest::QltabRun {
protected:
    // A table built by qltab build of a text.
    std::string Built(const std::string& text) {
        Put("built.txt", text);
        const auto r = Qltab({"build", "built.txt", "-o", "built.tab", "--force"});
        EXPECT_EQ(r.status, 0) << r.err;
        return Get("built.tab");
    }
};

TEST_F(ImportCommand, GivesTheBytesBuildMakesOfTheSameEntries) {
    Put("l.txt", LIST);
    const auto r = Qltab({"import", "l.txt", "--type=1", "--code-set=0", "-o", "t.tab"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, SUMMARY);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Get("t.tab") == Built(PHRASES_TEXT));
    const auto chars = Qltab({"import", "l.txt", "--type", "0", "--code-set", "0", "-o", "c.tab"});
    EXPECT_EQ(chars.status, 0) << chars.err;
    EXPECT_TRUE(Get("c.tab") == Built(CHARACTERS_TEXT));
}

struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files; // a name ending in "/": a directory
    std::vector<std::string> args;
    int status;
    std::string err;                                         // in standard error ("": nothing there)
    std::vector<std::pair<std::string, std::string>> expect; // file contents afterwards, or ABSENT
    std::string input = {};
    std::string out = {}; // standard output, exactly
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Case> AllCases() {
    const std::vector<std::string> import = {"import", "l.txt", "--type=1", "--code-set=0", "-o", "t.tab"};
    auto with = [&import](std::vector<std::string> more) {
        std::vector<std::string> args = import;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::string large = LargeList();
    const std::string table =
        qltest::TableBytes(1, 0, {{qltest::Big5Char(0), qltest::StoredPhrase(qltest::Big5Char(1))}});
    return {
        {"FitOfWhatFitsLeavesNothingOut", {{"l.txt", LIST}}, with({"--fit"}), 0, "room used: 20 of 184317", {}},
        {"PerKeyLeavesEntriesOut",
         {{"l.txt", LIST}},
         with({"--per-key=1"}),
         2,
         "qltab: t.tab: keys kept: 2, left out: 0; entries kept: 2, left out: 3\n"
         "qltab: t.tab: entries left out beyond 1 a key: 3\n",
         {}},
        {"TooLargeWithoutFit",
         {{"l.txt", large}},
         import,
         1,
         "bytes of records; three blocks hold 184317: --fit keeps the entries that fit; nothing written\n",
         {{"t.tab", ABSENT}}},
        {"TooLargeFitted", {{"l.txt", large}}, with({"--fit"}), 2, "entries left out for want of room: ", {}},
        {"FittedWithACap",
         {{"l.txt", large}},
         with({"--fit", "--per-key", "50"}),
         2,
         "entries kept: 6000, left out: ",
         {}},
        {"WeightNoNumber",
         {{"l.txt", "電腦 1\n電話 x\n"}},
         import,
         1,
         "qltab: l.txt:2:4: weight 'x' is no number of at least 0\n",
         {{"t.tab", ABSENT}}},
        {"EmptyList", {{"l.txt", ""}}, import, 1, "qltab: l.txt: no phrases\n", {{"t.tab", ABSENT}}},
        {"GzipCutShort",
         {{"l.txt", Gzip(LIST).substr(0, 20)}},
         import,
         1,
         "qltab: l.txt: the gzip data is cut short\n",
         {{"t.tab", ABSENT}}},
        {"GzipList", {{"l.txt", Gzip(LIST)}}, import, 0, "", {{"t.tab", ""}}},
        // 257 gzip members of 1 MiB each (a file of a few hundred KB): past the bound of 64 MiB.
        {"GzipPastTheBound",
         {{"l.gz",
           [] {
               const std::string member = Gzip(std::string(std::size_t{1} << 20, '\n'));
               std::string all;
               for (int i = 0; i < 257; ++i) all += member;
               return all;
           }()}},
         {"import", "l.gz", "--type=1", "--code-set=0", "-o", "t.tab"},
         1,
         "qltab: l.gz: expands past 64 MiB when decompressed; refused\n",
         {{"t.tab", ABSENT}}},
        // Two lists of 40 MiB each: the bound is one for all the lists of a run.
        {"ListsTogetherPastTheBound",
         {{"a.gz", Gzip(LIST) + MiBsOfLineFeeds(40)}, {"b.gz", Gzip(LIST) + MiBsOfLineFeeds(40)}},
         {"import", "a.gz", "b.gz", "--type=1", "--code-set=0", "-o", "t.tab"},
         1,
         "qltab: b.gz: expands past 64 MiB when decompressed, with the lists before it; refused\n",
         {{"t.tab", ABSENT}}},
        {"NotUtf8",
         {{"l.txt", "電腦\n\xA5\xC1\n"}},
         import,
         1,
         "qltab: l.txt:2:1: not valid UTF-8\n",
         {{"t.tab", ABSENT}}},
        {"Big5ListWithEncoding", {{"l.txt", "\xB9\x71\xB8\xA3\n"}}, with({"--encoding=big5"}), 0, "", {}},
        {"ATableAsAList",
         {{"l.txt", table}},
         import,
         1,
         "qltab: l.txt: a table, not a phrase list (export --format=phrases makes one of it)\n",
         {{"t.tab", ABSENT}}},
        {"NoCharacterOfTheCodeSet",
         {{"l.txt", "电脑 5\n電腦 1\n"}},
         with({"--report=r.txt"}),
         2,
         "phrases left out for characters not in Big5: 1; the most frequent: 电 (U+7535) 1, 脑 (U+8111) 1\n",
         {{"r.txt", "l.txt:1: 电脑: 电 (U+7535) is not in Big5\n"}}},
        {"ReportOfEveryPhraseLeftOut",
         {{"l.txt", LIST}},
         with({"--per-key=2", "--report", "r.txt"}),
         2,
         "",
         {{"r.txt", "l.txt:2: 天: one character: nothing follows the key\nl.txt:5: 電視台: beyond the 2 entries a key "
                    "keeps\n"}}},
        {"ReportOverATable",
         {{"l.txt", LIST}, {"r.tab", table}},
         with({"--report=r.tab"}),
         1,
         "qltab: r.tab: the report's target is a table; --force writes the report over it\n",
         {{"r.tab", table}, {"t.tab", ABSENT}}},
        // A report that cannot be written leaves the table unwritten too.
        {"ReportToAFullDevice",
         {{"l.txt", "电脑 5\n電腦 1\n"}},
         with({"--report=/dev/full", "--force"}),
         1,
         "qltab: /dev/full: cannot write: ",
         {{"t.tab", ABSENT}}},
        {"ReportFileExists",
         {{"l.txt", LIST}, {"r.txt", "old"}},
         with({"--report=r.txt"}),
         1,
         "qltab: r.txt: the target exists; --force replaces it\n",
         {{"r.txt", "old"}, {"t.tab", ABSENT}}},
        {"ReportFileReplacedWithForce",
         {{"l.txt", LIST}, {"r.txt", "old"}},
         with({"--per-key=2", "--report=r.txt", "--force"}),
         2,
         "",
         {{"r.txt", "l.txt:2: 天: one character: nothing follows the key\nl.txt:5: 電視台: beyond the 2 entries a key "
                    "keeps\n"}}},
        {"NothingTheTableHolds",
         {{"l.txt", "電\n电脑\n"}},
         import,
         1,
         "qltab: t.tab: no phrase of the lists gives an entry the table can hold; nothing written\n",
         {{"t.tab", ABSENT}}},
        // A report named as the table, by another spelling, before either exists.
        {"ReportIsTheTarget",
         {{"l.txt", LIST}},
         with({"--report=./t.tab"}),
         1,
         "qltab: the table and the report cannot be one file\n",
         {{"t.tab", ABSENT}}},
        // A weight's control characters named, not sent to the terminal (a zero byte cut the message).
        {"WeightWithControlCharacters",
         {{"l.txt", std::string("電腦 3\0\x1B]0;X\x07\n", 16)}},
         import,
         1,
         "qltab: l.txt:1:4: weight '3<U+0000><U+001B>]0;X<U+0007>' is no number of at least 0\n",
         {{"t.tab", ABSENT}}},
        {"TargetExists",
         {{"l.txt", LIST}, {"t.tab", "old"}},
         import,
         1,
         "qltab: t.tab: the target exists; --force replaces it\n",
         {{"t.tab", "old"}}},
        {"TargetReplacedWithForce", {{"l.txt", LIST}, {"t.tab", "old"}}, with({"--force"}), 0, "", {}},
        {"TargetIsAList",
         {{"l.txt", LIST}},
         {"import", "l.txt", "--type=1", "--code-set=0", "-o", "l.txt", "--force"},
         1,
         "qltab: l.txt: the target is one of the lists\n",
         {{"l.txt", LIST}}},
        {"TargetIsADirectory",
         {{"l.txt", LIST}, {"d/", ""}},
         {"import", "l.txt", "--type=1", "--code-set=0", "-o", "d"},
         1,
         "qltab: d: is a directory\n",
         {}},
        {"StandardInput", {}, {"import", "-", "--type=1", "--code-set=0", "-o", "t.tab"}, 0, "", {}, LIST},
        {"StandardInputTwice",
         {},
         {"import", "-", "-", "--type=1", "--code-set=0", "-o", "t.tab"},
         1,
         "qltab: standard input can be read only once\n",
         {{"t.tab", ABSENT}},
         LIST},
        {"NoType",
         {{"l.txt", LIST}},
         {"import", "l.txt", "--code-set=0", "-o", "t.tab"},
         1,
         "qltab: import: the table's type and code set are given with --type and --code-set\n",
         {{"t.tab", ABSENT}}},
        {"NoTarget", {{"l.txt", LIST}}, {"import", "l.txt", "--type=1", "--code-set=0"}, 1, "given with -o", {}},
        {"BadCodeSet",
         {{"l.txt", LIST}},
         {"import", "l.txt", "--type=1", "--code-set=14", "-o", "t.tab"},
         1,
         "qltab: --code-set takes 0 (Big5), 11 (EUC-KR) or 13 (GB 2312): '14'\n",
         {{"t.tab", ABSENT}}},
        {"PerKeyZero",
         {{"l.txt", LIST}},
         with({"--per-key=0"}),
         1,
         "--per-key takes a number of entries of at least 1: '0'",
         {{"t.tab", ABSENT}}},
        {"ImportOptionOfExport",
         {{"t.tab", table}},
         {"export", "t.tab", "--fit"},
         1,
         "qltab: --fit is not an option of export\n",
         {}},
        {"PhrasesToStandardOutput",
         {{"t.tab", table}},
         {"export", "--format=phrases", "t.tab"},
         0,
         "",
         {},
         "",
         "一乙\t1\n"},
        {"PhrasesToADirectory",
         {{"a.tab", table}, {"b.TAB", table}, {"d/", ""}},
         {"export", "--format=phrases", "a.tab", "b.TAB", "-o", "d"},
         0,
         "",
         {{"d/a.phrases.txt", "一乙\t1\n"}, {"d/b.phrases.txt", "一乙\t1\n"}}},
        {"PhrasesLegacy",
         {{"t.tab", table}},
         {"export", "--format=phrases", "--legacy", "t.tab"},
         1,
         "qltab: --format=phrases writes UTF-8: neither --legacy nor another --encoding\n",
         {}},
        {"PhrasesOfAnArrayTable",
         {{"t.tab", qltest::TableBytes(2, 0, {})}},
         {"export", "--format=phrases", "t.tab", "-o", "p.txt"},
         1,
         "qltab: t.tab: an array table holds no phrases\n",
         {{"p.txt", ABSENT}}},
        {"UnknownFormat",
         {{"t.tab", table}},
         {"export", "--format=csv", "t.tab"},
         1,
         "qltab: unknown format: 'csv' (text, phrases)\n",
         {}},
    };
}

class ImportCases : public ImportCommand, public ::testing::WithParamInterface<Case> {};

TEST_P(ImportCases, StatusMessageAndFiles) {
    const Case& c = GetParam();
    PutFiles(c.files);
    const auto r = Qltab(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err.empty()) {
        if (r.status == 1) {
            EXPECT_EQ(r.err, "");
        }
    } else {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out, c.out);
    // A table is written exactly when the run does not fail (import).
    if (c.args[0] == "import" && c.args.back() != "l.txt" && !Has("d")) {
        EXPECT_EQ(Has("t.tab") && Get("t.tab") != "old", c.status != 1) << r.err;
    }
    ExpectFiles(c.expect, true);
    ExpectNoTemporaryFile();
}

INSTANTIATE_TEST_SUITE_P(Qltab, ImportCases, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// The table and the report are written and checked before either is
// committed: a failed write of the report (the second write), or a failed
// rename of the table, leaves neither.
TEST_F(ImportCommand, AFailedWriteOfEitherTargetLeavesNeither) {
    for (const char* fault : {"write:2", "write:1", "rename:1"}) {
        SCOPED_TRACE(fault);
        Put("l.txt", LIST);
        const auto r =
            Qltab({"import", "l.txt", "--type=1", "--code-set=0", "--per-key=1", "-o", "t.tab", "--report", "r.txt"},
                  {}, {{"QL_FAULT", fault}, {"LANG", "C"}, {"LC_ALL", "C"}});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
        EXPECT_FALSE(Has("t.tab"));
        EXPECT_FALSE(Has("r.txt"));
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
        }
    }
}

// The phrases export of an imported table, plain and fitted, imports back to
// the same bytes.
TEST_F(ImportCommand, PhrasesExportImportsBackToTheSameBytes) {
    Put("small.txt", LIST);
    Put("large.txt", LargeList());
    for (const std::string list : {"small.txt", "large.txt"}) {
        for (const std::string type : {"0", "1"}) {
            SCOPED_TRACE(list + " type " + type);
            const auto first =
                Qltab({"import", list, "--type", type, "--code-set=0", "--fit", "-o", "a.tab", "--force"});
            ASSERT_NE(first.status, 1) << first.err;
            const auto exported = Qltab({"export", "--format=phrases", "a.tab", "-o", "a.phrases", "--force"});
            ASSERT_EQ(exported.status, 0) << exported.err;
            if (list == "small.txt" && type == "1") {
                EXPECT_EQ(Get("a.phrases"), LIST_PHRASES);
            }
            const auto back = Qltab({"import", "a.phrases", "--type", type, "--code-set=0", "-o", "b.tab", "--force"});
            ASSERT_EQ(back.status, 0) << back.err;
            EXPECT_TRUE(Get("a.tab") == Get("b.tab"));
        }
    }
}

// lexvan exports an imported, fitted table whole: its text builds back to the
// same bytes, so no record was left out.
TEST_F(ImportCommand, LexvanExportsAnImportedTableWithNoRecordLeftOut) {
    Put("l.txt", LargeList());
    const auto r = Qltab({"import", "l.txt", "--type=1", "--code-set=0", "--fit", "-o", "t.tab"});
    ASSERT_EQ(r.status, 2) << r.err;
    const auto lexvan = Lexvan({"t.tab", "l.lex"});
    ASSERT_EQ(lexvan.status, 0) << lexvan.out << lexvan.err;
    const auto build = Qltab({"build", "--encoding=big5", "l.lex", "-o", "back.tab"});
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_TRUE(Get("back.tab") == Get("t.tab"));
}

} // namespace
