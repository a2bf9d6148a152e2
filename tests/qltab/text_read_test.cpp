// SPDX-License-Identifier: Apache-2.0
// qltab's text reader: the one-pass reading of plain record lines against
// the full reader, which judges every line (ReadText against ReadTextFully)
// on a table of lines at the edges of what the one pass takes, and on
// random lines, in UTF-8 and the legacy code sets, both table types.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "qltab/text.h"
#include "qltab/text_io.h"

namespace {

using qltab::Encoding;
using qltab::ParsedText;

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

void ExpectSame(const ParsedText& fast, const ParsedText& full, const std::string& what) {
    ASSERT_EQ(fast.lines.size(), full.lines.size()) << what;
    for (std::size_t i = 0; i < full.lines.size(); ++i) {
        const qltab::TextLine& a = fast.lines[i];
        const qltab::TextLine& b = full.lines[i];
        EXPECT_EQ(a.number, b.number) << what;
        EXPECT_EQ(a.key, b.key) << what << ", line " << b.number;
        const auto ea = fast.EntriesOf(a), eb = full.EntriesOf(b);
        EXPECT_EQ(std::vector<uint8_t>(ea.begin(), ea.end()), std::vector<uint8_t>(eb.begin(), eb.end()))
            << what << ", line " << b.number;
    }
    ASSERT_EQ(fast.problems.size(), full.problems.size()) << what;
    for (std::size_t i = 0; i < full.problems.size(); ++i) {
        const qltab::Problem& a = fast.problems[i];
        const qltab::Problem& b = full.problems[i];
        EXPECT_EQ(a.line, b.line) << what;
        EXPECT_EQ(a.column, b.column) << what;
        EXPECT_EQ(a.what, b.what) << what;
        EXPECT_EQ(a.failure, b.failure) << what;
        EXPECT_EQ(a.note, b.note) << what;
        EXPECT_EQ(a.kept, b.kept) << what;
    }
    EXPECT_EQ(fast.encoding, full.encoding) << what;
    EXPECT_EQ(fast.table_type, full.table_type) << what;
    EXPECT_EQ(fast.code_set, full.code_set) << what;
}

// A header and the record lines that follow it.
struct Form {
    const char* name;
    const char* header; // without its type: " /TF0" or " /TF1" follows
    std::optional<Encoding> encoding;
    uint8_t legacy; // the code set the lines are written in (0xFF: UTF-8)
};

const Form FORMS[] = {
    {"utf-8, Big5 table", "/UTF8 /CS0", Encoding::Utf8, 0xFF},
    {"utf-8, no code set", "/UTF8 /CS15", Encoding::Utf8, 0xFF},
    {"utf-8, GB 2312 table", "/UTF8 /CS13", Encoding::Utf8, 0xFF},
    {"utf-8, EUC-KR table", "/UTF8 /CS11", Encoding::Utf8, 0xFF},
    {"Big5", "/IC0", Encoding::Big5, 0},
    {"Big5 detected", "/IC0", std::nullopt, 0},
    {"GB 2312", "/IC13", Encoding::Gb2312, 13},
    {"EUC-KR", "/IC11", Encoding::EucKr, 11},
    {"Big5 text, GB 2312 table", "/CS13", Encoding::Big5, 0},
};

// A line written in UTF-8, in the form's code set: each character that the
// set lacks left as UTF-8 bytes (which the legacy reading refuses or reads
// as other characters, as a mistyped text would).
std::string InForm(const std::string& utf8, const Form& form) {
    if (form.legacy == 0xFF) return utf8;
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        std::size_t n = qltab::text::DecodeUtf8(utf8, i, c);
        if (n == 0) n = 1;
        const std::string one = utf8.substr(i, n);
        std::string legacy;
        if (qltab::text::Utf8ToLegacy(one, form.legacy, legacy)) {
            out += one;
        } else {
            out += legacy;
        }
        i += n;
    }
    return out;
}

void ExpectAgreement(const std::vector<std::string>& lines, const Form& form, const char* type, bool utf8_lines,
                     const std::string& what) {
    std::string text = std::string(form.header) + " " + type + "\n";
    for (const std::string& l : lines) text += (utf8_lines ? InForm(l, form) : l) + "\n";
    ExpectSame(qltab::ReadText(text, form.encoding), qltab::ReadTextFully(text, form.encoding),
               what + " (" + form.name + ", " + type + ")");
}

