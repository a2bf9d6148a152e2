// SPDX-License-Identifier: Apache-2.0
// qltab's text codecs (qltab/text.h): tables of cases for UTF-8 and legacy
// input, and every character of every code set through UTF-8 and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codesets/unicode.h"
#include "qltab/text.h"

namespace {

using namespace qltab::text;
namespace cs = codesets;

// Writes each byte as two hex digits and a space, so that a failed comparison shows A4 A4 and not
// raw legacy bytes. The loop variable is unsigned because a plain char may be signed: A4 would
// then print as FFFFFFA4 and be cut off by the buffer.
std::string Hex(const std::string& bytes) {
    std::string out;
    // Two digits, the blank and the terminating NUL fill the four bytes exactly.
    char buffer[4];
    for (unsigned char b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        out += buffer;
    }
    return out;
}

// One row of the conversion tables below, whichever way it converts. The defaults describe a
// success, so a row that converts ends after its output.
struct Case {
    const char* name;
    std::string input;
    uint8_t code_set;
    std::string output; // what is written (up to the error)
    Problem problem = Problem::NONE;
    // The offset counts bytes from 0, the column counts characters from 1. In "ab가" read for Big5
    // the failing character is at offset 2, column 3.
    std::size_t offset = 0, column = 0;
    // Set where the character was decoded but the target set has no code for it; zero for
    // malformed bytes.
    char32_t character = 0;
    // The offending legacy bytes: the lead alone (80) when it is bad or when the input ends after
    // it, both bytes (A3E2) when the trail is at fault.
    uint16_t code = 0;
};

// On success only the absence of a problem is checked. On failure all four details count, so a
// field that a row leaves out must be zero in the error too.
void ExpectError(const Case& c, const TextError& e) {
    EXPECT_EQ(e.problem, c.problem) << c.name;
    if (c.problem != Problem::NONE) {
        EXPECT_EQ(e.offset, c.offset) << c.name;
        EXPECT_EQ(e.column, c.column) << c.name;
        EXPECT_EQ(e.character, c.character) << c.name;
        EXPECT_EQ(e.code, c.code) << c.name;
    }
}

TEST(QltabText, Utf8ToLegacy) {
    // The row "columns past an ascii run" tells bytes from characters: ten digits, three bytes of
    // 中 and an X put the bad byte at offset 10 + 3 + 1 = 14, but only twelve characters precede
    // it, so its column is 13. Some literals are split in two because a hex escape would swallow a
    // following letter a or b as a further digit.
    const Case cases[] = {
        {"ascii passes", "/IC /CS0\t \r\n", 0, "/IC /CS0\t \r\n"},
        {"empty", "", 0, ""},
        {"big5",
         "a\xE4\xB8\xAD"
         "b",
         0,
         "a\xA4\xA4"
         "b"}, // 中
        {"gb", "\xE4\xB8\xAD", 13, "\xD6\xD0"},
        {"korean", "\xEA\xB0\x80", 11, "\xB0\xA1"},                     // 가
        {"internal keeps cp950", "\xE4\xB8\x80", 14, "\xA4\x40"},       // 一
        {"two-byte sequence", "\xC2\xA7", 0, "\xA1\xB1"},               // §
        {"doubled: the encoder's code", "\xE5\x8D\x81", 0, "\xA4\x51"}, // 十, not A2CC
        {"not in the set", "ab\xEA\xB0\x80", 0, "ab", Problem::NOT_IN_CODE_SET, 2, 3, 0xAC00},
        {"traditional not in gb", "\xE5\x80\x91", 13, "", Problem::NOT_IN_CODE_SET, 0, 1, 0x5011}, // 們
        {"beyond the BMP", "x\xF0\x9F\x98\x80", 0, "x", Problem::NOT_IN_CODE_SET, 1, 2, 0x1F600},
        {"overlong two", "\xC0\xAF", 0, "", Problem::INVALID_UTF8, 0, 1},
        {"overlong three", "a\xE0\x80\xAF", 0, "a", Problem::INVALID_UTF8, 1, 2},
        {"overlong four", "\xF0\x80\x80\xAF", 0, "", Problem::INVALID_UTF8, 0, 1},
        {"surrogate", "\xED\xA0\x80", 0, "", Problem::INVALID_UTF8, 0, 1},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, "", Problem::INVALID_UTF8, 0, 1},
        {"truncated at the end", "a\xE4\xB8", 0, "a", Problem::INVALID_UTF8, 1, 2},
        {"truncated before ascii",
         "\xE4\xB8"
         "a",
         0, "", Problem::INVALID_UTF8, 0, 1},
        {"lone continuation", "\x80", 0, "", Problem::INVALID_UTF8, 0, 1},
        {"byte FF", "\xFF", 0, "", Problem::INVALID_UTF8, 0, 1},
        {"legacy bytes are not UTF-8", "\xA4\xA4", 0, "", Problem::INVALID_UTF8, 0, 1},
        {"columns past an ascii run", "0123456789\xE4\xB8\xADX\xFF", 0, "0123456789\xA4\xA4X", Problem::INVALID_UTF8,
         14, 13},
        {"no tables", "a", 1, "", Problem::NO_TABLES, 0, 1},
    };
    for (const Case& c : cases) {
        // The mark must survive, which shows that the conversion appends to the string and does
        // not clear it. On an error the part converted so far stays behind the mark.
        std::string out = "<";
        const TextError e = Utf8ToLegacy(c.input, c.code_set, out);
        EXPECT_EQ(Hex(out), Hex("<" + c.output)) << c.name;
        ExpectError(c, e);
        // The buffer form writes the same bytes.
        std::vector<char> buffer(c.input.size() + 1);
        TextError e2;
        // This form takes no size, so the buffer must hold the longest result. The input's length
        // is enough: an ASCII byte stays one byte, and a sequence of two or three bytes becomes
        // two.
        const std::size_t n = Utf8ToLegacy(c.input, c.code_set, buffer.data(), e2);
        EXPECT_EQ(std::string(buffer.data(), n), c.output) << c.name;
        EXPECT_EQ(e2.problem, c.problem) << c.name;
    }
}

