// SPDX-License-Identifier: Apache-2.0
// The export's table of what each code is written as (qltab/text_writer.h),
// against the conversion of each code on its own: all 65536 codes in every
// encoding of a text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "codesets/codesets.h"
#include "codesets/unicode.h"
#include "qltab/text_io.h"
#include "qltab/text_writer.h"
#include "qltab/unicode_map.h"

namespace {

using qltab::CharTable;
using qltab::Encoding;

// What a character of the internal code is written as, looked up alone
// (empty: nothing), and whether UTF-8 brings it back at its own code.
std::string Expected(Encoding e, uint16_t code, bool& plain) {
    plain = true;
    std::string bytes;
    if (e == Encoding::Utf8) {
        const char32_t u = qltab::InternalToUnicode(code);
        if (u == 0) return bytes;
        qltab::AppendUtf8(bytes, u);
        plain = codesets::FromUnicodeTable(codesets::CODE_SET_INTERNAL)[u] == code;
        return bytes;
    }
    const uint16_t legacy = qltab::InternalToLegacy(qltab::CodeSetOf(e), code);
    if (legacy != 0) bytes = {static_cast<char>(legacy >> 8), static_cast<char>(legacy & 0xFF)};
    return bytes;
}

TEST(QltabTextWriter, EveryCodeIsWrittenAsItsOwnConversion) {
    for (const Encoding e : {Encoding::Utf8, Encoding::Big5, Encoding::Gb2312, Encoding::EucKr}) {
        CharTable table(e);
        std::size_t characters = 0;
        std::size_t not_plain = 0;
        std::size_t wrong = 0;
        std::string first_wrong;
        for (uint32_t c = 0; c < 0x10000; ++c) {
            const auto code = static_cast<uint16_t>(c);
            bool plain = true;
            const std::string want = Expected(e, code, plain);
            const uint32_t cell = table.Of(code);
            std::string got = "(none)";
            if (cell != CharTable::NONE) {
                char buffer[8] = {};
                got.assign(buffer, CharTable::Put(buffer, cell < CharTable::PLAIN ? CharTable::Plain(cell) : cell));
            }
            const bool same =
                (want.empty() ? cell == CharTable::NONE : got == want && (cell >= CharTable::PLAIN) == plain) &&
                table.Of(code) == cell;
            if (!want.empty() && cell != CharTable::NONE) ++characters;
            not_plain += !plain;
            if (!same && wrong++ == 0) first_wrong = qltab::HexCode(code);
        }
        EXPECT_EQ(wrong, 0u) << qltab::EncodingName(e) << ", first at " << first_wrong;
        // Every character of the set, and the doubled codes of code page 950
        // whose character it holds (A2CC 十 in both, A2CE 卅 in GB 2312); in
        // UTF-8 those ten doubled codes are the ones a round trip changes.
        const std::size_t expected = e == Encoding::Utf8     ? 13752 + 5809
                                     : e == Encoding::Big5   ? 13752
                                     : e == Encoding::Gb2312 ? 7445 + 2
                                                             : 8225 + 1;
        EXPECT_EQ(characters, expected) << qltab::EncodingName(e);
        EXPECT_EQ(not_plain, e == Encoding::Utf8 ? 10u : 0u) << qltab::EncodingName(e);
    }
}

} // namespace
