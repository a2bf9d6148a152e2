// SPDX-License-Identifier: Apache-2.0
// The Unicode tables (codesets/unicode.h) against the reference dumps: every
// character of code sets 0, 11, 13 and the internal code 14 goes to Unicode
// and back in one lookup each; the doubled cp950 codes are the only ones that
// do not come back; nothing else maps.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codesets/unicode.h"

namespace {

using namespace codesets;

// The first three entries stand in the order of a dump row's fields 3 to 5, which the column check
// reads as r[3 + m]. Reordering them would compare a set with another set's column.
constexpr std::array<uint8_t, 4> ALL_SETS = {CODE_SET_BIG5, CODE_SET_KOREAN, CODE_SET_GB, CODE_SET_INTERNAL};

// Turns a dump into rows of 16-bit numbers, skipping empty lines and lines that start with "#". A
// file that can't be opened records a failure and gives no rows, so callers check the size of what
// they get.
std::vector<std::vector<uint16_t>> ReadHex(const std::string& name) {
    std::ifstream in(std::string(QL_SOURCE_DIR) + "/tests/data/codesets/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::vector<uint16_t>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::vector<uint16_t> row;
        std::string field;
        while (fields >> field) {
            // "----" becomes 0, the value FromUnicode gives for a character without a code, so an
            // absent code is compared like a present one.
            row.push_back(field == "----" ? 0 : static_cast<uint16_t>(std::stoul(field, nullptr, 16)));
        }
        rows.push_back(row);
    }
    return rows;
}

// A repeated first field would overwrite its entry, so the caller's check for ten entries also
// demands ten different codes.
std::map<uint16_t, uint16_t> Doubled() {
    std::map<uint16_t, uint16_t> doubled; // doubled cp950 code -> code Unicode gives back
    for (const auto& row : ReadHex("oneway.txt")) {
        doubled[row.at(0)] = row.at(1);
    }
    return doubled;
}

TEST(UnicodeTables, EveryCharacterOfTheDumpsGoesToUnicodeAndBack) {
    const std::map<uint16_t, uint16_t> doubled = Doubled();
    ASSERT_EQ(doubled.size(), 10u);
    const std::map<uint8_t, std::string> dumps = {
        {CODE_SET_BIG5, "big5.txt"}, {CODE_SET_KOREAN, "ksx1001.txt"}, {CODE_SET_GB, "gb2312.txt"}};
    std::size_t failures = 0;
    // Counts every mismatch but prints only the first ten, so a broken table doesn't flood the
    // log; the total is judged after the loops.
    const auto check = [&](bool ok, const std::string& what, uint16_t code) {
        if (!ok && ++failures <= 10) {
            ADD_FAILURE() << what << " " << std::hex << code;
        }
    };
    for (const auto& [n, file] : dumps) {
        const auto rows = ReadHex(file);
        // Without this an empty dump would pass, since the loop below would check nothing.
        ASSERT_FALSE(rows.empty()) << file;
        for (const auto& r : rows) {
            ASSERT_EQ(r.size(), 6u) << file;
            const uint16_t code = r[0], internal = r[1];
            const char32_t u = r[2];
            // The doubled codes are cp950 numbers, so they are looked up for Big5 alone; the same
            // number in another set is not an exception.
            const bool one_way = n == CODE_SET_BIG5 && doubled.count(code) != 0;
            // For 十, code A2CC goes to U+5341, which gives back A451; a code that isn't doubled
            // must give back itself.
            const uint16_t back = one_way ? doubled.at(code) : code;
            const std::size_t wide = WideIndex(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
            check(ToUnicodeTable(n)[wide] == u, file + " to unicode", code);
            check(ToUnicodeTable(CODE_SET_INTERNAL)[WideIndex(internal >> 8, internal & 0xFF)] == u,
                  file + " internal to unicode", internal);
            check(FromUnicode(n, u) == back, file + " from unicode", code);
            check(RoundTrips(n, code) == !one_way, file + " round trip", code);
            check(RoundTrips(CODE_SET_INTERNAL, internal) == !one_way, file + " internal round trip", internal);
            // Every set's column of the dump is what that set's table gives.
            for (std::size_t m = 0; m < 3; ++m) {
                check(FromUnicode(ALL_SETS[m], u) == r[3 + m], file + " column", code);
            }
            // For a doubled code the expected internal code is the Big5 code that Unicode gives
            // back, not the row's own internal code.
            check(FromUnicode(CODE_SET_INTERNAL, u) == (one_way ? back : internal), file + " from unicode to 14", code);
        }
    }
    EXPECT_EQ(failures, 0u);
}

TEST(UnicodeTables, TablesAgreeWithTheConversionsWholly) {
    // Characters per set in Unicode, and codes that do not come back.
    const std::map<uint8_t, std::pair<std::size_t, std::size_t>> counts = {{CODE_SET_BIG5, {13742, 10}},
                                                                           {CODE_SET_KOREAN, {8225, 0}},
                                                                           {CODE_SET_GB, {7445, 0}},
                                                                           {CODE_SET_INTERNAL, {13742 + 5809, 10}}};
    for (uint8_t n : ALL_SETS) {
        std::size_t wrong = 0, mapped = 0, one_way = 0;
        // The counter is 32 bits wide because a 16-bit one would wrap to 0 after FFFF and never
        // end the loop.
        for (uint32_t c = 0; c < 0x10000; ++c) {
            const uint16_t code = FromUnicode(n, c);
            if (code != 0) {
                // This counts Unicode characters, not codes, so two codes sharing one character
                // add 1 here; the spare code shows up in one_way below.
                ++mapped;
                wrong += ToUnicode(n, code) != c;
            }
        }
        for (uint32_t code = 0; code < 0x10000; ++code) {
            const std::size_t wide = WideIndex(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
            // NOT_WIDE has to be ruled out before indexing, as it marks a byte pair with no place
            // in the table.
            const char32_t u = wide == NOT_WIDE ? 0 : ToUnicodeTable(n)[wide];
            wrong += u != ToUnicode(n, static_cast<uint16_t>(code));
            one_way += u != 0 && !RoundTrips(n, static_cast<uint16_t>(code));
            // A code without a character must not claim to round-trip.
            wrong += u == 0 && RoundTrips(n, static_cast<uint16_t>(code));
        }
        EXPECT_EQ(wrong, 0u) << int(n);
        // A set added to ALL_SETS needs a row in counts too, or at() throws.
        EXPECT_EQ(mapped, counts.at(n).first) << int(n);
        EXPECT_EQ(one_way, counts.at(n).second) << int(n);
    }
}

TEST(UnicodeTables, CharactersOutsideTheSetsAndSetsWithoutTables) {
    struct Case {
        uint8_t code_set;
        char32_t c;
        uint16_t want;
    };
    const Case cases[] = {
        {CODE_SET_BIG5, U'中', 0xA4A4},
        {CODE_SET_GB, U'中', 0xD6D0},
        {CODE_SET_BIG5, U'十', 0xA451}, // not A2CC
        {CODE_SET_BIG5, U'═', 0xA2A4},  // not F9F9
        {CODE_SET_BIG5, U'가', 0},      // Hangul has no Big5 code
        {CODE_SET_KOREAN, U'가', 0xB0A1},
        {CODE_SET_INTERNAL, U'가', ConvertCode(CODE_SET_KOREAN, CODE_SET_INTERNAL, 0xB0A1)},
        {CODE_SET_GB, U'們', 0},  // traditional form only
        {CODE_SET_BIG5, U'A', 0}, // ASCII is a byte, not a code
        {CODE_SET_INTERNAL, 0x7F, 0},
        {CODE_SET_BIG5, 0, 0},
        {CODE_SET_BIG5, 0xFFFF, 0},
        {CODE_SET_BIG5, 0x10000, 0}, // beyond the BMP
        {CODE_SET_INTERNAL, 0x20000, 0},
        {CODE_SET_BIG5, 0xFFFFFFFF, 0},
        {1, U'中', 0}, // no tables
        {12, U'中', 0},
        {15, U'中', 0},
    };
    for (const Case& c : cases) {
        // The code set is streamed before std::hex so that it prints in decimal.
        EXPECT_EQ(FromUnicode(c.code_set, c.c), c.want) << int(c.code_set) << " U+" << std::hex << uint32_t(c.c);
    }
    EXPECT_TRUE(RoundTrips(CODE_SET_BIG5, 0xA451));
    EXPECT_FALSE(RoundTrips(CODE_SET_BIG5, 0xA2CC));
    EXPECT_FALSE(RoundTrips(CODE_SET_INTERNAL, 0xF9F9));
    EXPECT_FALSE(RoundTrips(CODE_SET_BIG5, 0x8140)); // extension code, not Big5
    EXPECT_TRUE(RoundTrips(CODE_SET_INTERNAL, 0x8140));
    // The mask clears the top bit of both bytes, giving 2424, which must not pass for the GB code
    // A4A4.
    EXPECT_FALSE(RoundTrips(CODE_SET_GB, 0xA4A4 & 0x7F7F));
    EXPECT_FALSE(RoundTrips(1, 0xA4A4));
    // A set without tables yields a null pointer, so the direct indexing in the tests above works
    // only for the sets in ALL_SETS.
    EXPECT_EQ(FromUnicodeTable(1), nullptr);
    EXPECT_EQ(ToUnicodeTable(15), nullptr);
}

} // namespace
