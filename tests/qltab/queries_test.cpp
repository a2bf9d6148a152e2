// SPDX-License-Identifier: Apache-2.0
// qltab check, info, diff and lookup on small files, one row a case (their
// standard output compared byte for byte); a message of the real program in
// Traditional and Simplified Chinese; the progress bar's rules.
#include <iconv.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "qltab/progress.h"
#include "qltab/tr.h"
#include "tests/qltab/qltab_fixture.h"

namespace {

using qltest::Big5Char;

// 一: 乙丁; 七: 乃.
const std::string TABLE_BYTES =
    qltest::TableBytes(0, 0, {{Big5Char(0), Big5Char(1) + Big5Char(2)}, {Big5Char(3), Big5Char(4)}});
// 一: 丁乙九; 二 (A447): 人.
const std::string OTHER =
    qltest::TableBytes(0, 0, {{Big5Char(0), Big5Char(2) + Big5Char(1) + Big5Char(5)}, {Big5Char(7), Big5Char(8)}});
// One key in two records: a text of it makes them one.
const std::string TWICE = qltest::TableBytes(0, 0, {{Big5Char(0), Big5Char(1)}, {Big5Char(0), Big5Char(2)}});
// The same two records as TABLE_BYTES written as a text, so that diff between the two must print
// nothing. The test body also feeds it to qltab as standard input when a row's last argument is
// "-".
const std::string TEXT_BYTES = "/UTF8 /CS0 /TF0\n一 乙丁\n七 乃\n";
// One key on two lines: build joins them into a single record, so lookup lists 乙丁, 七 and 九 without
// the note about several records.
const std::string PHRASES = "/UTF8 /CS0 /TF1\n一 乙丁 七\n一 九\n";

// One row: the files are put in a fresh directory, qltab is run there with the arguments, and the
// exit status and both output streams are compared.
struct Case {
    // Becomes part of the test's name, which GoogleTest restricts to letters, digits and
    // underscores and which must be unique among the rows.
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    // Must not be empty, since the test looks at the last argument to decide what standard input
    // holds.
    std::vector<std::string> args;
    int status;
    std::string out; // exactly
    // Only a part of standard error has to match, so a row may stop before wording that it does
    // not test; an empty string is stricter and allows no message at all.
    std::string err; // in standard error ("": nothing there)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would dump the bytes of the whole row.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// What a status means depends on the subcommand. diff gives 1 for a difference and 2 for trouble;
// lookup gives 1 for a key without a record and 2 for a bad argument or a table it cannot open;
// check gives 2 for a text with lines left out and 1 for a file it refuses.
std::vector<Case> AllCases() {
    // The figures for TABLE_BYTES hang together: an 18-byte header (the size of a table without
    // records), a record of 8 bytes with two entries and one of 6 with a single entry make 32
    // bytes. Block 1 thus holds 14, and 59392 - 14 = 59378 are left for new keys. Cutting 5 bytes
    // off leaves the first record whole and 1 byte of the second. In DiffByKey one move explains
    // the new order, so 乙 is named and 丁, which went from 2 to 1, is not.
    return {
        {"CheckTableAndText",
         {{"a.tab", TABLE_BYTES}, {"a.txt", TEXT_BYTES}},
         {"check", "a.tab", "a.txt"},
         0,
         "a.tab: a table, characters, records: 2\na.txt: a text, characters, records: 2\n",
         ""},
        {"CheckCutTable",
         {{"c.tab", std::string("QL\x10\x00\x00\x00", 6)}},
         {"check", "c.tab"},
         1,
         "",
         "qltab: c.tab: a table whose header is cut short or names no table type\n"},
        {"CheckMalformedRecords",
         {{"c.tab", TABLE_BYTES.substr(0, TABLE_BYTES.size() - 5)}},
         {"check", "c.tab"},
         1,
         "",
         "qltab: c.tab: the table's records are malformed or cut short\n"},
        {"CheckDroppedLine",
         {{"d.txt", "/UTF8 /CS0 /TF0\n一 乙丁\nx 乙\n"}},
         {"check", "d.txt"},
         2,
         "d.txt: a text, characters, records: 1\n",
         "qltab: d.txt:3:1: the line does not begin with a key character, the line left out, 'x'\n"},
        {"CheckDroppedLineStrict",
         {{"d.txt", "/UTF8 /CS0 /TF0\n一 乙丁\nx 乙\n"}},
         {"check", "--strict", "d.txt"},
         1,
         "",
         "d.txt:3:1:"},
        {"CheckWritesNothing",
         {{"a.txt", TEXT_BYTES}},
         {"check", "a.txt", "-"},
         0,
         "a.txt: a text, characters, records: 2\n(standard input): a text, characters, records: 2\n",
         ""},
        {"Info",
         {{"a.tab", TABLE_BYTES}},
         {"info", "a.tab"},
         0,
         "a.tab\n"
         "  type             0 (characters)\n"
         "  code set         0 (Big5)\n"
         "  records          2\n"
         "  entries          3\n"
         "  bytes            32\n"
         "  block 1          [#.......................]    14 / 61440, 59378 bytes left for new keys\n"
         "  block 2          [........................]     0 / 61440, 59392 bytes left for new keys\n"
         "  block 3          [........................]     0 / 61440, 59392 bytes left for new keys\n"
         "  largest record   key 一 (U+4E00), 2 entries, 8 bytes\n",
         ""},
        // JSON is UTF-8: a name's bytes that are not become U+FFFD; a control character is escaped.
        {"InfoJsonOddName",
         {{"\xFF\x01\"q\".tab", qltest::TableBytes(1, 13, {})}},
         {"info", "--json", "\xFF\x01\"q\".tab"},
         0,
         "[\n"
         "  {\"file\": \"\\ufffd\\u0001\\\"q\\\".tab\", \"type\": 1, \"code_set\": 13, \"records\": 0, \"entries\": 0, "
         "\"bytes\": 18, "
         "\"block_size\": 61440, \"blocks\": [0, 0, 0], \"room_for_new_keys\": [59392, 59392, 59392], "
         "\"legacy_export_leaves_out\": {\"records\": 0, \"phrases\": "
         "0}, \"largest\": null}\n"
         "]\n",
         ""},
        {"InfoJson",
         {{"a.tab", TABLE_BYTES}, {"b.tab", qltest::TableBytes(1, 13, {})}},
         {"info", "--json", "a.tab", "b.tab"},
         0,
         "[\n"
         "  {\"file\": \"a.tab\", \"type\": 0, \"code_set\": 0, \"records\": 2, \"entries\": 3, \"bytes\": 32, "
         "\"block_size\": 61440, \"blocks\": [14, 0, 0], \"room_for_new_keys\": [59378, 59392, 59392], "
         "\"legacy_export_leaves_out\": {\"records\": 0, \"phrases\": "
         "0}, \"largest\": {\"key\": \"一\", \"code\": \"0xA440\", "
         "\"entries\": 2, \"bytes\": 8}},\n"
         "  {\"file\": \"b.tab\", \"type\": 1, \"code_set\": 13, \"records\": 0, \"entries\": 0, \"bytes\": 18, "
         "\"block_size\": 61440, \"blocks\": [0, 0, 0], \"room_for_new_keys\": [59392, 59392, 59392], "
         "\"legacy_export_leaves_out\": {\"records\": 0, \"phrases\": "
         "0}, \"largest\": null}\n"
         "]\n",
         ""},
        {"InfoOfAText", {{"a.txt", TEXT_BYTES}}, {"info", "a.txt"}, 1, "", "qltab: a.txt: not a table"},
        {"DiffSame", {{"a.tab", TABLE_BYTES}, {"a.txt", TEXT_BYTES}}, {"diff", "a.tab", "a.txt"}, 0, "", ""},
        {"DiffByKey",
         {{"a.tab", TABLE_BYTES}, {"b.tab", OTHER}},
         {"diff", "a.tab", "b.tab"},
         1,
         "  key 一 (U+4E00): entry added: 九\n"
         "  key 一 (U+4E00): moved: 乙 (position 1 -> 2)\n"
         "- key 七 (U+4E03): 乃\n"
         "+ key 二 (U+4E8C): 人\n",
         ""},
        // One entry moved among several: only it is named.
        {"DiffOneOfSeveralMoved",
         {{"a.txt", "/UTF8 /CS0 /TF0\n一 乙丁七乃九\n"}, {"b.txt", "/UTF8 /CS0 /TF0\n一 丁七乃九乙\n"}},
         {"diff", "a.txt", "b.txt"},
         1,
         "  key 一 (U+4E00): moved: 乙 (position 1 -> 5)\n",
         ""},
        {"DiffRemovedEntry",
         {{"a.tab", TABLE_BYTES}, {"b.txt", "/UTF8 /CS0 /TF0\n一 乙\n七 乃\n"}},
         {"diff", "a.tab", "b.txt"},
         1,
         "  key 一 (U+4E00): entry removed: 丁\n",
         ""},
        {"DiffCodeSet",
         {{"a.tab", TABLE_BYTES}, {"b.txt", "/UTF8 /CS13 /TF0\n一 乙丁\n七 乃\n"}},
         {"diff", "a.tab", "b.txt"},
         1,
         "code set: 0 -> 13\n",
         ""},
        {"DiffTrouble", {{"a.tab", TABLE_BYTES}}, {"diff", "a.tab", "none.tab"}, 2, "", "qltab: none.tab: cannot open"},
        {"DiffOneFile", {{"a.tab", TABLE_BYTES}}, {"diff", "a.tab"}, 2, "", "diff: two files are compared"},
        {"DiffRoundTripKeeps", {{"a.tab", TABLE_BYTES}}, {"diff", "--round-trip", "a.tab"}, 0, "", ""},
        {"DiffRoundTripMerges",
         {{"t.tab", TWICE}},
         {"diff", "--round-trip", "t.tab"},
         1,
         "  key 一 (U+4E00): records: 2 -> 1\n",
         ""},
        // diff --round-trip names every byte a round trip changes, the reserved header bytes included.
        {"DiffRoundTripReservedBytes",
         {{"t.tab",
           [] {
               // A copy, because TABLE_BYTES is const and shared by the other rows.
               std::string t = TABLE_BYTES;
               // Offset 9 lies inside the 18-byte header, so the records stay equal and the header
               // line is the only difference reported. Any value but zero would do, as the round
               // trip writes zero there.
               t[9] = 7;
               return t;
           }()}},
         {"diff", "--round-trip", "t.tab"},
         1,
         "header byte 9: 0x07 -> 0x00\n",
         ""},
        // The same character at two codes is shown with its codes.
        // A table that export refuses has no round trip: trouble, the refusal named.
        {"DiffRoundTripOfCodeSet1",
         {{"t.tab", qltest::TableBytes(0, 1, {{Big5Char(0), Big5Char(1)}})}},
         {"diff", "--round-trip", "t.tab"},
         2,
         "",
         "qltab: t.tab: code set 1: not one of 0 (Big5), 11 (EUC-KR), 13 (GB 2312) and 15 (none recorded); lexvan "
         "refuses it\n"},
        {"DiffSameCharacterOtherCode",
         {{"a.tab", qltest::TableBytes(0, 0, {{Big5Char(0), "\xA4\x51"}})},
          {"b.tab", qltest::TableBytes(0, 0, {{Big5Char(0), "\xA2\xCC"}})}},
         {"diff", "a.tab", "b.tab"},
         1,
         "  key 一 (U+4E00): entry removed: 十 (0xA451)\n  key 一 (U+4E00): entry added: 十 (0xA2CC)\n",
         ""},
        // An entry at the same position has not moved.
        {"DiffMovedOnlyWhenMoved",
         {{"a.txt", "/UTF8 /CS0 /TF0\n一 乙丁七\n"}, {"b.txt", "/UTF8 /CS0 /TF0\n一 七丁乙\n"}},
         {"diff", "a.txt", "b.txt"},
         1,
         "  key 一 (U+4E00): moved: 乙 (position 1 -> 3)\n",
         ""},
        {"LookupCharacters", {{"a.tab", TABLE_BYTES}}, {"lookup", "a.tab", "一"}, 0, "乙\n丁\n", ""},
        {"LookupByCode", {{"a.tab", TABLE_BYTES}}, {"lookup", "a.tab", "U+4E03"}, 0, "乃\n", ""},
        {"LookupPhrases", {{"p.txt", PHRASES}}, {"lookup", "p.tab", "一"}, 0, "乙丁\n七\n九\n", ""},
        {"LookupNoKey",
         {{"a.tab", TABLE_BYTES}},
         {"lookup", "a.tab", "九"},
         1,
         "",
         "qltab: a.tab: no record for the key, key 九 (U+4E5D)\n"},
        // Every record of a key, in store order, and a word that there are several.
        {"LookupSeveralRecords",
         {{"a.tab", TWICE}},
         {"lookup", "a.tab", "一"},
         0,
         "乙\n丁\n",
         "qltab: a.tab: note: key 一 (U+4E00) is held by 2 records; the entries of each follow in store order\n"},
        {"LookupOfNoTable", {}, {"lookup", "none.tab", "一"}, 2, "", "none.tab: cannot open"},
        // The argument: valid UTF-8 of one character, or U+ and hex digits up to 10FFFF, nothing else.
        {"LookupMalformedUtf8",
         {{"a.tab", TABLE_BYTES}},
         {"lookup", "a.tab", "\xE4\x38\x2D"},
         2,
         "",
         "not one character of the table's character set\n"},
        {"LookupCodeAbove10FFFF",
         {{"a.tab", TABLE_BYTES}},
         {"lookup", "a.tab", "U+100004E00"},
         2,
         "",
         "qltab: U+100004E00: not one character"},
        {"LookupCodeWithABlank", {{"a.tab", TABLE_BYTES}}, {"lookup", "a.tab", "U+ 4E00"}, 2, "", "not one character"},
        {"LookupCodeWith0x", {{"a.tab", TABLE_BYTES}}, {"lookup", "a.tab", "U+0x4E00"}, 2, "", "not one character"},
        // A key stored at the other code of a doubled cp950 character (十 at A2CC) is found; diff names the codes.
        {"LookupKeyAtTheOtherCode",
         {{"a.tab", qltest::TableBytes(0, 0, {{"\xA2\xCC", Big5Char(1)}})}},
         {"lookup", "a.tab", "十"},
         0,
         "乙\n",
         ""},
        {"DiffSameKeyOtherCode",
         {{"a.tab", qltest::TableBytes(0, 0, {{"\xA2\xCC", Big5Char(1)}})},
          {"b.tab", qltest::TableBytes(0, 0, {{"\xA4\x51", Big5Char(1)}})}},
         {"diff", "a.tab", "b.tab"},
         1,
         "- key 十 (U+5341) at 0xA2CC: 乙\n+ key 十 (U+5341) at 0xA451: 乙\n",
         ""},
        {"LookupNotACharacter",
         {{"a.tab", TABLE_BYTES}},
         {"lookup", "a.tab", "ab"},
         2,
         "",
         "qltab: ab: not one character of the table's character set\n"},
    };
}

// WithParamInterface and not TestWithParam: QltabRun already derives from testing::Test, and
// TestWithParam would bring in a second Test base. Each row is a fixture object of its own and so
// has its own scratch directory.
class Queries : public qttest::QltabRun, public ::testing::WithParamInterface<Case> {};

// The steps depend on their order: the inputs first, then the table that a row may need built,
// then the run under test, and last the count of files, which must see whatever that run left
// behind.
TEST_P(Queries, OutputAndStatus) {
    const Case& c = GetParam();
    for (const auto& [name, bytes] : c.files) Put(name, bytes);
    // The name p.txt is reserved: a row that has it gets p.tab built from it before its own
    // command runs. This is how LookupPhrases can name a table that is not among its files.
    if (Has("p.txt")) {
        // An ASSERT, since without p.tab the row's command would fail for a reason that has
        // nothing to do with what it tests.
        ASSERT_EQ(Qltab({"build", "p.txt", "-o", "p.tab"}).status, 0);
    }
    // Only a last argument of "-" brings text on standard input; the other rows read an empty one.
    const auto r = Qltab(c.args, c.args.back() == "-" ? TEXT_BYTES : "");
    // Standard error goes with the failure, as it usually says why the status differs.
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    // An empty expectation has to be compared for equality: find("") succeeds at position 0 of any
    // string and would let every message pass.
    if (c.err.empty())
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // Nothing written beside the inputs.
    std::size_t files = 0;
    // Names with a leading dot are counted too, so a resident made at .no-resident, where Qltab()
    // points QL_RESIDENT, would show up here as one file too many.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++files;
    // p.tab is the one file allowed beyond the row's own, as the test built it itself.
    EXPECT_EQ(files, c.files.size() + (Has("p.tab") ? 1 : 0));
}

// The generator takes each test's name from its row, so a single case can be picked with a filter
// such as Qltab/Queries.OutputAndStatus/DiffSame.
INSTANTIATE_TEST_SUITE_P(Qltab, Queries, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

class Translated : public qttest::QltabRun {};

// LC_ALL stays at C.UTF-8 in each run, so LANGUAGE alone makes the difference. The messages are
// compared whole, which also catches a translation that is only partly applied.
TEST_F(Translated, TheProgramSpeaksTheLanguageOfLanguage) {
    Put("a.txt", TEXT_BYTES);
    // The language, and the full message expected under it.
    const std::pair<const char*, const char*> cases[] = {
        {"zh_TW", "qltab: a.txt: 不是表格（文字檔由 build 或 merge 讀取）\n"},
        {"zh_CN", "qltab: a.txt: 不是表格（文本文件由 build 或 merge 读取）\n"},
        {"en", "qltab: a.txt: not a table (a text is read by build or merge)\n"},
    };
    for (const auto& [language, want] : cases) {
        // QLTAB_LOCALEDIR points the program at the catalogues named by the build's own
        // definition.
        const auto r =
            Qltab({"info", "a.txt"}, "",
                  {{"LANGUAGE", language}, {"LC_ALL", "C.UTF-8"}, {"QLTAB_LOCALEDIR", QLTAB_BUILD_LOCALEDIR}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, want) << language;
    }
}

// The language follows LANGUAGE, LC_ALL and LANG as gettext reads them;
// an environment of the C locale (which sets none up) speaks English.
TEST_F(Translated, TheEnvironmentChoosesTheLanguage) {
    Put("a.txt", TEXT_BYTES);
    const std::string english = "qltab: a.txt: not a table (a text is read by build or merge)\n";
    const std::string taiwan = "qltab: a.txt: 不是表格（文字檔由 build 或 merge 讀取）\n";
    const std::string china = "qltab: a.txt: 不是表格（文本文件由 build 或 merge 读取）\n";
    // Each row is an environment and the message it must lead to. The rows with LANGUAGE=zh_TW
    // show the rule from both sides: under LC_ALL=C the answer is English, under LANG=C.utf8 it is
    // the Traditional Chinese one.
    const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
        {{{"LC_ALL", "C.UTF-8"}}, english},
        {{{"LC_ALL", "C"}}, english},
        {{{"LANG", "POSIX"}}, english},
        {{{"LC_ALL", "C"}, {"LANGUAGE", "zh_TW"}}, english}, // LANGUAGE is not read in the C locale
        {{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", ""}}, english},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "zh_CN"}}, china},
        {{{"LC_ALL", ""}, {"LANG", "C.utf8"}, {"LANGUAGE", "zh_TW"}}, taiwan},
    };
    // Taken by value, because the next line adds a variable to env and the rows are const.
    for (auto [env, want] : cases) {
        env["QLTAB_LOCALEDIR"] = QLTAB_BUILD_LOCALEDIR;
        // The rows have no names, so the environment itself is spelled out to tell which one
        // failed.
        std::string shown;
        for (const auto& [name, value] : env) shown += name + "=" + value + " ";
        const auto r = Qltab({"info", "a.txt"}, "", env);
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.err, want) << shown;
    }
}

// The bar: only on a terminal, only after a second, cleared at the end.
TEST(QltabProgress, DrawnOnATerminalAfterASecond) {
    // The first Step comes at time zero and the second after the given delay; want is every byte
    // that reaches the stream, the clearing at the end included.
    struct Row {
        const char* name;
        bool terminal;
        int ms_before_second_step;
        std::string want;
    };
    // 500 and 1500 ms lie on either side of the one-second limit. In LongWork the second of two
    // items has just begun, so the count says 2/2 while the bar, which shows finished work, is
    // half full. Where no bar was drawn, nothing is cleared either, hence the empty strings.
    const Row rows[] = {
        {"QuickWork", true, 500, ""},
        {"LongWork", true, 1500, "\r\033[Kqltab: [###############...............] 2/2 b.tab\r\033[K"},
        {"NotATerminal", false, 1500, ""},
    };
    for (const Row& row : rows) {
        // A clock moved by hand: the lambda given to Progress reads this variable, so the test
        // never has to wait.
        auto now = std::chrono::steady_clock::time_point{};
        char* buffer = nullptr;
        std::size_t size = 0;
        // The stream keeps buffer and size up to date only at fflush or fclose, so neither may be
        // read before one of them.
        std::FILE* out = open_memstream(&buffer, &size);
        {
            // The inner scope ends p's life before fclose, because its destructor still writes the
            // clearing sequence to out.
            qltab::Progress p(2, out, row.terminal, [&now] { return now; });
            p.Step("a.tab");
            now += std::chrono::milliseconds(row.ms_before_second_step);
            p.Step("b.tab");
        }
        std::fclose(out);
        EXPECT_EQ(std::string(buffer, size), row.want) << row.name;
        // The memory of open_memstream belongs to the caller once the stream is closed.
        std::free(buffer);
    }
}

// A line on standard output (check's, info's, lookup's) clears the bar on the terminal first.
TEST(QltabProgress, ClearedBeforeStandardOutput) {
    auto now = std::chrono::steady_clock::time_point{};
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    {
        qltab::Progress p(2, out, true, [&now] { return now; });
        p.Step("a.tab");
        now += std::chrono::milliseconds(1500);
        p.Step("b.tab");
        // Brings size up to date, so that drawn marks where the bar's bytes end.
        std::fflush(out);
        const std::size_t drawn = size;
        // Print is given neither p nor out, yet the clearing must appear in out: it reaches the
        // live Progress by itself. The empty text keeps the test's own standard output unchanged.
        qltab::Print(stdout, "%s", "");
        // Needed again for the new bytes. The buffer may have moved as it grew, so the earlier end
        // is kept as an offset and not as a pointer.
        std::fflush(out);
        // Checked while p is still alive; after its destructor the final clearing would be in the
        // stream as well.
        EXPECT_EQ(std::string(buffer + drawn, size - drawn), "\r\033[K");
    }
    std::fclose(out);
    std::free(buffer);
}

// A long name is cut at a character's start; a control byte in it is no terminal sequence.
TEST(QltabProgress, NamesCutAtACharacterWithoutControlBytes) {
    auto now = std::chrono::steady_clock::time_point{};
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    // 4 bytes of a terminal sequence and then 30 characters of 3 bytes each: 94 bytes, far more
    // than is shown of a name.
    std::string name = "\x1B[2J";
    for (int i = 0; i < 30; ++i) name += "中";
    {
        qltab::Progress p(2, out, true, [&now] { return now; });
        // The clock moves on before the first Step, so that both names are drawn.
        now += std::chrono::milliseconds(1500);
        p.Step(name);
        // Short enough to be shown whole. The long name loses its beginning, escape byte included,
        // so only this one proves that control bytes are replaced.
        p.Step("\x1B]0;x\x07.tab");
    }
    std::fclose(out);
    std::string twelve;
    // What must remain of the long name is its end: twelve whole characters, 36 bytes, after the
    // three dots.
    for (int i = 0; i < 12; ++i) twelve += "中";
    const std::string got(buffer, size);
    // The "\r" that starts the next output closes the pattern, so nothing may follow the twelfth
    // character.
    EXPECT_NE(got.find("] 1/2 ..." + twelve + "\r"), std::string::npos) << got;
    // Both control bytes, ESC and BEL, have become '?', while the printable rest of the sequence
    // is kept.
    EXPECT_NE(got.find("?]0;x?.tab"), std::string::npos) << got;
    std::free(buffer);
}

// A message clears the bar first (the next drawing puts it back); work
// within one large item moves the bar; the end clears it.
TEST(QltabProgress, ClearedBeforeAMessageAndMovedWithinAnItem) {
    auto now = std::chrono::steady_clock::time_point{};
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    {
        qltab::Progress p(1, out, true, [&now] { return now; });
        // Draws nothing yet, as no time has passed; the first bar comes from Within below.
        p.Step("big.txt");
        now += std::chrono::milliseconds(1500);
        // Within and ClearLine are static and act on the Progress that is alive, so they have to
        // be called inside this scope. One of two parts of the only item fills half the bar.
        qltab::Progress::Within(1, 2);
        qltab::Progress::ClearLine();
        std::fputs("message\n", out);
        qltab::Progress::Within(1, 2); // unmoved, but cleared: drawn again
        qltab::Progress::Within(2, 2);
    }
    std::fclose(out);
    // In order: the half bar, the clearing and the message, the half bar again, the full bar, and
    // the clearing by the destructor. Each drawing starts with its own "\r\033[K", so it
    // overwrites the one before.
    EXPECT_EQ(std::string(buffer, size), "\r\033[Kqltab: [###############...............] 1/1 big.txt\r\033[Kmessage\n"
                                         "\r\033[Kqltab: [###############...............] 1/1 big.txt"
                                         "\r\033[Kqltab: [##############################] 1/1 big.txt\r\033[K");
    std::free(buffer);
}

// Under a legacy locale every message is in its code set, the characters named
// included (a character the code set lacks becomes '?'); info's columns line
// up by display width there too.
class LegacyLocale : public qttest::QltabRun {
protected:
    // Turns expected text into the bytes that the program should print. Give it only characters
    // that Big5 has, as iconv stops at one it cannot convert; a '?' or a <U+...> escape is
    // therefore written outside the call.
    static std::string Big5(const std::string& utf8) {
        iconv_t cd = iconv_open("BIG5", "UTF-8");
        // Twice the input is room enough: a Big5 character takes at most two bytes, and its UTF-8
        // form at least one.
        std::string out(utf8.size() * 2, '\0');
        // iconv takes a non-const pointer for its input but does not change the bytes.
        char* in = const_cast<char*>(utf8.data());
        std::size_t in_left = utf8.size();
        char* o = out.data();
        std::size_t out_left = out.size();
        iconv(cd, &in, &in_left, &o, &out_left);
        iconv_close(cd);
        // iconv has counted out_left down, so the difference is the number of bytes written.
        out.resize(out.size() - out_left);
        return out;
    }
};

TEST_F(LegacyLocale, MessagesAreInTheLocalesCodeSet) {
    const char* before = std::setlocale(LC_ALL, nullptr);
    // Copied at once, as the next setlocale call may overwrite the string that before points to.
    const std::string saved = before != nullptr ? before : "C";
    // Tried in the test's own process just to learn whether the system has the locale, and undone
    // on the next line, so that the tests that follow run as before. qltab gets it through its
    // environment.
    const bool have = std::setlocale(LC_ALL, "zh_TW.BIG5") != nullptr;
    std::setlocale(LC_ALL, saved.c_str());
    if (!have) GTEST_SKIP() << "no zh_TW.BIG5 locale (localedef -i zh_TW -f BIG5 zh_TW.BIG5)";
    // The first record line ends in a blank, and the second has an entry that Big5 lacks.
    Put("t.txt", "/UTF8 /CS0 /TF0\n一 乙 \n一 们\n");
    const auto r = Qltab({"build", "t.txt", "-o", "t.tab"}, "",
                         {{"LC_ALL", "zh_TW.BIG5"}, {"QLTAB_LOCALEDIR", QLTAB_BUILD_LOCALEDIR}});
    EXPECT_EQ(r.status, 2);
    // Columns count characters, not bytes: the blank at the end of "一 乙 " is at 4 and 们 in "一 们"
    // at 3. Status 2 goes with the lines complained of, yet t.tab is written, since info reads it
    // below.
    EXPECT_EQ(r.err, "qltab: t.txt:2:4: " + Big5("行尾有空白，此行已略過, 鍵 一 (U+4E00)") +
                         "\nqltab: t.txt:3:3: ? (U+4EEC): " +
                         Big5("不在表格的字碼集 Big5 中：lexvan 匯出時會略過這筆記錄") + "\n");
    const auto info =
        Qltab({"info", "t.tab"}, "", {{"LC_ALL", "zh_TW.BIG5"}, {"QLTAB_LOCALEDIR", QLTAB_BUILD_LOCALEDIR}});
    // Compared only up to the line of the record count. The values line up by display width, two
    // columns a character: 類型 takes 4 and 14 blanks, 字碼集 takes 6 and 12 blanks, 18 in both.
    EXPECT_EQ(info.out.substr(0, info.out.find("  " + Big5("記錄"))),
              "t.tab\n  " + Big5("類型") + std::string(14, ' ') + "0 (" + Big5("字元") + ")\n  " + Big5("字碼集") +
                  std::string(12, ' ') + "0 (Big5)\n");
}

// An argument typed under a legacy locale is read in its code set.
TEST_F(LegacyLocale, LookupReadsItsArgumentInTheLocalesCodeSet) {
    const char* before = std::setlocale(LC_ALL, nullptr);
    const std::string saved = before != nullptr ? before : "C";
    const bool have = std::setlocale(LC_ALL, "zh_TW.BIG5") != nullptr;
    std::setlocale(LC_ALL, saved.c_str());
    if (!have) GTEST_SKIP() << "no zh_TW.BIG5 locale (localedef -i zh_TW -f BIG5 zh_TW.BIG5)";
    Put("t.txt", "/UTF8 /CS0 /TF0\n中 乙\n朦 丁\n");
    // Built without the legacy environment, as only the lookups below are under test.
    ASSERT_EQ(Qltab({"build", "t.txt", "-o", "t.tab"}).status, 0);
    const std::map<std::string, std::string> env{{"LC_ALL", "zh_TW.BIG5"}, {"QLTAB_LOCALEDIR", QLTAB_BUILD_LOCALEDIR}};
    // 中 in Big5. As UTF-8 these two bytes would be malformed and the lookup would end with status
    // 2.
    const auto middle = Qltab({"lookup", "t.tab", "\xA4\xA4"}, "", env);
    EXPECT_EQ(middle.status, 0) << middle.err;
    EXPECT_EQ(middle.out, Big5("乙") + "\n");
    // 朦 in Big5, chosen for its second byte, 0x61, which alone is the ASCII letter a: the two
    // bytes have to be read as one character.
    const auto dim = Qltab({"lookup", "t.tab", "\xC2\x61"}, "", env);
    EXPECT_EQ(dim.status, 0) << dim.err;
    EXPECT_EQ(dim.out, Big5("丁") + "\n");
}

// An entry that the locale's code set lacks is shown by its code, not as a bare '?'.
TEST_F(LegacyLocale, LookupShowsACharacterTheLocaleLacksByItsCode) {
    const char* before = std::setlocale(LC_ALL, nullptr);
    const std::string saved = before != nullptr ? before : "C";
    const bool have = std::setlocale(LC_ALL, "zh_TW.BIG5") != nullptr;
    std::setlocale(LC_ALL, saved.c_str());
    if (!have) GTEST_SKIP() << "no zh_TW.BIG5 locale (localedef -i zh_TW -f BIG5 zh_TW.BIG5)";
    // Code set 13, GB 2312, has 们, so the entry is valid in the table and only the locale cannot
    // show it.
    Put("t.txt", "/UTF8 /CS13 /TF0\n一 乙们\n");
    ASSERT_EQ(Qltab({"build", "t.txt", "-o", "t.tab"}).status, 0);
    // 一 as the locale writes it, 0xA440. The table's key is in GB 2312, so the argument has to be
    // matched as a character and not by its bytes.
    const auto r = Qltab({"lookup", "t.tab", "\xA4\x40"}, "",
                         {{"LC_ALL", "zh_TW.BIG5"}, {"QLTAB_LOCALEDIR", QLTAB_BUILD_LOCALEDIR}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Big5("乙") + "\n<U+4EEC>\n");
}

// diff shows an array record's data as its line writes it, a character that
// the locale lacks escaped as lookup escapes it (们, GB only: not a bare '?').
TEST_F(LegacyLocale, DiffEscapesAnArrayCharacterTheLocaleLacks) {
    const char* before = std::setlocale(LC_ALL, nullptr);
    const std::string saved = before != nullptr ? before : "C";
    const bool have = std::setlocale(LC_ALL, "zh_TW.BIG5") != nullptr;
    std::setlocale(LC_ALL, saved.c_str());
    if (!have) GTEST_SKIP() << "no zh_TW.BIG5 locale (localedef -i zh_TW -f BIG5 zh_TW.BIG5)";
    Put("a.txt", "/UTF8 /CS15 /TF2\n2440 乙们\n");
    // The same header without records, so the one record of a.tab is the whole difference.
    Put("b.txt", "/UTF8 /CS15 /TF2\n");
    ASSERT_EQ(Qltab({"build", "a.txt", "-o", "a.tab"}).status, 0);
    const std::map<std::string, std::string> env{{"LC_ALL", "zh_TW.BIG5"}, {"QLTAB_LOCALEDIR", QLTAB_BUILD_LOCALEDIR}};
    // Run first, because its output is what diff is measured against.
    const auto lookup = Qltab({"lookup", "a.tab", "2440"}, "", env);
    EXPECT_EQ(lookup.status, 0) << lookup.err;
    // The first line only, without its line end, so that it can be looked for inside a line of
    // diff.
    const std::string data = lookup.out.substr(0, lookup.out.find('\n'));
    // 乙 is in Big5 and takes the first two bytes as it is.
    EXPECT_EQ(data.substr(0, 2), Big5("乙"));
    EXPECT_EQ(data.find('?'), std::string::npos) << data;
    // The escape for 们 starts right after it. Its remaining characters are not spelled out here;
    // the comparison with diff covers them.
    EXPECT_EQ(data.substr(2, 1), "=") << data;
    const auto diff = Qltab({"diff", "a.tab", "b.txt"}, "", env);
    EXPECT_EQ(diff.status, 1) << diff.err;
    // The line end in the pattern makes sure that diff shows the data to its end, with nothing
    // added.
    EXPECT_NE(diff.out.find(": " + data + "\n"), std::string::npos) << diff.out;
}

} // namespace
