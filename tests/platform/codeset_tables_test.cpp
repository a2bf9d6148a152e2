// SPDX-License-Identifier: Apache-2.0
// The code-set tables tested whole against the reference dumps made by
// tools/gen_codesets.py (tests/data/codesets): every character of code sets
// 0, 11 and 13 converts to its internal code and back, and to each other
// set as the dump says; no code outside the dumps is a character; the
// doubled cp950 codes are exactly the one-way mappings listed in oneway.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codesets/codesets.h"

namespace {

using namespace codesets;

struct DumpLine {
    uint16_t code = 0;
    uint16_t internal = 0;
    char32_t unicode = 0;
    std::array<uint16_t, 3> in_sets = {}; // code sets 0, 11, 13; 0 = no equivalent
};

constexpr std::array<uint8_t, 3> SETS = {CODE_SET_BIG5, CODE_SET_KOREAN, CODE_SET_GB};

std::string DataPath(const std::string& name) {
    return std::string(QL_SOURCE_DIR) + "/tests/data/codesets/" + name;
}

uint16_t Hex(const std::string& field) {
    return field == "----" ? 0 : static_cast<uint16_t>(std::stoul(field, nullptr, 16));
}

std::vector<std::vector<std::string>> ReadFields(const std::string& name) {
    std::ifstream in(DataPath(name));
    EXPECT_TRUE(in.good()) << DataPath(name);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> row;
        std::string field;
        while (fields >> field) {
            row.push_back(field);
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<DumpLine> ReadDump(const std::string& name) {
    std::vector<DumpLine> lines;
    for (const auto& f : ReadFields(name)) {
        EXPECT_EQ(f.size(), 6u);
        if (f.size() != 6) {
            continue;
        }
        lines.push_back({Hex(f[0]), Hex(f[1]), Hex(f[2]), {Hex(f[3]), Hex(f[4]), Hex(f[5])}});
    }
    return lines;
}

const std::map<uint8_t, std::string> DUMPS = {
    {CODE_SET_BIG5, "big5.txt"}, {CODE_SET_KOREAN, "ksx1001.txt"}, {CODE_SET_GB, "gb2312.txt"}};

TEST(CodeSetTables, EveryCharacterMatchesTheDump) {
    std::map<uint16_t, uint16_t> oneway; // doubled cp950 code -> code it comes back as
    for (const auto& f : ReadFields("oneway.txt")) {
        ASSERT_EQ(f.size(), 3u);
        oneway[Hex(f[0])] = Hex(f[1]);
    }
    EXPECT_EQ(oneway.size(), 10u);
    EXPECT_EQ(oneway.at(0xA2CC), 0xA451); // 十

    for (const auto& entry : DUMPS) {
        const auto n = entry.first;
        const auto& file = entry.second; // a plain name: lambdas below capture it
        const std::vector<DumpLine> dump = ReadDump(file);
        ASSERT_FALSE(dump.empty()) << file;
        std::size_t failures = 0;
        for (const DumpLine& d : dump) {
            const auto check = [&](bool ok, const char* what, uint16_t got) {
                if (!ok && ++failures <= 10) {
                    ADD_FAILURE() << file << " " << std::hex << d.code << ": " << what << " gave " << got;
                }
            };
            const uint16_t to_internal = ConvertCode(n, CODE_SET_INTERNAL, d.code);
            check(to_internal == d.internal, "-> 14", to_internal);
            const uint16_t back = ConvertCode(CODE_SET_INTERNAL, n, d.internal);
            check(back == d.code, "14 ->", back);
            check(ToUnicode(n, d.code) == d.unicode, "unicode", static_cast<uint16_t>(ToUnicode(n, d.code)));
            check(ToUnicode(CODE_SET_INTERNAL, d.internal) == d.unicode, "unicode of 14",
                  static_cast<uint16_t>(ToUnicode(CODE_SET_INTERNAL, d.internal)));
            check(IsLeadByte(n, static_cast<uint8_t>(d.code >> 8)), "lead byte", d.code);
            for (std::size_t m = 0; m < SETS.size(); ++m) {
                const uint16_t got = ConvertCode(n, SETS[m], d.code);
                // Within its own set a character keeps its code, doubled cp950 codes too.
                const uint16_t want = SETS[m] == n ? d.code : d.in_sets[m];
                check(got == want, "cross conversion", got);
                check(ConvertCode(CODE_SET_INTERNAL, SETS[m], d.internal) == (SETS[m] == n ? d.code : d.in_sets[m]),
                      "14 -> cross", got);
            }
            if (n == CODE_SET_BIG5) {
                // Only the doubled codes come back from another set as another code.
                const auto it = oneway.find(d.code);
                const uint16_t comes_back = it == oneway.end() ? d.code : it->second;
                check(d.in_sets[0] == comes_back, "one-way list", d.in_sets[0]);
                if (d.in_sets[2] != 0) {
                    check(ConvertCode(CODE_SET_GB, CODE_SET_BIG5, d.in_sets[2]) == comes_back, "13 -> 0", 0);
                }
            }
        }
        EXPECT_EQ(failures, 0u) << file;
    }
}

TEST(CodeSetTables, NoCodeOutsideTheDumpsIsACharacter) {
    std::map<uint8_t, std::vector<bool>> valid;
    for (uint8_t n : {CODE_SET_BIG5, CODE_SET_KOREAN, CODE_SET_GB, CODE_SET_INTERNAL}) {
        valid[n].assign(0x10000, false);
    }
    for (const auto& [n, file] : DUMPS) {
        for (const DumpLine& d : ReadDump(file)) {
            valid[n][d.code] = true;
            valid[CODE_SET_INTERNAL][d.internal] = true;
        }
    }
    // Code page 950 keeps its codes; the extension below lead byte A1h holds
    // 2,555 GB 2312 and 3,254 KS X 1001 characters.
    EXPECT_EQ(std::count(valid[CODE_SET_INTERNAL].begin(), valid[CODE_SET_INTERNAL].end(), true), 13752 + 5809);
    for (uint8_t n : {CODE_SET_BIG5, CODE_SET_KOREAN, CODE_SET_GB, CODE_SET_INTERNAL}) {
        std::size_t wrong = 0;
        for (uint32_t code = 0; code <= 0xFFFF; ++code) {
            const bool is_char = ConvertCode(n, CODE_SET_INTERNAL, static_cast<uint16_t>(code)) != 0;
            const bool want = valid[n][code];
            if (is_char != want && ++wrong <= 5) {
                ADD_FAILURE() << "code set " << int(n) << " code " << std::hex << code;
            }
            if (!want && ToUnicode(n, static_cast<uint16_t>(code)) != 0 && ++wrong <= 5) {
                ADD_FAILURE() << "unicode for non-character " << std::hex << code;
            }
        }
        EXPECT_EQ(wrong, 0u) << "code set " << int(n);
    }
}

TEST(CodeSetTables, ExtensionIsFilledInOrderFromLead81) {
    // The first GB 2312 character that cp950 lacks takes 8140h, the next 8141h;
    // trail bytes 7Fh and 80h-A0h are used like any other.
    std::vector<DumpLine> gb = ReadDump("gb2312.txt");
    std::vector<uint16_t> ext;
    for (const DumpLine& d : gb) {
        if (d.internal < 0xA100) {
            ext.push_back(d.internal);
        }
    }
    ASSERT_EQ(ext.size(), 2555u);
    for (std::size_t i = 0; i < ext.size(); ++i) {
        const uint16_t want = static_cast<uint16_t>(((0x81 + i / 191) << 8) | (0x40 + i % 191));
        ASSERT_EQ(ext[i], want) << i;
    }
    // KS X 1001 continues right after GB 2312.
    std::vector<uint16_t> ks_ext;
    for (const DumpLine& d : ReadDump("ksx1001.txt")) {
        if (d.internal < 0xA100 && d.in_sets[2] == 0) {
            ks_ext.push_back(d.internal);
        }
    }
    ASSERT_EQ(ks_ext.size(), 3254u);
    EXPECT_EQ(ks_ext.front(), static_cast<uint16_t>(((0x81 + 2555 / 191) << 8) | (0x40 + 2555 % 191)));
    EXPECT_EQ(ks_ext.back(), static_cast<uint16_t>(((0x81 + 5808 / 191) << 8) | (0x40 + 5808 % 191)));
}

TEST(CodeSetTables, KnownCharactersAndSetsWithoutTables) {
    struct Case {
        uint8_t from, to;
        uint16_t code, want;
    };
    const Case cases[] = {
        {0, 13, 0xA4A4, 0xD6D0},                           // 中
        {13, 0, 0xD6D0, 0xA4A4},  {0, 11, 0xA440, 0xECE9}, // 一
        {13, 0, 0xCAAE, 0xA451},                           // 十 from GB takes the cp950 encoder's code
        {0, 13, 0xA2CC, 0xCAAE},                           // and both cp950 codes reach GB
        {0, 14, 0xA2CC, 0xA2CC},                           // cp950 text keeps its bytes
        {11, 0, 0xB0A1, 0x0000},                           // a Hangul syllable has no Big5 form
        {11, 13, 0xB0A1, 0x0000}, {0, 0, 0xA4A4, 0xA4A4},   {0, 0, 0x8140, 0x0000},  // extension codes are not Big5
        {14, 0, 0x8140, 0x0000},  {1, 14, 0xA4A4, 0x0000},                           // no tables for 1-10, 12, 15
        {0, 12, 0xA4A4, 0x0000},  {15, 15, 0xA4A4, 0x0000}, {0, 14, 0x4141, 0x0000}, // single bytes are not characters
        {13, 14, 0xD6, 0x0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertCode(c.from, c.to, c.code), c.want)
            << int(c.from) << "->" << int(c.to) << " " << std::hex << c.code;
    }
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(HasTables(static_cast<uint8_t>(n)), n == 0 || n == 11 || n == 13 || n == 14) << n;
    }
    EXPECT_EQ(ToUnicode(0, 0xA4A4), U'中');
    EXPECT_EQ(ToUnicode(13, 0xD6D0), U'中');
    EXPECT_EQ(ToUnicode(11, 0xB0A1), U'가');
    EXPECT_EQ(ToUnicode(14, ConvertCode(11, 14, 0xB0A1)), U'가');
    EXPECT_EQ(ToUnicode(0, 0xA2A4), U'═');
    EXPECT_EQ(ToUnicode(0, 0xFFFF), 0u);
    EXPECT_TRUE(IsLeadByte(0, 0xA4));
    EXPECT_FALSE(IsLeadByte(0, 0x81));
    EXPECT_TRUE(IsLeadByte(14, 0x81));
    EXPECT_FALSE(IsLeadByte(13, 0x41));
    EXPECT_FALSE(IsLeadByte(0, 0x80));
    EXPECT_FALSE(IsLeadByte(5, 0xA4));
}

// The conversion chosen once for a pair gives what ConvertCode gives, for
// every pair (code sets with and without tables) and every code.
TEST(CodeSetTables, APairConversionConvertsAsConvertCode) {
    const uint8_t sets[] = {0, 5, 11, 13, 14, 15};
    for (uint8_t from : sets) {
        for (uint8_t to : sets) {
            const PairConversion pair(from, to);
            int wrong = 0;
            for (uint32_t code = 0; code <= 0xFFFF && wrong < 3; ++code) {
                const auto c = static_cast<uint16_t>(code);
                const uint16_t expected = ConvertCode(from, to, c);
                const uint16_t got = pair.KeepsCodes() ? (pair.Valid(c) ? c : 0) : pair.Convert(c);
                if (got != expected) {
                    ++wrong;
                    ADD_FAILURE() << int(from) << "->" << int(to) << " " << std::hex << code << ": " << got
                                  << " instead of " << expected;
                }
            }
        }
    }
}

} // namespace