// Lines at every edge of the one-pass reading, each read both ways in a
// text of its own and all in one text.
TEST(QltabTextRead, OnePassAgreesWithTheFullReaderLineByLine) {
    const std::string tian = "\xE5\xA4\xA9", yi = "\xE4\xB8\x80", di = "\xE5\x9C\xB0"; // 天 一 地
    const std::string simplified = "\xE4\xBB\xAC";                                     // 们: not in Big5
    const std::string hangul = "\xED\x95\x9C";                                         // 한
    const std::string section = "\xC2\xA7";                                            // §: two bytes of UTF-8
    const std::string e_acute = "\xC3\xA9";                                            // é
    const std::string hexagram = "\xE4\xB7\x80";                                       // U+4DC0: in no code set
    const std::string emoji = "\xF0\x9F\x98\x80";                                      // four bytes
    const std::vector<std::string> lines = {
        tian + " " + yi + di,
        tian + "\t" + yi + di,
        tian + " \t  " + yi,
        tian + yi + di,
        tian + " " + yi + " " + di,
        tian + " " + yi + "  " + di,
        tian + " " + yi + " ",
        tian + " " + yi + "\t" + di,
        tian + " " + yi + "\r" + di, // a CR without its LF
        tian + " " + yi + "\r",      // CR CR LF
        tian + " " + yi + "\x7F",
        tian + " " + yi + std::string(1, '\0') + di,
        tian + " " + yi + "a",
        tian,
        tian + " ",
        tian + "\t\t",
        "",
        " " + tian + " " + yi,
        "a " + yi,
        simplified + " " + yi,
        tian + " " + simplified + yi,
        tian + " " + yi + " " + simplified,
        hangul + " " + hangul + tian,
        section + " " + section + yi,
        tian + " " + e_acute,
        tian + " " + hexagram,
        hexagram + " " + yi,
        tian + " " + emoji,
        emoji + " " + yi,
        tian + " " + yi + "\xED\xA0\x80",     // a surrogate
        "\xED\xBF\xBF " + yi,                 // a surrogate key
        tian + " \xE0\x80\x80",               // overlong, three bytes
        tian + " \xE0\x9F\xBF",               // overlong, three bytes
        tian + " \xE0\x82\xA7" + yi,          // overlong: a character of the set in three bytes
        tian + " \xC0\xAF" + yi,              // overlong, two bytes
        tian + " \xC1\xBF",                   // overlong, two bytes
        tian + " " + yi + "\x80",             // a continuation byte alone
        tian + " " + yi + "\xE5\xA4",         // cut short at the end
        tian + " \xE5" + yi,                  // a lead byte alone
        tian + " \xE5\xA4\x41",               // no continuation
        tian + " \xC2\x41",                   // no continuation
        tian + " " + yi + "\xFF" + di,        // never UTF-8
        "\xA4\x40 \xA4\xD1",                  // Big5 bytes (一 天)
        "\xA4\x40 \xA4",                      // Big5, a lead byte alone at the end
        "\xA4\x40 \xA4\x7F",                  // Big5, a trail out of range
        "\xA4 \xA4\x40",                      // Big5, a lead byte before a blank
        "\xC8\xA1 \xA4\x40",                  // Big5: a code with no character
        "\xA4\x40 \xF9\xFE\xA4\x40",          // Big5: an extension code
        tian + " " + Repeat(yi, 126),         // the longest line: 255 bytes with its CR
        tian + " " + Repeat(yi, 127),         // one character over
        tian + "  " + Repeat(yi, 126),        // one blank over
        tian + "\t" + Repeat(yi, 126),        // a tab for the blank
        section + " " + Repeat(section, 126), // the longest, of two-byte characters
        section + " " + Repeat(section, 127),
        section + "  " + Repeat(section, 126),            // one blank over, of two-byte characters
        tian + " " + Repeat(yi + di + " ", 41) + yi + di, // phrases to the limit
        tian + " " + Repeat(yi + di + " ", 41) + yi + di + " " + yi,
        tian + " " + Repeat(yi, 300),
    };
    for (const Form& form : FORMS) {
        for (const char* type : {"/TF0", "/TF1"}) {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                ExpectAgreement({lines[i]}, form, type, true, "line " + std::to_string(i));
            }
            ExpectAgreement(lines, form, type, true, "all lines");
            ExpectAgreement(lines, form, type, false, "all lines, bytes as they are");
        }
    }
}

