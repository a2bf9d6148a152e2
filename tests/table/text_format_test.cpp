// SPDX-License-Identifier: Apache-2.0
// The legacy text's syntax (table/text_format.h): the header line read and
// written, record lines parsed into record data, phrase lines broken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/text_format.h"
#include "tests/support/case_name.h"
#include "tests/table/table_test_support.h"

namespace tabletest {
namespace {

using table::Error;

// Runs fixed inputs through the header, list and phrase-line functions and compares the returned
// values and bytes. The header and record-line suites take their rows as parameters, while the
// other tests loop over local lists. The line parsers get a pointer and no length, so the tests
// put CR LF and a zero byte behind the text to give them an end to find. Two functions are held to
// another one: written headers are parsed again, and DistinctCharacters must agree with
// ParseCharacterList on the same characters.
struct HeaderCase {
    const char* name;
    std::string line; // CR or LF and a zero byte follow
    // The two marks fail independently: a row may expect an error for one and a value for the
    // other.
    Error code_set_error;
    uint16_t code_set;
    Error type_error;
    int16_t type;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HeaderCase; without it a failing row is printed as raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    qltest::PrintCaseName(c, os);
}

class TextHeaderParse : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(TextHeaderParse, FindsBothMarksUpToTheLineBreak) {
    const HeaderCase& c = GetParam();
    const std::string line = c.line + "\r\n" + std::string(1, '\0');
    const table::TextHeader h = table::ParseTextHeader(reinterpret_cast<const uint8_t*>(line.c_str()));
    EXPECT_EQ(h.code_set_error, c.code_set_error);
    // A row that expects an error leaves the value unchecked, so the 0 beside SourceFormat claims
    // nothing about the field.
    if (c.code_set_error == Error::None) {
        EXPECT_EQ(h.code_set, c.code_set);
    }
    EXPECT_EQ(h.type_error, c.type_error);
    if (c.type_error == Error::None) {
        EXPECT_EQ(h.table_type, c.type);
    }
}

// A mark without digits reads as 0 without an error, and 65549 comes out as 13 because 65549 -
// 65536 = 13. The type is stricter: 10 is refused as a whole, not read as 1.
INSTANTIATE_TEST_SUITE_P(
    Lines, TextHeaderParse,
    ::testing::Values(HeaderCase{"both marks", "/IC13 /TF1", Error::None, 13, Error::None, 1},
                      HeaderCase{"type first, no blank", "/TF2/IC0", Error::None, 0, Error::None, 2},
                      HeaderCase{"code set without digits", "/IC /TF0", Error::None, 0, Error::None, 0},
                      HeaderCase{"code set wraps in 16 bits", "/IC65549 /TF0", Error::None, 13, Error::None, 0},
                      HeaderCase{"no code set mark", "/TF1", Error::SourceFormat, 0, Error::None, 1},
                      HeaderCase{"no type mark", "/IC3", Error::None, 3, Error::SourceFormat, 0},
                      HeaderCase{"type 3", "/IC3 /TF3", Error::None, 3, Error::SourceFormat, 0},
                      HeaderCase{"type of two digits", "/IC3 /TF10", Error::None, 3, Error::SourceFormat, 0},
                      HeaderCase{"type not a digit", "/IC3 /TFx", Error::None, 3, Error::SourceFormat, 0},
                      HeaderCase{"marks beyond the line break", "\r/IC3 /TF1", Error::SourceFormat, 0,
                                 Error::SourceFormat, 0}),
    qltest::CaseName{});

TEST(TextHeaderWrite, WritesTheCodeSetAsOneDigitAfterAOne) {
    const std::pair<std::pair<int, int>, std::string> cases[] = {
        {{0, 0}, "/IC0 /TF0"}, {{9, 1}, "/IC9 /TF1"}, {{13, 1}, "/IC13 /TF1"}, {{15, 2}, "/IC15 /TF2"}};
    for (const auto& [in, text] : cases) {
        const table::TextHeaderLine line = table::WriteTextHeader(in.first, in.second);
        // Only the first `size` bytes belong to the line; what the rest of `bytes` holds is not
        // tested.
        EXPECT_EQ(std::string(line.bytes.begin(), line.bytes.begin() + static_cast<long>(line.size)), text);
        // What is written reads back.
        const std::string again = text + "\r\n" + std::string(1, '\0');
        const table::TextHeader h = table::ParseTextHeader(reinterpret_cast<const uint8_t*>(again.c_str()));
        EXPECT_EQ(h.code_set, in.first);
        EXPECT_EQ(h.table_type, in.second);
    }
}

// One line and the record data expected from it; `phrases` selects ParsePhraseList over
// ParseCharacterList.
struct ListCase {
    const char* name;
    bool phrases;
    std::string text; // without CR LF
    std::string data; // empty: malformed
};
void PrintTo(const ListCase& c, std::ostream* os) {
    qltest::PrintCaseName(c, os);
}

class RecordLineParse : public ::testing::TestWithParam<ListCase> {};

TEST_P(RecordLineParse, GivesTheRecordDataEndedByALineBreak) {
    const ListCase& c = GetParam();
    const std::string in = c.text + "\r\n" + std::string(1, '\0');
    // Both parsers must also work with output and input at the same address, where writing ahead
    // of the reading position would destroy text not yet parsed.
    for (const bool in_place : {false, true}) {
        // The 0xEE fill keeps a line end that the parser failed to write from passing as one that
        // was already there.
        std::vector<uint8_t> buffer(table::LINE_BUFFER_SIZE + in.size(), 0xEE);
        std::copy(in.begin(), in.end(), buffer.begin());
        std::vector<uint8_t> separate(table::LINE_BUFFER_SIZE, 0xEE);
        uint8_t* out = in_place ? buffer.data() : separate.data();
        const uint16_t n =
            c.phrases ? table::ParsePhraseList(buffer.data(), out) : table::ParseCharacterList(buffer.data(), out);
        // Stops the test on a mismatch, since n is the byte count used to read `out` below.
        ASSERT_EQ(n, c.data.size()) << (in_place ? "in place" : "apart");
        // A malformed line and an empty one both give 0, and the output is then left unchecked.
        if (n == 0) continue;
        EXPECT_EQ(std::string(out, out + n), c.data);
        // The CR LF and zero byte follow the data but are not counted in n; the explicit length 3
        // keeps the zero in the expected string.
        EXPECT_EQ(std::string(out + n, out + n + 3), std::string("\r\n\0", 3));
    }
}

// Two bytes each. The name C is left out because it would hide the helper function C(int) of the
// enclosing namespace.
const std::string A = Ch(1), B = Ch(2), D = Ch(3);

// Bytes are taken in pairs, so a zero, CR or blank as a second byte neither ends the line nor
// splits a phrase: 81 00 20 82 0D 83 20 is the phrase 81 00, a separating blank, then the phrase
// 82 0D 83 20. Repeats are dropped among characters (A B A D B gives A B D, 6 bytes) but kept
// among phrases.
INSTANTIATE_TEST_SUITE_P(
    Lines, RecordLineParse,
    ::testing::Values(
        ListCase{"characters", false, A + B + D, A + B + D},
        ListCase{"blanks and tabs first", false, " \t " + A + B, A + B},
        ListCase{"repeats dropped, first places kept", false, A + B + A + D + B, A + B + D},
        ListCase{"a blank between characters", false, A + " " + B, ""},
        ListCase{"an ASCII character", false, A + "x" + B, ""},
        ListCase{"second bytes of zero and CR in characters", false, std::string("\x81\x00\x82\x0D\x81\x00", 6),
                 std::string("\x81\x00\x82\x0D", 4)},
        ListCase{"a CR LF inside characters", false, A + "\r\n" + B, A}, ListCase{"no characters", false, "", ""},
        ListCase{"CR without LF", false, A + "\r" + B, ""},
        ListCase{"phrases marked at their start", true, A + B + " " + D + " " + A, Ph(A + B) + Ph(D) + Ph(A)},
        ListCase{"phrase repeats kept", true, A + " " + A, Ph(A) + Ph(A)},
        ListCase{"two blanks", true, A + "  " + B, ""}, ListCase{"a blank at the end", true, A + " ", ""},
        ListCase{"an ASCII character in a phrase", true, A + "x", ""},
        ListCase{"phrases after leading blanks", true, " \t" + A + " " + B + D, Ph(A) + Ph(B + D)},
        ListCase{"second bytes of zero, CR and blank in phrases", true, std::string("\x81\x00", 2) + " \x82\x0D\x83 ",
                 Ph(std::string("\x81\x00", 2)) + Ph("\x82\x0D\x83 ")},
        ListCase{"an ASCII character after a blank", true, A + " x" + B, ""},
        ListCase{"phrases, CR without LF", true, A + "\r" + B, ""}),
    qltest::CaseName{});

// The characters of a line's record data without a line break: each
// distinct character once, as the list parser gives them (second bytes of
// zero and CR included), and no characters at a byte without bit 7 where a
// character begins.
TEST(DistinctCharacters, KeepEachCharacterOnceAsTheListParserDoes) {
    // The length 2 is needed for the string ending in a zero byte, which would otherwise be cut to
    // one byte.
    const std::string zero = std::string("\x81\x00", 2), cr = "\x81\x0D";
    // The last two lists shrink most: 126 characters plus the first 20 again (40 bytes) come to
    // 252 bytes, and 126 copies of A4 A4 to 2.
    const std::vector<std::string> lists = {A,
                                            A + B + D,
                                            A + B + A + D + B + A,
                                            zero + cr + zero + A + cr,
                                            WideChars(0, 126) + WideChars(0, 126).substr(0, 40),
                                            std::string(252, '\xA4')};
    for (const std::string& list : lists) {
        std::vector<uint8_t> out(list.size() + 8, 0xEE);
        // Takes the length as an argument, so the list goes in without the line end that the
        // parser below needs.
        const uint16_t n = table::DistinctCharacters(Bytes(list).data(), list.size(), out.data());
        std::vector<uint8_t> parsed(table::LINE_BUFFER_SIZE + list.size(), 0xEE);
        const std::string line = list + "\r\n" + std::string(1, '\0');
        const uint16_t m = table::ParseCharacterList(Bytes(line).data(), parsed.data());
        ASSERT_EQ(n, m) << list.size();
        EXPECT_EQ(std::string(out.begin(), out.begin() + n), std::string(parsed.begin(), parsed.begin() + m));
    }
    // The bad byte stands first, in the middle and last; good characters before it do not count,
    // the result is 0 for the whole list.
    for (const std::string& bad : {std::string("\x41\x42"), A + "\x41\x42" + B, A + B + std::string("\x00\xA4", 2)}) {
        std::vector<uint8_t> out(bad.size(), 0xEE);
        EXPECT_EQ(table::DistinctCharacters(Bytes(bad).data(), bad.size(), out.data()), 0) << bad.size();
    }
}

// Next returns true when the phrase opens a line, and the object carries the column from call to
// call, so the order of lengths matters. With one blank between phrases, 20, 20 and 18 end at 20,
// 41 and 60 and share a line. The next 20 would end at 81, 60 after it at 81 again, 2 at 63 and 61
// at 64, so each of these opens a new one.
TEST(PhraseLines, APhraseThatPassesTheLineStartsTheNext) {
    table::PhraseLines lines;
    std::vector<bool> starts;
    // 20 bytes each and a blank: three fit in 62 columns only if the third ends by 60.
    for (const uint32_t length : {20u, 20u, 18u, 20u, 60u, 2u, 61u}) starts.push_back(lines.Next(length));
    EXPECT_EQ(starts, (std::vector<bool>{true, false, false, true, true, true, true}));
}

} // namespace
} // namespace tabletest