TEST(QltabText, LegacyToUtf8AndValidation) {
    // The same trail byte can be right in one set and wrong in another: 41h after a lead is
    // refused in GB 2312 (D641) but makes 乙 in Big5 (A441). An ASCII letter after a lead byte is
    // therefore not always a character of its own.
    const Case cases[] = {
        {"ascii passes", "A \r\n", 0, "A \r\n"},
        {"big5", "A\xA4\xA4", 0, "A\xE4\xB8\xAD"},
        {"gb", "\xD6\xD0", 13, "\xE4\xB8\xAD"},
        {"korean", "\xB0\xA1", 11, "\xEA\xB0\x80"},
        {"euro", "\xA3\xE1", 0, "\xE2\x82\xAC"},
        {"doubled converts", "\xA2\xCC", 0, "\xE5\x8D\x81"},
        {"lead 80h", "ab\x80", 0, "ab", Problem::BAD_LEAD, 2, 3, 0, 0x80},
        {"lead FFh", "\xFF\x40", 0, "", Problem::BAD_LEAD, 0, 1, 0, 0xFF},
        {"extension is not big5", "\x81\x40", 0, "", Problem::BAD_LEAD, 0, 1, 0, 0x81},
        {"extension is internal", "\x81\x40", 14, "\xE3\x83\xBB"}, // the first GB 2312 character cp950 lacks
        {"lead at the end", "ab\xA4", 0, "ab", Problem::BAD_TRAIL, 2, 3, 0, 0xA4},
        {"unassigned pair", "\xA4\xA4\xA3\xE2", 0, "\xE4\xB8\xAD", Problem::BAD_TRAIL, 2, 2, 0, 0xA3E2},
        {"euc trail below A1h", "\xA4\x40", 13, "", Problem::BAD_TRAIL, 0, 1, 0, 0xA440},
        {"euc lead below A1h", "\x81\xA1", 13, "", Problem::BAD_LEAD, 0, 1, 0, 0x81},
        {"ascii as trail",
         "\xD6"
         "A",
         13, "", Problem::BAD_TRAIL, 0, 1, 0, 0xD641},
        {"big5 trail 41h is a character",
         "\xA4"
         "A",
         0, "\xE4\xB9\x99"}, // 乙
        {"columns past an ascii run", "0123456789\xA4\xA4X\xFF", 0, "0123456789\xE4\xB8\xADX", Problem::BAD_LEAD, 13,
         13, 0, 0xFF},
        {"no tables", "a", 15, "", Problem::NO_TABLES, 0, 1},
    };
    for (const Case& c : cases) {
        std::string out;
        const TextError e = LegacyToUtf8(c.input, c.code_set, out);
        EXPECT_EQ(Hex(out), Hex(c.output)) << c.name;
        ExpectError(c, e);
        // The validator is held to the same row as the converter, so both must name the same
        // problem at the same place with the same code.
        ExpectError(c, ValidateLegacy(c.input, c.code_set));
    }
}

