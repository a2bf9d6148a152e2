// SPDX-License-Identifier: Apache-2.0
// qltab's behaviour at its edges, one row a case: line ends, byte order
// marks, the end-of-text mark, characters the table cannot hold, targets
// that are tables or exist, standard input and output, several inputs, the
// command line's conventions.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/qltab/qltab_fixture.h"

namespace {

using qltest::Big5Char;

const std::string TABLE_BYTES = qltest::TableBytes(0, 0, {{Big5Char(0), Big5Char(1) + Big5Char(2)}});
const std::string OTHER = qltest::TableBytes(0, 13, {{Big5Char(3), Big5Char(4)}});
const std::string TEXT_BYTES = "/UTF8 /CS0 /TF0\n一 乙丁\n"; // TABLE_BYTES's export
const std::string OTHER_TEXT = "/UTF8 /CS13 /TF0\n七 乃\n";
const std::string BIG5_LF = "/IC0 /TF0\n" + Big5Char(0) + " " + Big5Char(1) + Big5Char(2) + "\n";
const std::string PHRASES = "/UTF8 /CS0 /TF1\n一 乙丁\n";
const std::string ABSENT_TEXT = "<absent>";
// TABLE_BYTES with a code of no character (FFFEh) between the two entries.
const std::string NO_SCALAR = qltest::TableBytes(0, 0, {{Big5Char(0), Big5Char(1) + "\xFF\xFE" + Big5Char(2)}});
// 禮 礎簡繪 in Big5, CR LF and 1Ah as lexvan writes it.
const std::string BIG5_ALSO_UTF8 = "/IC0 /TF0\r\n\xC2\xA7 \xC2\xA6\xC2\xB2\xC3\xB8\r\n\x1A";

std::string Line(int characters) {
    std::string s = "/UTF8 /CS0 /TF0\n一 ";
    for (int i = 0; i < characters; ++i) s += "乙";
    return s + "\n";
}

struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // a name ending in "/": a directory
    std::vector<std::string> args;
    int status;
    std::string err;                                         // in standard error ("": nothing there)
    std::vector<std::pair<std::string, std::string>> expect; // file contents afterwards, or ABSENT_TEXT
    std::string input = {};
    std::string out = {}; // standard output (empty: not looked at)
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Case> AllCases() {
    return {
        {"LfText", {{"t.txt", TEXT_BYTES}}, {"build", "t.txt", "-o", "t.tab"}, 0, "", {{"t.tab", TABLE_BYTES}}},
        {"CrLfText",
         {{"t.txt", "/UTF8 /CS0 /TF0\r\n一 乙丁\r\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", TABLE_BYTES}}},
        {"Utf8WithBom",
         {{"t.txt", "\xEF\xBB\xBF" + TEXT_BYTES}},
         {"build", "t.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", TABLE_BYTES}}},
        {"Big5WithLf", {{"t.txt", BIG5_LF}}, {"build", "t.txt", "-o", "t.tab"}, 0, "", {{"t.tab", TABLE_BYTES}}},
        {"Big5ForcedEncoding",
         {{"t.txt", BIG5_LF}},
         {"build", "--encoding=big5", "t.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", TABLE_BYTES}}},
        // --encoding does not overrule what the text says of itself: a /UTF8 header or a BOM.
        {"EncodingOverAUtf8Header",
         {{"t.txt", TEXT_BYTES}},
         {"build", "--encoding=big5", "t.txt", "-o", "t.tab"},
         1,
         "qltab: t.txt:1:1: a /UTF8 header on a text read as a legacy code set (--encoding)\n",
         {{"t.tab", ABSENT_TEXT}}},
        {"EncodingOverAUtf8HeaderAfterOtherText",
         {{"t.txt", "table /TF0 /CS0 /UTF8\n一 乙丁\n"}},
         {"check", "--encoding=gb2312", "t.txt"},
         1,
         "qltab: t.txt:1:17: a /UTF8 header on a text read as a legacy code set (--encoding)\n",
         {}},
        {"EncodingOverABom",
         {{"t.txt", "\xEF\xBB\xBF" + BIG5_LF}},
         {"build", "--encoding=big5", "t.txt", "-o", "t.tab"},
         1,
         "qltab: t.txt:1:1: a UTF-8 byte order mark on a text read as a legacy code set\n",
         {{"t.tab", ABSENT_TEXT}}},
        // Inputs are read to a bound, beyond which nothing is read.
        {"TextOverTheInputLimit",
         {{"t.txt", TEXT_BYTES + std::string((2 << 20) + 1 - TEXT_BYTES.size(), '\n')}},
         {"build", "t.txt", "-o", "t.tab"},
         1,
         "qltab: t.txt: larger than the limit of an input, 2 MiB (no table or text is that large); not read\n",
         {{"t.tab", ABSENT_TEXT}}},
        {"TextAtTheInputLimit",
         {{"t.txt", TEXT_BYTES + std::string((2 << 20) - TEXT_BYTES.size(), '\n')}},
         {"build", "t.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", TABLE_BYTES}}},
        {"StandardInputOverTheInputLimit",
         {},
         {"build", "-", "-o", "t.tab"},
         1,
         "qltab: (standard input): larger than the limit of an input, 2 MiB (no table or text is that large); not "
         "read\n",
         {{"t.tab", ABSENT_TEXT}},
         TEXT_BYTES + std::string(3 << 20, '\n')},
        {"ExportOfATableOverTheInputLimit",
         {{"a.tab", TABLE_BYTES + std::string(2 << 20, '\0')}},
         {"export", "a.tab", "-o", "a.txt"},
         1,
         "qltab: a.tab: larger than the limit of an input, 2 MiB (no table or text is that large); not read\n",
         {{"a.txt", ABSENT_TEXT}}},
        {"MergeIntoATableOverTheInputLimit",
         {{"t.txt", TEXT_BYTES}, {"a.tab", TABLE_BYTES + std::string(2 << 20, '\0')}},
         {"merge", "t.txt", "a.tab"},
         1,
         "qltab: a.tab: larger than the limit of an input, 2 MiB (no table or text is that large); not read\n",
         {{"a.tab", TABLE_BYTES + std::string(2 << 20, '\0')}}},
        {"TableOverTheInputLimit",
         {{"a.tab", TABLE_BYTES + std::string(2 << 20, '\0')}},
         {"check", "a.tab"},
         1,
         "qltab: a.tab: larger than the limit of an input, 2 MiB (no table or text is that large); not read\n",
         {}},
        // A line over the limit is named once, before its characters are looked at one by one.
        {"LongLineNamedOnce",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 " +
                        [] {
                            std::string s;
                            for (int i = 0; i < 200; ++i) s += "ก";
                            return s;
                        }() +
                        "\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2: more than 126 characters after the key, the line left out, 200 characters, key 一 (U+4E00)\n",
         {}},
        {"EndMarkAtTheEnd",
         {{"t.txt", TEXT_BYTES + "\x1A"}},
         {"build", "t.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", TABLE_BYTES}}},
        {"BytesAfterTheEndMark",
         {{"t.txt", TEXT_BYTES + "\x1A" + "x\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         1,
         "qltab: t.txt:3:2: bytes after the end-of-text mark 1Ah, 2 bytes, the first 0x78\n",
         {{"t.tab", ABSENT_TEXT}}},
        {"CharacterNotInTheCodeSet",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 乙ก丁\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2:4: a character not in the table's character set, left out, ก (U+0E01), key 一 (U+4E00)\n",
         {{"t.tab", TABLE_BYTES}}},
        {"CharacterNotInTheCodeSetStrict",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 乙ก丁\n"}},
         {"build", "--strict", "t.txt", "-o", "t.tab"},
         1,
         "(U+0E01)",
         {{"t.tab", ABSENT_TEXT}}},
        {"KeyNotInTheCodeSet",
         {{"t.txt", "/UTF8 /CS0 /TF0\nก 乙\n一 乙丁\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2:1: a key not in the table's character set, the line left out, ก (U+0E01)\n",
         {{"t.tab", TABLE_BYTES}}},
        {"NotUtf8",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 乙\xFF\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2:4: not UTF-8, the line left out, byte 0xFF\n",
         {{"t.tab", qltest::TableBytes(0, 0, {})}}},
        // Big5 whose bytes happen to be valid UTF-8 too (lead C2h-DFh, trail A1h-BFh) is read as Big5.
        {"Big5ThatIsValidUtf8",
         {{"t.txt", BIG5_ALSO_UTF8}},
         {"build", "t.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", qltest::TableBytes(0, 0, {{"\xC2\xA7", "\xC2\xA6\xC2\xB2\xC3\xB8"}})}}},
        // A control character in a line is named by its code; the message goes on after it.
        {"NulInALine",
         {{"t.txt", std::string("/UTF8 /CS0 /TF0\n一 乙\0丁\n", 28)}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2:4: not a character of the table, the line left out, U+0000, key 一 (U+4E00)\n",
         {}},
        {"EscapeInALine",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 乙\x1B[2J丁\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2:4: not a character of the table, the line left out, U+001B, key 一 (U+4E00)\n",
         {}},
        {"LineOf126Characters", {{"t.txt", Line(126)}}, {"build", "t.txt", "-o", "t.tab"}, 0, "", {}},
        {"LineOf127Characters",
         {{"t.txt", Line(127)}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2: more than 126 characters after the key, the line left out, 127 characters, key 一 (U+4E00)\n",
         {}},
        // Lines ended by CR alone would all be one header line: refused, not an empty table.
        {"CrAloneEndsTheLines",
         {{"t.txt", "/UTF8 /CS0 /TF0\r一 乙丁\r"}},
         {"build", "t.txt", "-o", "t.tab"},
         1,
         "qltab: t.txt:1:16: a carriage return inside the header line (lines end in LF or CR LF)\n",
         {{"t.tab", ABSENT_TEXT}}},
        {"NoHeader",
         {{"t.txt", "一 乙丁\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         1,
         "t.txt:1: the header line has no table type",
         {{"t.tab", ABSENT_TEXT}}},
        {"TableAsExportTarget",
         {{"a.tab", TABLE_BYTES}, {"b.tab", OTHER}},
         {"export", "a.tab", "-o", "b.tab"},
         1,
         "qltab: b.tab: the target is a table; --force writes the text over it\n",
         {{"b.tab", OTHER}}},
        {"TableAsExportTargetForced",
         {{"a.tab", TABLE_BYTES}, {"b.tab", OTHER}},
         {"export", "--force", "a.tab", "-o", "b.tab"},
         0,
         "",
         {{"b.tab", TEXT_BYTES}}},
        {"ExistingBuildTarget",
         {{"t.txt", TEXT_BYTES}, {"t.tab", "old"}},
         {"build", "t.txt", "-o", "t.tab"},
         1,
         "qltab: t.tab: the target exists; --force replaces it (merge adds to a table)\n",
         {{"t.tab", "old"}}},
        {"ExistingBuildTargetForced",
         {{"t.txt", TEXT_BYTES}, {"t.tab", OTHER}},
         {"build", "t.txt", "--force", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", TABLE_BYTES}}},
        {"StandardInputToStandardOutput", {}, {"export", "-"}, 0, "", {}, TABLE_BYTES, TEXT_BYTES},
        {"BuildFromStandardInputToStandardOutput", {}, {"build", "-", "-o", "-"}, 0, "", {}, TEXT_BYTES, TABLE_BYTES},
        {"LegacyToStandardOutput",
         {{"a.tab", TABLE_BYTES}},
         {"export", "--legacy", "a.tab", "-o", "-"},
         0,
         "",
         {},
         "",
         "/IC0 /TF0\r\n" + Big5Char(0) + " " + Big5Char(1) + Big5Char(2) + "\r\n\x1A"},
        {"GbEncoding",
         {{"a.tab", TABLE_BYTES}},
         {"export", "--encoding", "gb2312", "a.tab"},
         0,
         "",
         {},
         "",
         "/IC13 /TF0\n\xD2\xBB \xD2\xD2\xB6\xA1\n"},
        {"SeveralInputsToADirectory",
         {{"a.tab", TABLE_BYTES}, {"b.TAB", OTHER}, {"c", TABLE_BYTES}, {"d/", ""}},
         {"export", "a.tab", "b.TAB", "c", "-o", "d"},
         0,
         "",
         {{"d/a.txt", TEXT_BYTES}, {"d/b.txt", OTHER_TEXT}, {"d/c.txt", TEXT_BYTES}}},
        {"TwoInputsOfOneName",
         {{"a.tab", TABLE_BYTES}, {"e/", ""}, {"e/a.tab", OTHER}, {"d/", ""}},
         {"export", "a.tab", "e/a.tab", "-o", "d"},
         1,
         "two tables would give one text: d/a.txt",
         {{"d/a.txt", ABSENT_TEXT}}},
        {"SeveralInputsWithoutADirectory",
         {{"a.tab", TABLE_BYTES}, {"b.tab", OTHER}},
         {"export", "a.tab", "b.tab"},
         1,
         "several tables need a directory as -o",
         {}},
        {"SeveralTexts",
         {{"a.txt", TEXT_BYTES}, {"b.txt", OTHER_TEXT}},
         {"build", "a.txt", "b.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab",
           qltest::TableBytes(0, 13, {{Big5Char(0), Big5Char(1) + Big5Char(2)}, {Big5Char(3), Big5Char(4)}})}}},
        {"TextsOfTwoTypes",
         {{"a.txt", TEXT_BYTES}, {"b.txt", PHRASES}},
         {"build", "a.txt", "b.txt", "-o", "t.tab"},
         1,
         "qltab: b.txt: a text of another table type",
         {{"t.tab", ABSENT_TEXT}}},
        {"Merge",
         {{"a.txt", OTHER_TEXT}, {"t.tab", TABLE_BYTES}},
         {"merge", "a.txt", "t.tab"},
         0,
         "",
         {{"t.tab",
           qltest::TableBytes(0, 13, {{Big5Char(0), Big5Char(1) + Big5Char(2)}, {Big5Char(3), Big5Char(4)}})}}},
        // A merge that would leave a line out writes nothing under --strict.
        {"MergeStrict",
         {{"a.txt", "/UTF8 /CS0 /TF0\n七 乃\n一 乙ก\n"}, {"t.tab", TABLE_BYTES}},
         {"merge", "--strict", "a.txt", "t.tab"},
         1,
         "lines left out under --strict; nothing written",
         {{"t.tab", TABLE_BYTES}}},
        {"MergeOfAnotherType",
         {{"a.txt", PHRASES}, {"t.tab", TABLE_BYTES}},
         {"merge", "a.txt", "t.tab"},
         1,
         "a.txt: the text's table type differs",
         {{"t.tab", TABLE_BYTES}}},
        {"TextGivenToExport", {{"t.txt", TEXT_BYTES}}, {"export", "t.txt"}, 1, "qltab: t.txt: not a table", {}},
        {"TableGivenToBuild",
         {{"a.tab", TABLE_BYTES}},
         {"build", "a.tab", "-o", "t.tab"},
         1,
         "qltab: a.tab: a table, not a text",
         {{"t.tab", ABSENT_TEXT}}},
        {"OptionWithEquals",
         {{"a.tab", TABLE_BYTES}},
         {"export", "--output=x.txt", "a.tab"},
         0,
         "",
         {{"x.txt", TEXT_BYTES}}},
        {"EndOfOptions",
         {{"-a.tab", TABLE_BYTES}},
         {"export", "-o", "x.txt", "--", "-a.tab"},
         0,
         "",
         {{"x.txt", TEXT_BYTES}}},
        {"UnknownOption",
         {{"a.tab", TABLE_BYTES}},
         {"export", "--bogus", "a.tab"},
         1,
         "qltab: unknown option: '--bogus'",
         {}},
        {"UnknownEncoding",
         {{"a.tab", TABLE_BYTES}},
         {"export", "--encoding=latin1", "a.tab"},
         1,
         "unknown encoding",
         {}},
        // A table whose third block is full takes no new key: nothing written.
        {"MergeIntoAFullTable",
         {{"a.txt", "/UTF8 /CS0 /TF0\n鼎 乙\n"}, {"t.tab", qttest::MaximalTable(0)}},
         {"merge", "a.txt", "t.tab"},
         1,
         "qltab: a.txt:2: the table is full (three blocks), no room for the key; nothing written, key 鼎 (U+9F0E)\n",
         {{"t.tab", qttest::MaximalTable(0)}}},
        // An entry that has no character in the text: left out and named, or
        // under --strict nothing written.
        {"ExportLeavesAnEntryOut",
         {{"t.tab", NO_SCALAR}},
         {"export", "t.tab", "-o", "t.txt"},
         2,
         "a character that has no Unicode scalar, left out",
         {{"t.txt", TEXT_BYTES}}},
        {"ExportStrict",
         {{"t.tab", NO_SCALAR}},
         {"export", "--strict", "t.tab", "-o", "t.txt"},
         1,
         "entries left out under --strict; nothing written",
         {{"t.txt", ABSENT_TEXT}}},
        {"ArrayTable",
         {{"a.tab", qltest::TableBytes(2, 0, {})}},
         {"export", "a.tab", "-o", "a.txt"},
         1,
         "qltab: a.tab: an array table has no text form\n",
         {{"a.txt", ABSENT_TEXT}}},
        {"ArrayTableLegacy",
         {{"a.tab", qltest::TableBytes(2, 0, {})}},
         {"export", "--legacy", "a.tab", "-o", "a.txt"},
         0,
         "",
         {{"a.txt", ""}}},
        {"Help", {}, {"--help"}, 0, "", {}, "", "Usage: qltab COMMAND"},
        {"CommandHelp", {}, {"build", "--help"}, 0, "", {}, "", "Usage: qltab COMMAND"},
        {"Version", {}, {"--version"}, 0, "", {}, "", "qltab (quilan-tools) 1.0.0\n"},
    };
}

class Cases : public qttest::QltabRun, public ::testing::WithParamInterface<Case> {};

TEST_P(Cases, StatusMessageAndFiles) {
    const Case& c = GetParam();
    for (const auto& [name, bytes] : c.files) {
        if (name.back() == '/')
            std::filesystem::create_directory(File(name));
        else
            Put(name, bytes);
    }
    const auto r = Qltab(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err.empty()) {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (!c.out.empty()) {
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        if (c.out.back() == '\n' || c.out.back() == '\x1A') {
            EXPECT_EQ(r.out.size(), c.out.size());
        }
    }
    for (const auto& [name, bytes] : c.expect) {
        if (bytes == ABSENT_TEXT) {
            EXPECT_FALSE(Has(name)) << name;
        } else {
            EXPECT_TRUE(Has(name) && Get(name) == bytes) << name << ": " << (Has(name) ? Get(name) : ABSENT_TEXT);
        }
    }
    // Only the files named: no temporary file is left behind.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Qltab, Cases, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
