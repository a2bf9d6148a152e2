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
const std::string BIG5_LINE = Big5Char(0) + " " + Big5Char(1) + Big5Char(2) + "\r\n";
const std::string PHRASES = "/UTF8 /CS0 /TF1\n一 乙丁\n";
const std::string& ABSENT_TEXT = qttest::ABSENT;
// A phrase of 127 characters (254 bytes) under the key 一.
const std::string LONG_PHRASE = [] {
    std::string phrase;
    for (int i = 0; i < 127; ++i) phrase += Big5Char(1 + i % 2);
    return qltest::TableBytes(1, 0, {{Big5Char(0), qltest::StoredPhrase(phrase)}});
}();
// TABLE_BYTES with a code of no character (FFFEh) between the two entries.
const std::string NO_SCALAR = qltest::TableBytes(0, 0, {{Big5Char(0), Big5Char(1) + "\xFF\xFE" + Big5Char(2)}});
// Phrases of two characters as stored, Big5Char(1 + 2i) Big5Char(2 + 2i) for i in [first, first + count):
// twelve fill a line of lexvan's text (59 of its 60 columns).
std::string StoredPhrases(int first, int count) {
    std::string data;
    for (int i = first; i < first + count; ++i) data += qltest::StoredPhrase(Big5Char(1 + 2 * i) + Big5Char(2 + 2 * i));
    return data;
}
// A phrase whose first character is the code of no character FFFEh.
const std::string NO_SCALAR_PHRASE = qltest::StoredPhrase("\xFF\xFE" + Big5Char(40));
// Under the key 一: a full line of phrases, then one left out where the next line would begin, then two.
const std::string PHRASE_LEFT_OUT_AT_A_LINE =
    qltest::TableBytes(1, 0, {{Big5Char(0), StoredPhrases(0, 12) + NO_SCALAR_PHRASE + StoredPhrases(12, 2)}});
// Its text in lexvan's form.
const std::string PHRASE_LEFT_OUT_AT_A_LINE_LEGACY = [] {
    std::string text = "/IC0 /TF1\r\n" + Big5Char(0);
    for (int i = 0; i < 12; ++i) text += " " + qltest::Big5Chars(1 + 2 * i, 2);
    return text + "\r\n" + Big5Char(0) + " " + qltest::Big5Chars(25, 2) + " " + qltest::Big5Chars(27, 2) + "\r\n\x1A";
}();
// 一 with thirty characters (a full line) and FFFEh after them, with or without one more character.
const std::string CHARACTER_LEFT_OUT_AFTER_A_LINE =
    qltest::TableBytes(0, 0, {{Big5Char(0), qltest::Big5Chars(1, 30) + "\xFF\xFE" + Big5Char(31)}});
const std::string LAST_CHARACTER_LEFT_OUT_AFTER_A_LINE =
    qltest::TableBytes(0, 0, {{Big5Char(0), qltest::Big5Chars(1, 30) + "\xFF\xFE"}});
// 禮 礎簡繪 in Big5, CR LF and 1Ah as lexvan writes it.
const std::string BIG5_ALSO_UTF8 = "/IC0 /TF0\r\n\xC2\xA7 \xC2\xA6\xC2\xB2\xC3\xB8\r\n\x1A";

// Forty lines of 120 new characters each for the key 一 (Big5): more than a full table has room for.
std::string GrowingText() {
    std::string s = "/IC0 /TF0\r\n";
    for (int l = 0; l < 40; ++l) {
        s += Big5Char(0) + " ";
        for (int c = 0; c < 120; ++c) s += Big5Char(5000 + l * 120 + c);
        s += "\r\n";
    }
    return s;
}

// TEXT_BYTES's lines repeated (the record stays 一 乙丁) to exactly `size` bytes.
// 15,500 phrases of two characters under one key (Big5, 50 to a line): a record larger than a block.
std::string OneRecordOverABlock() {
    std::string s = "/IC0 /TF1\r\n";
    for (int l = 0; l < 310; ++l) {
        s += Big5Char(3000);
        for (int p = 0; p < 50; ++p) s += " " + Big5Char((l * 50 + p) / 100) + Big5Char(1000 + (l * 50 + p) % 100);
        s += "\r\n";
    }
    return s;
}

// TEXT_BYTES's lines repeated (the record stays 一 乙丁) to exactly `size` bytes.
std::string TextOf(std::size_t size) {
    std::string text = TEXT_BYTES;
    const std::string again = "一 乙丁\n", shorter = "一 乙\n"; // 11 and 8 bytes
    while ((size - text.size()) % again.size() != 0) text += shorter;
    while (text.size() < size) text += again;
    return text;
}

std::string Line(int characters) {
    std::string s = "/UTF8 /CS0 /TF0\n一 ";
    for (int i = 0; i < characters; ++i) s += "乙";
    return s + "\n";
}

struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files; // a name ending in "/": a directory
    std::vector<std::string> args;
    int status;
    std::string err;                                         // in standard error ("": nothing there)
    std::vector<std::pair<std::string, std::string>> expect; // file contents afterwards, or ABSENT_TEXT
    std::string input = {};
    std::string out = {};   // standard output (empty: not looked at)
    bool whole_err = false; // err is all of standard error, not a part
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Case> AllCases() {
    std::vector<Case> cases = {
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
         {{"t.txt", TextOf(2 << 20)}},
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
         "qltab: t.txt:2: a line of 404 bytes in its legacy form (its CR included), over lexvan's limit of 256: the "
         "line left out; a second line with the same key adds to the same record\n",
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
         "qltab: t.txt:2:4: ก (U+0E01): in none of the code sets (Big5, GB 2312, EUC-KR), the line left out\n",
         {{"t.tab", qltest::TableBytes(0, 0, {})}}},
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
         "qltab: t.txt:2:1: ก (U+0E01): in none of the code sets (Big5, GB 2312, EUC-KR), the line left out\n",
         {{"t.tab", TABLE_BYTES}}},
        {"NotUtf8",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 乙\xFF\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2:4: not UTF-8, the line left out, byte 0xFF\n",
         {{"t.tab", qltest::TableBytes(0, 0, {})}}},
        // Big5 whose bytes happen to be valid UTF-8 too (lead C2h-DFh, trail A1h-BFh): both readings named,
        // nothing written, until --encoding says which.
        {"Big5ThatIsValidUtf8",
         {{"t.txt", BIG5_ALSO_UTF8}},
         {"build", "t.txt", "-o", "t.tab"},
         1,
         "qltab: t.txt:2: the text reads both as UTF-8 and as Big5, its header's code set, and the two differ; "
         "choose with --encoding=utf-8 or --encoding=big5, UTF-8 \"\xC2\xA7 \xC2\xA6\xC2\xB2\xC3\xB8\", Big5 \"禮 "
         "礎簡繪\"\n",
         {{"t.tab", ABSENT_TEXT}}},
        {"Big5ThatIsValidUtf8ReadAsBig5",
         {{"t.txt", BIG5_ALSO_UTF8}},
         {"build", "--encoding=big5", "t.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", qltest::TableBytes(0, 0, {{"\xC2\xA7", "\xC2\xA6\xC2\xB2\xC3\xB8"}})}}},
        // A control character in a line is named by its code; the message goes on after it.
        {"NulInALine",
         {{"t.txt", std::string("/UTF8 /CS0 /TF0\n一 乙\0丁\n", 28)}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2:4: not a character of the table: U+0000, the line left out, key 一 (U+4E00)\n",
         {}},
        {"EscapeInALine",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 乙\x1B[2J丁\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2:4: not a character of the table: U+001B, the line left out, key 一 (U+4E00)\n",
         {}},
        {"LineOf126Characters", {{"t.txt", Line(126)}}, {"build", "t.txt", "-o", "t.tab"}, 0, "", {}},
        {"LineOf127Characters",
         {{"t.txt", Line(127)}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2: a line of 258 bytes in its legacy form (its CR included), over lexvan's limit of 256: the "
         "line left out; a second line with the same key adds to the same record\n",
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
        // The first text whose table another text already gives, by any case of its extension.
        {"TwoTextsOfOneName",
         {{"a.txt", TEXT_BYTES}, {"b.txt", OTHER_TEXT}, {"e/", ""}, {"e/a.TXT", OTHER_TEXT}, {"d/", ""}},
         {"build", "a.txt", "b.txt", "e/a.TXT", "b.txt", "-o", "d"},
         1,
         "qltab: two texts would give one table: d/a.tab\n",
         {{"d/a.tab", ABSENT_TEXT}, {"d/b.tab", ABSENT_TEXT}}},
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
         "qltab: t.tab: note: the table's code set changes with b.txt: 0 (Big5) -> 13 (GB 2312)\n",
         {{"t.tab",
           qltest::TableBytes(0, 13, {{Big5Char(0), Big5Char(1) + Big5Char(2)}, {Big5Char(3), Big5Char(4)}})}}},
        // Texts read and stored one at a time say what reading them all
        // first would: every text's reading problems before what storing
        // says, and nothing of the storing when a text fails.
        {"SeveralTextsReadingSaidFirst",
         {{"a.txt", TEXT_BYTES}, {"b.txt", OTHER_TEXT}, {"c.txt", "/UTF8 /CS13 /TF0\n七 乃\n一 乙ก\n"}},
         {"build", "a.txt", "b.txt", "c.txt", "-o", "t.tab"},
         2,
         "qltab: c.txt:3:4: ก (U+0E01): in none of the code sets (Big5, GB 2312, EUC-KR), the line left out\n"
         "qltab: t.tab: note: the table's code set changes with b.txt: 0 (Big5) -> 13 (GB 2312)\n",
         {{"t.tab", qltest::TableBytes(0, 13, {{Big5Char(0), Big5Char(1) + Big5Char(2)}, {Big5Char(3), Big5Char(4)}})}},
         "",
         "",
         true},
        {"SeveralTextsOneMissing",
         {{"a.txt", TEXT_BYTES}, {"b.txt", OTHER_TEXT}},
         {"build", "a.txt", "b.txt", "missing.txt", "-o", "t.tab"},
         1,
         "qltab: missing.txt: cannot open: No such file or directory\n",
         {{"t.tab", ABSENT_TEXT}},
         "",
         "",
         true},
        {"SeveralTextsStrict",
         {{"a.txt", TEXT_BYTES}, {"b.txt", OTHER_TEXT}, {"c.txt", "/UTF8 /CS13 /TF0\n七 乃\n一 乙ก\n"}},
         {"build", "--strict", "a.txt", "b.txt", "c.txt", "-o", "t.tab"},
         1,
         "qltab: c.txt:3:4: ก (U+0E01): in none of the code sets (Big5, GB 2312, EUC-KR), the line left out\n"
         "qltab: t.tab: lines left out under --strict; nothing written\n",
         {{"t.tab", ABSENT_TEXT}},
         "",
         "",
         true},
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
         "qltab: t.tab: note: the table's code set changes with a.txt: 0 (Big5) -> 13 (GB 2312)\n",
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
         "qltab: a.txt:2: the table is full: a new record needs 6 bytes, and the last of the three blocks has 0 bytes "
         "left for it (a block takes no new key past 59392 bytes); nothing written, key 鼎 (U+9F0E)\n",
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
        // One phrase longer than a line of lexvan's text can hold: written,
        // with a note that its line will not build back.
        {"ExportOfAPhraseLongerThanALine",
         {{"t.tab", LONG_PHRASE}},
         {"export", "t.tab", "-o", "t.txt"},
         0,
         "qltab: t.tab: note: a phrase too long for a line of the text (over lexvan's limit of 256 bytes); built "
         "from the text, its line is left out, key 一 (U+4E00)\n",
         {}},
        // An array table's text (array_test.cpp has the form); lexvan's is empty.
        {"ArrayTable",
         {{"a.tab", qltest::TableBytes(2, 0, {})}},
         {"export", "a.tab", "-o", "a.txt"},
         0,
         "",
         {{"a.txt", "/UTF8 /CS0 /TF2\n"}}},
        {"ArrayTableLegacy",
         {{"a.tab", qltest::TableBytes(2, 0, {})}},
         {"export", "--legacy", "a.tab", "-o", "a.txt"},
         0,
         "",
         {{"a.txt", ""}}},
        {"Help", {}, {"--help"}, 0, "", {}, "", "Usage: qltab COMMAND"},
        {"CommandHelp", {}, {"build", "--help"}, 0, "", {}, "", "Usage: qltab COMMAND"},
        {"Version", {}, {"--version"}, 0, "", {}, "", "qltab (quilan-tools) 1.0.0\n"},

        // --- Never a wrong character, never a table lexvan refuses, never a loss in silence ---
        // An /IC text converted to UTF-8 by iconv reads both ways: refused, both readings named.
        {"IcHeaderOverUtf8ThatIsAlsoBig5",
         {{"u.txt", "/IC0 /TF0\r\nα βγδ\r\n"}},
         {"build", "u.txt", "-o", "u.tab"},
         1,
         "qltab: u.txt:2: the text reads both as UTF-8 and as Big5, its header's code set, and the two differ; "
         "choose with --encoding=utf-8 or --encoding=big5, UTF-8 \"α βγδ\", Big5 \"帢 帣帠帤\"\n",
         {{"u.tab", ABSENT_TEXT}}},
        {"IcHeaderOverUtf8ThatIsAlsoBig5Checked",
         {{"u.txt", "/IC0 /TF0\r\nα βγδ\r\n"}},
         {"check", "u.txt"},
         1,
         "reads both as UTF-8 and as Big5",
         {}},
        // UTF-8 that is no Big5 under an /IC0 header: read as UTF-8, and said.
        {"IcHeaderOverUtf8ThatIsNoBig5",
         {{"t.txt", "/IC0 /TF0\n一 乙丁\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         0,
         "qltab: t.txt:2: note: read as UTF-8: the bytes are not valid Big5, the header's code set, and are valid "
         "UTF-8, the first code not valid in Big5: 0x80, byte 3 of the line\n",
         {{"t.tab", TABLE_BYTES}}},
        // Judged line by line: a Big5 text with a UTF-8 line appended is no Big5 text read silently.
        {"Big5TextWithAUtf8LineThatIsAlsoBig5",
         {{"t.txt", "/IC0 /TF0\r\n\xA4\xA4 \xB0\xEA\xAE\xA6\r\nα βγδ\r\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         1,
         "qltab: t.txt:3: the text reads both as UTF-8 and as Big5, its header's code set, and the two differ; "
         "choose with --encoding=utf-8 or --encoding=big5, UTF-8 \"α βγδ\", Big5 \"帢 帣帠帤\"\n",
         {{"t.tab", ABSENT_TEXT}}},
        {"Big5TextWithAUtf8LineChecked",
         {{"t.txt", "/IC0 /TF0\r\n\xA4\xA4 \xB0\xEA\xAE\xA6\r\nα βγδ\r\n"}},
         {"check", "t.txt"},
         1,
         "qltab: t.txt:3: the text reads both as UTF-8 and as Big5",
         {}},
        // A Big5 line that is valid UTF-8 only by chance (no characters of a table that way) in a Big5 text.
        {"Big5TextWithALineValidAsUtf8ByChance",
         {{"t.txt", "/IC0 /TF0\r\n\xA4\xA4 \xB0\xEA\r\n\xDA\xA1 \xDA\xA1\r\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", qltest::TableBytes(0, 0, {{"\xA4\xA4", "\xB0\xEA"}, {"\xDA\xA1", "\xDA\xA1"}})}}},
        // Lines of each reading: neither reading stores the text as meant.
        {"Big5TextWithAUtf8LineThatIsNoBig5",
         {{"t.txt", "/IC0 /TF0\r\n一 乙丁\r\n\xA4\xA4 \xB0\xEA\xAE\xA6\r\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         1,
         "qltab: t.txt:2: the text mixes lines of two encodings: line 2 reads only as UTF-8, line 3 only as Big5, "
         "its header's code set; choose with --encoding=utf-8 or --encoding=big5\n",
         {{"t.tab", ABSENT_TEXT}}},
        // Big5 lines that read as UTF-8 too, and one with an unassigned code (C8A1h, valid UTF-8): not read
        // wholly as UTF-8; as Big5 the line of the unassigned code is left out, as lexvan leaves it.
        {"Big5TextWithAnUnassignedCode",
         {{"t.txt", "/IC0 /TF0\r\n\xC2\xA7 \xC2\xA6\r\n\xC2\xA7 \xC8\xA1\r\n"}},
         {"check", "t.txt"},
         1,
         "qltab: t.txt:2: the text reads both as UTF-8 and as Big5, its header's code set, and the two differ; "
         "choose with --encoding=utf-8 or --encoding=big5, UTF-8 \"§ ¦\", Big5 \"禮 礎\"\n",
         {}},
        {"Big5TextWithAnUnassignedCodeReadAsBig5",
         {{"t.txt", "/IC0 /TF0\r\n\xC2\xA7 \xC2\xA6\r\n\xC2\xA7 \xC8\xA1\r\n"}},
         {"build", "--encoding=big5", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:3:3: not a character of Big5, the line left out, 0xC8A1\n",
         {{"t.tab", qltest::TableBytes(0, 0, {{"\xC2\xA7", "\xC2\xA6"}})}}},
        // Both readings of a line are shown with control characters by their codes, and cut short.
        {"BothReadingsShowNoControlCharacters",
         {{"t.txt", "/IC0 /TF0\r\n\xCE\xB1 \xCE\xB2\x1B]0;X\x07\x1B[2J\r\n"}},
         {"check", "t.txt"},
         1,
         "UTF-8 \"α β<U+001B>]0;X<U+0007><U+001B>[2J\", Big5 \"帢 帣<U+001B>]0;X<U+0007><U+001B>[2J\"\n",
         {}},
        {"BothReadingsOfALongLineCutShort",
         {{"t.txt", "/IC0 /TF0\r\nα " +
                        [] {
                            std::string s;
                            for (int i = 0; i < 100; ++i) s += "β";
                            return s;
                        }() +
                        "\r\n"}},
         {"check", "t.txt"},
         1,
         "UTF-8 \"α ββββββββββββββββββββββββββββββββββββββ...\", Big5 \"帢 "
         "帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣帣...\"\n",
         {}},
        // An /IC header is lexvan's: a "/CS" or "/UTF8" after it is text, not a mark.
        {"IcHeaderWithCsText",
         {{"t.txt", "/IC13 /TF0 /CSV-style\r\n\xD2\xBB \xD2\xD2\xB6\xA1\r\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", qltest::TableBytes(0, 13, {{Big5Char(0), Big5Char(1) + Big5Char(2)}})}}},
        {"IcHeaderWithUtf8Text",
         {{"t.txt", "/IC0 /TF0 /UTF8 kept\r\n" + BIG5_LINE}},
         {"build", "t.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", TABLE_BYTES}}},
        // Code sets that lexvan refuses are refused, named.
        {"TextOfCodeSet3",
         {{"t.txt", "/IC3 /TF0\r\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         1,
         "qltab: t.txt:1: code set 3: not one of 0 (Big5), 11 (EUC-KR), 13 (GB 2312) and 15 (none recorded); lexvan "
         "refuses it\n",
         {{"t.tab", ABSENT_TEXT}}},
        {"TextOfCodeSet255",
         {{"t.txt", "/UTF8 /CS255 /TF0\n一 乙丁\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         1,
         "code set 255: not one of",
         {{"t.tab", ABSENT_TEXT}}},
        {"MergeIntoATableOfCodeSet7",
         {{"a.txt", TEXT_BYTES}, {"t.tab", qltest::TableBytes(0, 7, {})}},
         {"merge", "a.txt", "t.tab"},
         1,
         "qltab: t.tab: code set 7: not one of",
         {{"t.tab", qltest::TableBytes(0, 7, {})}}},
        {"CheckOfATableOfCodeSet14",
         {{"t.tab", qltest::TableBytes(0, 14, {})}},
         {"check", "t.tab"},
         1,
         "code set 14",
         {}},
        {"InfoOfATableOfCodeSet1", {{"t.tab", qltest::TableBytes(0, 1, {})}}, {"info", "t.tab"}, 1, "code set 1:", {}},
        {"ExportOfATableOfCodeSet3",
         {{"t.tab", qltest::TableBytes(0, 3, {})}},
         {"export", "t.tab", "-o", "t.txt"},
         1,
         "code set 3:",
         {{"t.txt", ABSENT_TEXT}}},
        // The headers lexvan reads: a blank before the digits (code set 0), 256 wrapping to 0, text after a CR.
        {"HeaderIcBlankDigit",
         {{"t.txt", "/IC 3 /TF0\r\n" + BIG5_LINE}},
         {"build", "t.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", TABLE_BYTES}}},
        {"HeaderIc256",
         {{"t.txt", "/IC256 /TF0\r\n" + BIG5_LINE}},
         {"build", "t.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", TABLE_BYTES}}},
        {"HeaderTextAfterCr",
         {{"t.txt", "/IC0 /TF0\r/IC13 /TF1\r\n" + BIG5_LINE}},
         {"build", "t.txt", "-o", "t.tab"},
         0,
         "",
         {{"t.tab", TABLE_BYTES}}},
        // A character of the internal code that the table's code set lacks: kept, named, status 2.
        {"CharacterNotInBig5",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 乙们\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2:4: 们 (U+4EEC): not in Big5, the table's code set: lexvan's export will leave this record "
         "out\n",
         {}},
        {"CharacterNotInBig5Strict",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 乙们\n"}},
         {"build", "--strict", "t.txt", "-o", "t.tab"},
         1,
         "not in Big5",
         {{"t.tab", ABSENT_TEXT}}},
        // --strict names what it refuses: here no line was left out.
        {"CharacterNotInBig5StrictNamesWhy",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 乙们\n"}},
         {"build", "--strict", "t.txt", "-o", "t.tab"},
         1,
         "qltab: t.tab: characters that lexvan's export leaves out, under --strict; nothing written\n",
         {{"t.tab", ABSENT_TEXT}}},
        {"PhraseNotInGb",
         {{"t.txt", "/UTF8 /CS13 /TF1\n一 乙 禮\n"}},
         {"check", "t.txt"},
         2,
         "qltab: t.txt:2:5: 禮 (U+79AE): not in GB 2312, the table's code set: lexvan's export will leave this phrase "
         "out\n",
         {}},
        {"CodeSet15TakesEveryCharacter",
         {{"t.txt", "/UTF8 /CS15 /TF0\n一 乙们鮟\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         0,
         "",
         {}},
        {"CheckOfATableWithCharactersItsCodeSetLacks",
         {{"t.tab", qltest::TableBytes(0, 13, {{Big5Char(0), "\xC2\xA7"}})}},
         {"check", "t.tab"},
         2,
         "qltab: t.tab: 1 records that GB 2312, the table's code set, cannot show: lexvan's export will leave them "
         "out: 禮 (U+79AE), key 一 (U+4E00)\n",
         {}},
        // lexvan's line rules, in UTF-8 too: what lexvan leaves out is left out and named (status 2).
        {"BlankBetweenCharactersOfType0",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 乙 丁\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2:4: a blank between characters (type 0 writes them together), the line left out, key 一 "
         "(U+4E00)\n",
         {{"t.tab", qltest::TableBytes(0, 0, {})}}},
        {"EmptyLine",
         {{"t.txt", "/UTF8 /CS0 /TF0\n\n一 乙丁\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2:1: an empty line, left out\n",
         {{"t.tab", TABLE_BYTES}}},
        {"UnconvertibleCodeInALegacyLine",
         {{"t.txt", "/IC0 /TF0\r\n" + Big5Char(0) + " " + Big5Char(1) + "\xA3\xFE" + Big5Char(2) + "\r\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2:4: not a character of Big5, the line left out, 0xA3FE\n",
         {{"t.tab", qltest::TableBytes(0, 0, {})}}},
        // A phrase line of 302 bytes before its CR, which lexvan stops at: named with its length, left out.
        {"PhraseLineOverTheLimit",
         {{"t.txt", "/IC0 /TF1\r\n" + Big5Char(0) + " " +
                        [] {
                            std::string s;
                            for (int p = 0; p < 60; ++p)
                                s += (p > 0 ? " " : "") + Big5Char(2 * p + 1) + Big5Char(2 * p + 2);
                            return s;
                        }() +
                        "\r\n"}},
         {"build", "t.txt", "-o", "t.tab"},
         2,
         "qltab: t.txt:2: a line of 303 bytes in its legacy form (its CR included), over lexvan's limit of 256",
         {{"t.tab", qltest::TableBytes(1, 0, {})}}},
        // A table a merge filled to the room of its blocks builds back from its own text.
        {"MergeFilledTableBuildsBack",
         {{"t.tab", qttest::MergeFilledTable(0, 7, 1200)}},
         {"diff", "--round-trip", "t.tab"},
         0,
         "note: lexvan's build of this text overflows at line",
         {}},
        // Export notes name the character, each distinct note once with its count.
        {"ExportNotesCounted",
         {{"t.tab", qltest::TableBytes(
                        0, 0, {{Big5Char(0), "\xA2\xCC"}, {Big5Char(1), "\xA2\xCC"}, {Big5Char(2), "\xA2\xCC"}})}},
         {"export", "t.tab", "-o", "t.txt"},
         0,
         "qltab: t.tab: note: 3 records, a character that shares its Unicode scalar comes back at another code, 十 "
         "(U+5341) 0xA2CC -> 0xA451\n",
         {}},
        // An entry left out where a line would begin or end: the lines are
        // broken as if it were not there, and a line of nothing is not written.
        {"ExportLeavesOutAPhraseWhereALineWouldBegin",
         {{"t.tab", PHRASE_LEFT_OUT_AT_A_LINE}},
         {"export", "t.tab", "-o", "t.txt"},
         2,
         "qltab: t.tab: a phrase with a character that has none in the text's encoding, left out, key 一 (U+4E00), "
         "0xFFFE (no Unicode character)\n",
         {{"t.txt", "/UTF8 /CS0 /TF1\n一 乙丁 七乃 九了 二人 儿入 八几 刀刁 力匕 十卜 又三 下丈 上丫\n一 丸凡 久么\n"}},
         {},
         {},
         true},
        {"LegacyExportLeavesOutAPhraseWhereALineWouldBegin",
         {{"t.tab", PHRASE_LEFT_OUT_AT_A_LINE}},
         {"export", "--legacy", "t.tab", "-o", "t.txt"},
         2,
         "a phrase with a character that has none in the text's encoding, left out, key 一 (U+4E00), 0xFFFE",
         {{"t.txt", PHRASE_LEFT_OUT_AT_A_LINE_LEGACY}}},
        {"ExportOfARecordWhosePhrasesAreAllLeftOut",
         {{"t.tab", qltest::TableBytes(1, 0, {{Big5Char(0), NO_SCALAR_PHRASE}, {Big5Char(1), StoredPhrases(0, 1)}})}},
         {"export", "t.tab", "-o", "t.txt"},
         2,
         "a phrase with a character that has none in the text's encoding, left out, key 一 (U+4E00)",
         {{"t.txt", "/UTF8 /CS0 /TF1\n乙 乙丁\n"}}},
        {"ExportLeavesOutACharacterAfterAFullLine",
         {{"t.tab", CHARACTER_LEFT_OUT_AFTER_A_LINE}},
         {"export", "t.tab", "-o", "t.txt"},
         2,
         "a character that has no Unicode scalar, left out, key 一 (U+4E00), 0xFFFE",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 乙丁七乃九了二人儿入八几刀刁力匕十卜又三下丈上丫丸凡久么也乞\n一 于\n"}}},
        {"ExportLeavesOutTheLastCharacterAfterAFullLine",
         {{"t.tab", LAST_CHARACTER_LEFT_OUT_AFTER_A_LINE}},
         {"export", "t.tab", "-o", "t.txt"},
         2,
         "a character that has no Unicode scalar, left out, key 一 (U+4E00), 0xFFFE",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 乙丁七乃九了二人儿入八几刀刁力匕十卜又三下丈上丫丸凡久么也乞\n"}}},
        {"LegacyExportNamesTheCharacter",
         {{"t.tab", qltest::TableBytes(0, 0, {{Big5Char(0), Big5Char(1) + "\x81\x40"}})}},
         {"export", "--legacy", "t.tab", "-o", "t.txt"},
         2,
         "a record with a character that has none in the text's code set, left out, key 一 (U+4E00), ",
         {}},
        // A key the full table already holds: its record has no room to grow, and it is not called a new key.
        {"MergeGrowingARecordOfAFullTable",
         {{"a.txt", GrowingText()}, {"t.tab", qttest::MaximalTable(0)}},
         {"merge", "a.txt", "t.tab"},
         1,
         "the table is full: the key's record grows to up to",
         {{"t.tab", qttest::MaximalTable(0)}}},
        // One record that outgrows a block: said so, not a lack of room in the last block.
        {"BuildOneRecordOverABlock",
         {{"a.txt", OneRecordOverABlock()}},
         {"build", "a.txt", "-o", "a.tab"},
         1,
         "bytes, and a block holds a record of at most 61439 bytes (however empty the other blocks); nothing written",
         {{"a.tab", ABSENT_TEXT}}},
        // A note that several records raise comes once, with their count and the first named.
        {"ExportNotesRepeatsOnce",
         {{"t.tab", qltest::TableBytes(0, 0,
                                       {{Big5Char(0), Big5Char(1) + Big5Char(1)},
                                        {Big5Char(3), Big5Char(4) + Big5Char(4)},
                                        {Big5Char(5), Big5Char(6) + Big5Char(6)}})}},
         {"export", "t.tab", "-o", "t.txt"},
         0,
         "qltab: t.tab: note: 3 records, a character repeated in its record; built from the text, it is kept once, "
         "key 一 (U+4E00), 乙 (U+4E59) (the first)\n",
         {}},
        // What a round trip would not keep after the records is named.
        {"ExportOfATableWithBytesAfterItsEnd",
         {{"t.tab", TABLE_BYTES + "xyz"}},
         {"export", "t.tab", "-o", "t.txt"},
         0,
         "qltab: t.tab: note: 3 bytes after the records' end mark (00 00), not in the text; a table built from the "
         "text ends at the mark\n",
         {{"t.txt", TEXT_BYTES}}},
        {"ExportOfATableWithoutAnEndMark",
         {{"t.tab", TABLE_BYTES.substr(0, TABLE_BYTES.size() - 2)}},
         {"export", "t.tab", "-o", "t.txt"},
         0,
         "qltab: t.tab: note: the records have no end mark (00 00); a table built from the text has one\n",
         {{"t.txt", TEXT_BYTES}}},
        // An edited text is kept unless --force: named, the run going on with the other tables, status 2.
        {"ExportKeepsAnEditedText",
         {{"t.tab", TABLE_BYTES}, {"t.txt", "/UTF8 /CS0 /TF0\n一 乙丁七\n"}},
         {"export", "t.tab", "-o", "t.txt"},
         2,
         "qltab: t.txt: kept: the text there differs from the table's (edited?); --force replaces it\n",
         {{"t.txt", "/UTF8 /CS0 /TF0\n一 乙丁七\n"}}},
        {"ExportKeepsAnEditedTextAndGoesOn",
         {{"a.tab", TABLE_BYTES}, {"b.tab", OTHER}, {"d/", ""}, {"d/a.txt", "edited\n"}},
         {"export", "a.tab", "b.tab", "-o", "d"},
         2,
         "qltab: d/a.txt: kept:",
         {{"d/a.txt", "edited\n"}, {"d/b.txt", OTHER_TEXT}}},
        {"ExportReplacesAnEditedTextForced",
         {{"t.tab", TABLE_BYTES}, {"t.txt", "edited\n"}},
         {"export", "--force", "t.tab", "-o", "t.txt"},
         0,
         "",
         {{"t.txt", TEXT_BYTES}}},
        {"ExportOverTheSameText",
         {{"t.tab", TABLE_BYTES}, {"t.txt", TEXT_BYTES}},
         {"export", "t.tab", "-o", "t.txt"},
         0,
         "",
         {{"t.txt", TEXT_BYTES}}},
        // A directory given with its slash: one slash in the names said.
        {"ExportIntoADirectoryWithItsSlash",
         {{"a.tab", TABLE_BYTES}, {"d/", ""}, {"d/a.txt", "edited\n"}},
         {"export", "a.tab", "-o", "d/"},
         2,
         "qltab: d/a.txt: kept:",
         {{"d/a.txt", "edited\n"}}},
        // Two targets: a usage error, nothing written.
        {"OutputGivenTwice",
         {{"t.txt", TEXT_BYTES}},
         {"build", "t.txt", "-o", "a.tab", "-o", "b.tab"},
         1,
         "qltab: -o given more than once\nTry 'qltab --help'",
         {{"a.tab", ABSENT_TEXT}, {"b.tab", ABSENT_TEXT}}},
        // build with several texts and -o DIR: one table a text.
        {"BuildSeveralTextsIntoADirectory",
         {{"a.txt", TEXT_BYTES}, {"b.TXT", OTHER_TEXT}, {"d/", ""}},
         {"build", "a.txt", "b.TXT", "-o", "d"},
         0,
         "",
         {{"d/a.tab", TABLE_BYTES}, {"d/b.tab", OTHER}}},
        {"BuildIntoADirectoryGoesOnPastAnExistingTable",
         {{"a.txt", TEXT_BYTES}, {"b.txt", OTHER_TEXT}, {"d/", ""}, {"d/a.tab", "old"}},
         {"build", "a.txt", "b.txt", "-o", "d"},
         1,
         "qltab: d/a.tab: the target exists; --force replaces it",
         {{"d/a.tab", "old"}, {"d/b.tab", OTHER}}},
        // An option that the command does not take is a usage error (diff and lookup: trouble, 2).
        {"CheckTakesNoJson",
         {{"t.tab", TABLE_BYTES}},
         {"check", "--json", "t.tab"},
         1,
         "qltab: --json is not an option of check\nTry 'qltab --help'",
         {}},
        {"LookupTakesNoStrict",
         {{"t.tab", TABLE_BYTES}},
         {"lookup", "--strict", "t.tab", "一"},
         2,
         "qltab: --strict is not an option of lookup\n",
         {}},
        {"DiffTakesNoForce",
         {{"t.tab", TABLE_BYTES}},
         {"diff", "--force", "t.tab", "t.tab"},
         2,
         "qltab: --force is not an option of diff\n",
         {}},
        {"BuildTakesNoRoundTrip",
         {{"t.txt", TEXT_BYTES}},
         {"build", "--round-trip", "t.txt", "-o", "t.tab"},
         1,
         "qltab: --round-trip is not an option of build\n",
         {{"t.tab", ABSENT_TEXT}}},
        {"MergeTakesNoOutput",
         {{"t.txt", TEXT_BYTES}, {"t.tab", TABLE_BYTES}},
         {"merge", "-o", "x.tab", "t.txt", "t.tab"},
         1,
         "qltab: -o is not an option of merge\n",
         {{"x.tab", ABSENT_TEXT}}},
        // A merge that switches the table's code set says so, and names what the new code set cannot show.
        {"MergeSwitchingTheCodeSet",
         {{"a.txt", OTHER_TEXT}, {"t.tab", qltest::TableBytes(0, 0, {{Big5Char(0), "\xC2\xA7"}})}},
         {"merge", "a.txt", "t.tab"},
         2,
         "qltab: t.tab: note: the table's code set changes with a.txt: 0 (Big5) -> 13 (GB 2312)\n"
         "qltab: t.tab: 1 records that GB 2312, the table's code set, cannot show: lexvan's export will leave them "
         "out: 禮 (U+79AE), key 一 (U+4E00)\n",
         {}},
        // The round trip of a table read from standard input compares with the bytes read, once.
        {"RoundTripOfStandardInput", {}, {"diff", "--round-trip", "-"}, 0, "", {}, TABLE_BYTES},
    };
    // A directory as the input: one reader, one wording, whatever the command.
    const std::vector<std::pair<std::vector<std::string>, int>> commands = {
        {{"export", "d"}, 1},           {{"info", "d"}, 1},          {{"check", "d"}, 1},
        {{"lookup", "d", "U+4E00"}, 2}, {{"diff", "d", "t.tab"}, 2}, {{"build", "d", "-o", "n.tab"}, 1},
        {{"merge", "d", "t.tab"}, 1},
    };
    for (const auto& [args, status] : commands) {
        cases.push_back({"ADirectoryToThe_" + args[0],
                         {{"d/", ""}, {"t.tab", TABLE_BYTES}},
                         args,
                         status,
                         "qltab: d: is a directory\n",
                         {{"t.tab", TABLE_BYTES}}});
    }
    return cases;
}

class Cases : public qttest::QltabRun, public ::testing::WithParamInterface<Case> {};

TEST_P(Cases, StatusMessageAndFiles) {
    const Case& c = GetParam();
    PutFiles(c.files);
    const auto r = Qltab(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err.empty() || c.whole_err) {
        EXPECT_EQ(r.err, c.err);
    } else {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (!c.out.empty()) {
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        if (c.out.back() == '\n' || c.out.back() == '\x1A') {
            EXPECT_EQ(r.out.size(), c.out.size());
        }
    }
    ExpectFiles(c.expect);
    ExpectNoTemporaryFile();
}

INSTANTIATE_TEST_SUITE_P(Qltab, Cases, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

} // namespace