// Two Big5 codes can stand for one character, and Unicode has only one place for it. The way back
// must pick one code, so the reader reports each code that will not return as itself.
TEST(QltabText, DoubledBig5CodesAreNamedAndComeBackAsTheOtherCode) {
    const std::string big5 = "\xA2\xCC"
                             "a\xA4\x51\xF9\xF9\xA2\xA4"; // 十 (doubled), 十, ═ (doubled), ═
    for (uint8_t code_set : {cs::CODE_SET_BIG5, cs::CODE_SET_INTERNAL}) {
        std::string utf8;
        std::vector<OneWay> one_way;
        ASSERT_FALSE(LegacyToUtf8(big5, code_set, utf8, &one_way));
        EXPECT_EQ(utf8, "\xE5\x8D\x81"
                        "a\xE5\x8D\x81\xE2\x95\x90\xE2\x95\x90");
        ASSERT_EQ(one_way.size(), 2u);
        // Only the code that the encoder does not choose is reported. The bytes are A2CC at 0, a
        // at 2, A451 at 3, F9F9 at 5 and A2A4 at 7, so the second report is offset 5, the fourth
        // character.
        EXPECT_EQ(one_way[0].offset, 0u);
        EXPECT_EQ(one_way[0].column, 1u);
        EXPECT_EQ(one_way[0].code, 0xA2CC);
        EXPECT_EQ(one_way[0].character, U'十');
        EXPECT_EQ(one_way[1].offset, 5u);
        EXPECT_EQ(one_way[1].column, 4u);
        EXPECT_EQ(one_way[1].code, 0xF9F9);
        std::string back;
        ASSERT_FALSE(Utf8ToLegacy(utf8, code_set, back));
        EXPECT_EQ(Hex(back), Hex("\xA4\x51"
                                 "a\xA4\x51\xA2\xA4\xA2\xA4"));
    }
}