// Random lines of characters of every kind, blanks, tabs, CRs and broken
// bytes; each text read both ways.
TEST(QltabTextRead, OnePassAgreesWithTheFullReaderOnRandomLines) {
    const std::vector<std::string> pieces = {
        "\xE5\xA4\xA9",
        "\xE4\xB8\x80",
        "\xE5\x9C\xB0",
        "\xE4\xBB\xAC",
        "\xED\x95\x9C",
        "\xC2\xA7",
        "\xC3\xA9",
        "\xE4\xB7\x80",
        "\xF0\x9F\x98\x80",
        "\xED\xA0\x80",
        "\xE0\x80\x80",
        "\xC0\xAF",
        "\x80",
        "\xE5",
        "\xA4\x40",
        "\xA4",
        "\xFF",
        " ",
        " ",
        " ",
        "\t",
        "\r",
        "a",
        std::string(1, '\0'),
    };
    std::mt19937 random(26);
    for (const Form& form : FORMS) {
        for (const char* type : {"/TF0", "/TF1"}) {
            std::vector<std::string> lines;
            for (int l = 0; l < 400; ++l) {
                // Mostly plain lines, so that the one pass takes many of them.
                const bool plain = random() % 2 == 0;
                std::string line = plain ? "\xE5\xA4\xA9 " : "";
                const int length = static_cast<int>(random() % (random() % 8 == 0 ? 160 : 12));
                for (int i = 0; i < length; ++i) {
                    line += plain && random() % 4 != 0 ? pieces[random() % 3] : pieces[random() % pieces.size()];
                }
                lines.push_back(line);
            }
            ExpectAgreement(lines, form, type, true, "random lines");
            ExpectAgreement(lines, form, type, false, "random lines, bytes as they are");
        }
    }
}

// A text of an /IC header is judged line by line; after its first line of
// the legacy reading alone, only the lines that are UTF-8 still count.
TEST(QltabTextRead, DetectionCountsEveryUtf8LineAfterTheFirstLegacyOne) {
    const std::string big5 = "\xA4\xA4 \xB0\xEA", big5_too = "\xA4\x40 \xA4\xD1"; // Big5 alone
    const std::string utf8 = "\xE4\xB8\x80 \xE4\xB9\x99";                         // 一 乙: UTF-8 alone
    const std::string neither = "\xFF\xFE \x80";
    const std::string both = "\xCE\xB1 \xCE\xB2"; // α β, and Big5 too
    struct Case {
        std::vector<std::string> lines;
        uint32_t line;    // of the first problem
        std::string what; // its start
        bool failure;
        std::size_t kept; // lines kept
    };
    const std::string mixes = "the text mixes lines of two encodings: line ";
    const std::vector<Case> cases = {
        {{big5, neither, big5_too, utf8}, 2, mixes + "5 reads only as UTF-8, line 2 only as Big5", true, 0},
        {{neither, big5, neither, neither, utf8}, 3, mixes + "6 reads only as UTF-8, line 3 only as Big5", true, 0},
        {{big5, big5_too, neither, both}, 5, "the text reads both as UTF-8 and as Big5", true, 0},
        {{big5, neither, big5_too}, 3, "not a character of Big5, the line left out", false, 2},
        {{neither, utf8}, 3, "read as UTF-8: the bytes are not valid Big5", false, 1},
    };
    for (const Case& c : cases) {
        std::string text = "/IC0 /TF0\r\n";
        for (const std::string& l : c.lines) text += l + "\r\n";
        const ParsedText read = qltab::ReadText(text, std::nullopt);
        ExpectSame(read, qltab::ReadTextFully(text, std::nullopt), c.what);
        ASSERT_FALSE(read.problems.empty()) << c.what;
        EXPECT_EQ(read.problems[0].line, c.line) << c.what;
        EXPECT_EQ(read.problems[0].what.substr(0, c.what.size()), c.what);
        EXPECT_EQ(read.problems[0].failure, c.failure) << c.what;
        EXPECT_EQ(read.lines.size(), c.kept) << c.what;
    }
}

} // namespace