// Every character of every set in one line, through UTF-8 and back: the same
// bytes but for the doubled codes.
TEST(QltabText, EveryCharacterOfEverySetRoundTrips) {
    for (uint8_t code_set : {cs::CODE_SET_BIG5, cs::CODE_SET_KOREAN, cs::CODE_SET_GB, cs::CODE_SET_INTERNAL}) {
        std::string legacy, want;
        std::size_t characters = 0, doubled = 0;
        // Starts at lead byte 81h and tries every trail byte; the table's zero marks a code with
        // no character.
        for (uint32_t code = 0x8100; code <= 0xFFFF; ++code) {
            if (cs::ToUnicode(code_set, static_cast<uint16_t>(code)) == 0) {
                continue;
            }
            const char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code)};
            legacy.append(pair, 2);
            // The blank gives every code a second character, hence the count of 2 * characters
            // below.
            legacy += ' ';
            const bool keeps = cs::RoundTrips(code_set, static_cast<uint16_t>(code));
            doubled += !keeps;
            // The expected text comes from the tables one code at a time, so a doubled code is
            // already replaced here by the code that the encoder gives.
            const uint16_t back = cs::FromUnicode(code_set, cs::ToUnicode(code_set, static_cast<uint16_t>(code)));
            const char back_pair[2] = {static_cast<char>(back >> 8), static_cast<char>(back)};
            want.append(back_pair, 2);
            want += ' ';
            ++characters;
        }
        std::string utf8;
        std::vector<OneWay> one_way;
        ASSERT_FALSE(LegacyToUtf8(legacy, code_set, utf8, &one_way)) << int(code_set);
        EXPECT_EQ(one_way.size(), doubled);
        EXPECT_FALSE(ValidateUtf8(utf8));
        EXPECT_EQ(Detect(utf8).encoding, Encoding::UTF8);
        std::string back;
        ASSERT_FALSE(Utf8ToLegacy(utf8, code_set, back)) << int(code_set);
        EXPECT_EQ(back, want) << int(code_set);
        EXPECT_FALSE(ValidateLegacy(legacy, code_set));
        EXPECT_EQ(CountCharacters(legacy, code_set), 2 * characters);
        std::string copy;
        // From a set to itself the bytes stay as they are, doubled codes included; a detour
        // through Unicode would have changed those.
        ASSERT_FALSE(ConvertLegacy(legacy, code_set, code_set, copy));
        EXPECT_EQ(copy, legacy);
        // Fixed totals catch a table that loses or gains a character, which the round trip alone
        // would not notice. The internal set is all of Big5 and 5809 more, 19561 together.
        const std::size_t expected = code_set == cs::CODE_SET_BIG5     ? 13752
                                     : code_set == cs::CODE_SET_KOREAN ? 8225
                                     : code_set == cs::CODE_SET_GB     ? 7445
                                                                       : 13752 + 5809;
        EXPECT_EQ(characters, expected);
        EXPECT_EQ(doubled, code_set == cs::CODE_SET_BIG5 || code_set == cs::CODE_SET_INTERNAL ? 10u : 0u);
    }
}

TEST(QltabText, DetectionAndBom) {
    struct Detection {
        const char* name;
        std::string text;
        Encoding encoding;
        bool bom;
    };
    // Without a mark, UTF-8 needs at least one character beyond ASCII and no invalid byte
    // anywhere. Plain ASCII and the empty text count as legacy, and one stray FF after a valid 中
    // makes the whole text legacy.
    const Detection cases[] = {
        {"empty", "", Encoding::LEGACY, false},
        {"ascii", "/IC /CS0\r\n", Encoding::LEGACY, false},
        {"utf-8", "a\xE4\xB8\xAD\n", Encoding::UTF8, false},
        {"bom and ascii",
         "\xEF\xBB\xBF"
         "abc",
         Encoding::UTF8, true},
        {"bom alone", "\xEF\xBB\xBF", Encoding::UTF8, true},
        {"big5", "\xA4\xA4\xA4\xE5\n", Encoding::LEGACY, false},
        {"gb", "\xD6\xD0\xCE\xC4", Encoding::LEGACY, false},
        {"utf-8 then a stray byte", "\xE4\xB8\xAD\xFF", Encoding::LEGACY, false},
        {"half a bom", "\xEF\xBB", Encoding::LEGACY, false},
    };
    for (const Detection& c : cases) {
        const Detected d = Detect(c.text);
        EXPECT_EQ(d.encoding, c.encoding) << c.name;
        EXPECT_EQ(d.bom, c.bom) << c.name;
    }
    bool bom = false;
    EXPECT_EQ(StripBom("\xEF\xBB\xBF"
                       "a",
                       &bom),
              "a");
    EXPECT_TRUE(bom);
    // The flag still holds true from the call before, so this also checks that it is set back to
    // false. The pointer may be left out, as in the last call.
    EXPECT_EQ(StripBom("ab", &bom), "ab");
    EXPECT_FALSE(bom);
    EXPECT_EQ(StripBom("\xEF\xBB"), "\xEF\xBB");
    EXPECT_TRUE(IsAscii("0123456789abcdef\r\n"));
    // The high byte is the seventeenth, so a check that looked only at whole blocks of eight or
    // sixteen would miss it.
    EXPECT_FALSE(IsAscii("0123456789abcdef\x80"));
}

TEST(QltabText, ConversionBetweenCodeSetsAndSmallHelpers) {
    // In the third row 中 converts and 们 (C3C7) has no Big5 code. This error carries both the
    // character and its source code, since both are known by then.
    const Case cases[] = {
        {"big5 to gb", "a\xA4\xA4", 0, "a\xD6\xD0"},
        {"doubled to gb", "\xA2\xCC", 0, "\xCA\xAE"},
        {"simplified has no big5 code", "\xD6\xD0\xC3\xC7", 13, "\xA4\xA4", Problem::NOT_IN_CODE_SET, 2, 2, 0x4EEC,
         0xC3C7},
        {"bad lead", "\x80", 0, "", Problem::BAD_LEAD, 0, 1, 0, 0x80},
    };
    for (const Case& c : cases) {
        std::string out;
        // The rows name only their source: Big5 goes to GB 2312, anything else to Big5.
        const uint8_t to = c.code_set == 0 ? cs::CODE_SET_GB : cs::CODE_SET_BIG5;
        const TextError e = ConvertLegacy(c.input, c.code_set, to, out);
        EXPECT_EQ(Hex(out), Hex(c.output)) << c.name;
        ExpectError(c, e);
    }
    std::string out;
    // The refused calls here must leave the string untouched, because the comparison below finds
    // only the two accepted characters in it.
    EXPECT_EQ(ConvertLegacy("a", 0, 3, out).problem, Problem::NO_TABLES);
    EXPECT_TRUE(AppendUtf8(0, 0xA4A4, out));
    EXPECT_FALSE(AppendUtf8(0, 0x8140, out));
    // A single-byte code is refused: only two-byte codes are taken here.
    EXPECT_FALSE(AppendUtf8(0, 0x41, out));
    EXPECT_TRUE(AppendUtf8(14, 0x8140, out));
    EXPECT_EQ(out, "\xE4\xB8\xAD\xE3\x83\xBB");
    // The a, 中, the blank and the lead byte cut off at the end make four; a broken byte counts as
    // one character.
    EXPECT_EQ(CountCharacters("a\xA4\xA4 \xA4", 0), 4u);
    EXPECT_EQ(UPlus(0x4E2D), "U+4E2D");
    EXPECT_EQ(UPlus(0xA7), "U+00A7");
    EXPECT_EQ(UPlus(0x1F600), "U+1F600");
    EXPECT_EQ(MaxUtf8Size(2), 3u);
    // Two legacy bytes become at most three in UTF-8. For three bytes that is 4.5, and the bound
    // is the next whole number.
    EXPECT_EQ(MaxUtf8Size(3), 5u);
}

// Random bytes (a fixed seed), legacy-heavy and UTF-8-heavy: what converts
// comes back exactly, and an error stops at its offset with the prefix
// before it converted.
TEST(QltabText, RandomInputsKeepTheInvariants) {
    std::mt19937 random(14);
    const uint8_t sets[] = {cs::CODE_SET_BIG5, cs::CODE_SET_KOREAN, cs::CODE_SET_GB, cs::CODE_SET_INTERNAL};
    for (int round = 0; round < 20000; ++round) {
        // The set changes with round % 4 and the kind of input with round % 3, so every twelve
        // rounds each set meets both kinds.
        const uint8_t code_set = sets[round % 4];
        std::string input(random() % 24, '\0');
        for (char& b : input) {
            const uint32_t r = random();
            // A quarter of the bytes are printable ASCII, 20h to 7Eh, the others 80h to FFh.
            b = static_cast<char>(r % 4 == 0 ? 0x20 + r % 0x5F : 0x80 + (r >> 8) % 0x80);
        }
        if (round % 3 == 0) {
            // UTF-8 of characters of the set, one byte then changed half of the time.
            input.clear();
            for (int k = random() % 8; k > 0; --k) {
                const auto c = static_cast<char32_t>(random() % 2 ? 0x4E00 + random() % 0x5200 : random() % 0x10000);
                // Surrogates are not characters and have no valid UTF-8, so they are skipped; the
                // text just comes out shorter.
                if (c >= 0xD800 && c < 0xE000) {
                    continue;
                }
                std::string pair;
                const uint16_t code = cs::FromUnicode(code_set, c);
                if (code != 0) {
                    pair = {static_cast<char>(code >> 8), static_cast<char>(code)};
                    // Appends to the input, building it one character at a time.
                    LegacyToUtf8(pair, code_set, input);
                } else if (c < 0x80) {
                    input += static_cast<char>(c);
                }
            }
            if (!input.empty() && random() % 2) {
                input[random() % input.size()] = static_cast<char>(random());
            }
        }
        std::string utf8;
        std::vector<OneWay> one_way;
        const TextError e = LegacyToUtf8(input, code_set, utf8, &one_way);
        ASSERT_EQ(bool(e), bool(ValidateLegacy(input, code_set))) << Hex(input);
        const std::string converted = e ? input.substr(0, e.offset) : input;
        ASSERT_LE(e.offset, input.size());
        std::string prefix;
        // Converting the prefix again must succeed and give the same bytes, so the failed call
        // wrote all of the prefix and nothing after it.
        ASSERT_FALSE(LegacyToUtf8(converted, code_set, prefix)) << Hex(input);
        ASSERT_EQ(prefix, utf8) << Hex(input);
        ASSERT_FALSE(ValidateUtf8(utf8)) << Hex(input);
        ASSERT_LE(utf8.size(), MaxUtf8Size(input.size()));
        std::string back;
        ASSERT_FALSE(Utf8ToLegacy(utf8, code_set, back)) << Hex(input);
        // A doubled code comes back as the other code, so the bytes can be compared only when none
        // was reported.
        if (one_way.empty()) {
            ASSERT_EQ(back, converted) << Hex(input);
        }
        // The same bytes read as UTF-8.
        std::string legacy;
        const TextError u = Utf8ToLegacy(input, code_set, legacy);
        ASSERT_LE(legacy.size(), input.size());
        const TextError valid = ValidateUtf8(input);
        // The converter can stop early at a character that the set lacks, where the validator
        // reads on. For 가 and FF in Big5 the converter stops at offset 0 and the validator at 3,
        // so the places are compared only if bad UTF-8 stopped both.
        if (u.problem == Problem::INVALID_UTF8) {
            ASSERT_EQ(valid.offset, u.offset) << Hex(input);
            ASSERT_EQ(valid.column, u.column) << Hex(input);
        } else {
            ASSERT_FALSE(ValidateUtf8(input.substr(0, u ? u.offset : input.size()))) << Hex(input);
            ASSERT_TRUE(!u || u.problem == Problem::NOT_IN_CODE_SET) << Hex(input);
        }
        if (!u) {
            std::string again;
            ASSERT_FALSE(LegacyToUtf8(legacy, code_set, again));
            // This direction needs no exception for doubled codes: each code stands for one
            // character, so the text must return exactly.
            ASSERT_EQ(again, input) << Hex(input);
        }
    }
}

} // namespace
