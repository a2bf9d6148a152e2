// SPDX-License-Identifier: Apache-2.0
// The array table's text (qltab/array_text.h).
//
//   RoundTrip  seeded array tables (code sets 0, 11, 13, 15; data of
//              characters, of codes that are no character or not the code
//              set's, of odd lengths, "=" and blank bytes; empty records,
//              repeated keys, keys of a zero first byte, records of a whole
//              block, tables at the three-block limit): export, then build,
//              gives the same bytes; standard output holds the same text.
//   Space      the ideographic space written escaped: a text trimmed of
//              white space at its lines' ends builds the same bytes.
//   Queries    one table and its text through check, info, diff, lookup,
//              export's refusals, merge and lexvan, a row a case.
//   Lines      every malformed line named FILE:LINE:COLUMN and left out,
//              the others built.
#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "qltab/text_io.h"
#include "qltab/unicode_map.h"
#include "table/table.h"
#include "tests/qltab/qltab_fixture.h"

namespace {

constexpr std::size_t MAX_DATA = 61435; // a block less a record head and the stop byte

void AddArrayRecord(std::string& table, uint16_t key, const std::string& data) {
    table += static_cast<char>(key >> 8);
    table += static_cast<char>(key & 0xFF);
    table += static_cast<char>(data.size() & 0xFF);
    table += static_cast<char>(data.size() >> 8);
    table += data;
}

std::string Repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

bool Loads(const std::string& table) {
    const auto* p = reinterpret_cast<const uint8_t*>(table.data());
    return table::TableView::Open(std::span<const uint8_t>(p, table.size())).ok();
}

// Internal codes of characters: those of the code set (15: all) and those not.
struct Codes {
    std::vector<uint16_t> in, out;
};
const Codes& CodesOf(int code_set) {
    static std::vector<Codes> made(16);
    Codes& c = made[static_cast<std::size_t>(code_set)];
    if (c.in.empty()) {
        for (unsigned code = 0x8140; code <= 0xFEFE; ++code) {
            const auto k = static_cast<uint16_t>(code);
            if (qltab::InternalToUnicode(k) == 0) continue;
            (qltab::InCodeSet(k, code_set) ? c.in : c.out).push_back(k);
        }
    }
    return c;
}

// An array table of the seed: a tenth hold records of a whole block, a fifth
// fill the three blocks to their limit, the rest are small.
std::string GeneratedArrayTable(uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const int code_set = std::array{0, 11, 13, 15}[seed % 4];
    const Codes& codes = CodesOf(code_set);
    auto data = [&](std::size_t length) {
        std::string d;
        while (d.size() < length) {
            switch (pick(9)) {
            case 0:
            case 1:
            case 2: { // a character of the code set
                const uint16_t c = codes.in[pick(static_cast<uint32_t>(codes.in.size()))];
                d += static_cast<char>(c >> 8);
                d += static_cast<char>(c & 0xFF);
                break;
            }
            case 3: // a character the code set lacks (code set 15: one it holds)
                if (!codes.out.empty()) {
                    const uint16_t c = codes.out[pick(static_cast<uint32_t>(codes.out.size()))];
                    d += static_cast<char>(c >> 8);
                    d += static_cast<char>(c & 0xFF);
                }
                break;
            case 4: d += pick(2) == 0 ? '=' : ' '; break;
            case 5: d += static_cast<char>(pick(256)); break;        // any byte: an odd one out
            case 6: d += static_cast<char>(0x80 + pick(128)); break; // a lone lead byte
            case 7: d += "\xA2\xCC"; break;                          // 十 whose scalar comes back at A451
            default: d += static_cast<char>(pick(2) == 0 ? 0x00 : 0x0A); break;
            }
        }
        d.resize(length);
        return d;
    };
    std::string table = qltest::TableHeader(2, code_set);
    std::vector<uint16_t> keys;
    auto key = [&]() -> uint16_t {
        if (!keys.empty() && pick(5) == 0) return keys[pick(static_cast<uint32_t>(keys.size()))]; // repeated
        const auto k = static_cast<uint16_t>(pick(4) == 0 ? 1 + pick(0xFF) : 1 + pick(0x7FFF));   // 00xx too
        keys.push_back(k);
        return k;
    };
    const uint32_t kind = seed % 10;
    if (kind == 0) {
        // Records of a whole block, and one more record behind.
        for (uint32_t r = 0, n = 1 + pick(2); r < n; ++r) AddArrayRecord(table, key(), data(MAX_DATA - pick(3)));
        AddArrayRecord(table, key(), data(pick(40)));
    } else if (kind <= 2) {
        // Up to the three blocks' limit: large records, then small ones until none fits.
        int misses = 0;
        while (misses < 8) {
            const std::size_t length = misses == 0 ? 1000 + pick(7000) : pick(misses < 4 ? 600 : 40);
            const std::size_t before = table.size();
            AddArrayRecord(table, key(), data(length));
            if (table.size() > 120000 && !Loads(table + std::string(2, '\0'))) {
                table.resize(before);
                ++misses;
            }
        }
    } else {
        for (uint32_t r = 0, n = pick(40); r < n; ++r) AddArrayRecord(table, key(), data(pick(4) == 0 ? 0 : pick(300)));
    }
    return table + std::string(2, '\0');
}

class Array : public qttest::QltabRun {};

TEST_F(Array, GeneratedTablesBuildBackFromTheirTextsByteForByte) {
    int tables = 0, at_limit = 0, whole_block = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string table = GeneratedArrayTable(seed);
        ASSERT_TRUE(Loads(table));
        Put("t.tab", table);
        const auto exported = Qltab({"export", "t.tab", "-o", "t.txt", "--force"});
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.err, "");
        const auto built = Qltab({"build", "t.txt", "-o", "back.tab", "--force"});
        ASSERT_EQ(built.status, 0) << built.err;
        EXPECT_EQ(built.err, "");
        EXPECT_TRUE(Get("back.tab") == table) << "the table did not come back";
        ++tables;
        if (seed % 10 == 0) ++whole_block;
        if (table.size() > 165000) { // filled until eight more records found no room
            ++at_limit;
            // Written to standard output in chunks, the same text.
            EXPECT_TRUE(Qltab({"export", "t.tab"}).out == Get("t.txt"));
        }
    }
    EXPECT_EQ(tables, 300);
    EXPECT_EQ(at_limit, 60);
    EXPECT_EQ(whole_block, 30);
}

// The table of the cases below and its text.
const std::string TABLE = [] {
    std::string t = qltest::TableHeader(2, 0);
    AddArrayRecord(t, 0x2440, "\xA4\x40\xA4\x41\x41\x3D"); // 一乙, then "A=": bytes that are no character
    AddArrayRecord(t, 0x2441, "");
    AddArrayRecord(t, 0x2440, "\xA2\xCC\x20\xFF"); // 十 at its second code, a blank, a lone byte
    AddArrayRecord(t, 0x0001, "\x81\x40\xA4");     // a GB character Big5 lacks, an odd byte
    return t + std::string(2, '\0');
}();
const std::string TEXT = "/UTF8 /CS0 /TF2\n2440 一乙=41=3D\n2441\n2440 =A2=CC=20=FF\n0001 =81=40=A4\n";
using qttest::ABSENT;

struct Case {
    std::string name;
    std::vector<std::string> args; // on a.tab (TABLE), a.txt (TEXT) and e.txt (TEXT edited)
    int status;
    std::string out;
    std::string err;
    std::vector<std::pair<std::string, std::string>> files = {}; // afterwards, or ABSENT
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const std::string INFO = "a.tab\n"
                         "  type             2 (array)\n"
                         "  code set         0 (Big5)\n"
                         "  records          4\n"
                         "  entries          3\n"
                         "  bytes            47\n"
                         "  block 1          [#.......................]    29 / 61440, 59363 bytes left for new keys\n"
                         "  block 2          [........................]     0 / 61440, 59392 bytes left for new keys\n"
                         "  block 3          [........................]     0 / 61440, 59392 bytes left for new keys\n"
                         "  largest record   key 2440, 1 entries, 10 bytes\n";

std::vector<Case> Cases() {
    return {
        {"Export", {"export", "a.tab"}, 0, TEXT, ""},
        {"Build", {"build", "a.txt", "-o", "b.tab"}, 0, "", "", {{"b.tab", TABLE}}},
        // What a table file keeps beyond its header and records is named: the text does not carry it.
        {"ExportOfWhatTheTextDoesNotCarry",
         {"export", "r.tab"},
         0,
         TEXT,
         "qltab: r.tab: note: 3 bytes after the records' end mark (00 00), not in the text; a table built from the "
         "text ends at the mark\n"
         "qltab: r.tab: note: the table's header holds reserved bytes that are not zero; a table built from the text "
         "has zeros\n"},
        {"CheckTable", {"check", "a.tab"}, 0, "a.tab: a table, array, records: 4\n", ""},
        {"CheckText", {"check", "a.txt"}, 0, "a.txt: a text, array, records: 4\n", ""},
        {"Info", {"info", "a.tab"}, 0, INFO, ""},
        {"InfoJson",
         {"info", "--json", "a.tab"},
         0,
         "[\n  {\"file\": \"a.tab\", \"type\": 2, \"code_set\": 0, \"records\": 4, \"entries\": 3, \"bytes\": 47, "
         "\"block_size\": 61440, \"blocks\": [29, 0, 0], \"room_for_new_keys\": [59363, 59392, 59392], "
         "\"legacy_export_leaves_out\": {\"records\": 0, \"phrases\": 0}, \"largest\": {\"key\": \"2440\", \"code\": "
         "\"0x2440\", \"entries\": 1, \"bytes\": 10}}\n]\n",
         ""},
        {"DiffWithItsText", {"diff", "a.tab", "a.txt"}, 0, "", ""},
        {"DiffRoundTrip", {"diff", "--round-trip", "a.tab"}, 0, "", ""},
        // Array data shown as a text writes it, every character of the internal code shown.
        {"DiffWithAnEditedText",
         {"diff", "a.tab", "e.txt"},
         1,
         "  key 2440: records: 2 -> 1\n"
         "  key 2440: entry removed: 一乙=41=3D\n"
         "  key 2440: entry removed: =A2=CC=20=FF\n"
         "  key 2440: entry added: 一乙=41\n"
         "- key 0001: ・=A4\n"
         "+ key 7FFF: =00\n",
         ""},
        {"LookupByHexKey",
         {"lookup", "a.tab", "2440"},
         0,
         "一乙=41=3D\n=A2=CC=20=FF\n",
         "qltab: a.tab: note: key 2440 is held by 2 records; the entries of each follow in store order\n"},
        {"LookupByCharacter",
         {"lookup", "a.tab", "一"},
         0,
         "一乙=41=3D\n=A2=CC=20=FF\n",
         "qltab: a.tab: note: key 2440 is held by 2 records; the entries of each follow in store order\n"},
        {"LookupOfAnEmptyRecord", {"lookup", "a.tab", "2441"}, 0, "\n", ""},
        {"LookupLowerCaseKey", {"lookup", "a.tab", "0001"}, 0, "=81=40=A4\n", ""},
        {"LookupNoRecord", {"lookup", "a.tab", "7fff"}, 1, "", "qltab: a.tab: no record for the key, key 7FFF\n"},
        {"LookupHexKeyOfACharactersTable",
         {"lookup", "c.tab", "2440"},
         2,
         "",
         "qltab: 2440: not one character of the table's character set\n"},
        {"ExportLegacyIsLexvansEmptyText", {"export", "--legacy", "a.tab", "-o", "l.txt"}, 0, "", "", {{"l.txt", ""}}},
        {"ExportInALegacyEncoding",
         {"export", "--encoding=big5", "a.tab", "-o", "l.txt"},
         1,
         "",
         "qltab: a.tab: an array table's text is UTF-8; --legacy writes lexvan's, which is empty\n",
         {{"l.txt", ABSENT}}},
        {"BuildInALegacyEncoding",
         {"build", "--encoding=big5", "a.txt", "-o", "b.tab"},
         1,
         "",
         "qltab: a.txt: an array table's text is read as UTF-8 only, not as Big5\n",
         {{"b.tab", ABSENT}}},
        {"BuildOfTwoTexts",
         {"build", "a.txt", "e.txt", "-o", "b.tab"},
         1,
         "",
         "qltab: b.tab: an array table is built from one text (array tables are not merged)\n",
         {{"b.tab", ABSENT}}},
        // lexvan leaves an array table as it is on a merge; qltab refuses one.
        {"Merge",
         {"merge", "e.txt", "a.tab"},
         1,
         "",
         "qltab: a.tab: an array table is not merged (lexvan leaves it as it is); build it from its edited text\n",
         {{"a.tab", TABLE}}},
        {"MergeIntoACharactersTable",
         {"merge", "a.txt", "c.tab"},
         1,
         "",
         "qltab: a.txt: the text's table type differs from the table's\n"},
    };
}

class ArrayQueries : public qttest::QltabRun, public ::testing::WithParamInterface<Case> {};

TEST_P(ArrayQueries, OutputStatusAndFiles) {
    const Case& c = GetParam();
    Put("a.tab", TABLE);
    Put("a.txt", TEXT);
    std::string reserved = TABLE + "xyz";
    reserved[9] = 7;
    Put("r.tab", reserved);
    Put("e.txt", "/UTF8 /CS0 /TF2\n2440 一乙=41\n2441\n7FFF =00\n");
    Put("c.tab", qltest::TableBytes(0, 0, {{qltest::Big5Char(0), qltest::Big5Char(1)}}));
    const auto r = Qltab(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    ExpectFiles(c.files);
}

INSTANTIATE_TEST_SUITE_P(Qltab, ArrayQueries, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// lexvan's handling of type 2 stays: the export of qltab's array table is an
// empty text, as qltab's --legacy export.
TEST_F(Array, LexvanExportsAnArrayTableToAnEmptyText) {
    Put("a.tab", TABLE);
    const auto r = Lexvan({"a.tab", "l.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has("l.txt") && Get("l.txt").empty());
}

// Each malformed line between two good ones: named at its column, left out
// (status 2), the good lines built.
TEST_F(Array, MalformedLinesAreNamedAtTheirColumn) {
    struct Line {
        std::string text;
        std::string err; // after "qltab: t.txt:3:"
    };
    const std::string key = ", key 2440";
    const std::vector<Line> lines = {
        {"", "1: an empty line, left out"},
        {"24G0 =41", "3: an array line begins with its key, four hexadecimal digits (0001 to 7FFF), the line left out"},
        {"244", "4: an array line begins with its key, four hexadecimal digits (0001 to 7FFF), the line left out"},
        {"一 乙", "1: an array line begins with its key, four hexadecimal digits (0001 to 7FFF), the line left out"},
        {"0000 =41", "1: key 0000 is the end mark of the records (array keys are 0001 to 7FFF), the line left out"},
        {"A440 一", "1: key A440: bit 7 of its first byte is set (array keys are 0001 to 7FFF), the line left out"},
        {"24401 =41", "5: the key is followed by one blank and the data, the line left out" + key},
        {"2440\t=41", "5: the key is followed by one blank and the data, the line left out" + key},
        {"2440 ", "5: a blank at the end of the line, the line left out" + key},
        {"2440 =4", "6: \"=\" without two hexadecimal digits after it, the line left out" + key},
        {"2440 一=G1", "7: \"=\" without two hexadecimal digits after it, the line left out" + key},
        {"2440 =41 =42",
         "9: a blank in the data: a byte below 80h is written as \"=\" and two hexadecimal digits, the line left out" +
             key},
        {"2440 乙=", "7: \"=\" without two hexadecimal digits after it, the line left out" + key},
        {"2440 a",
         "6: 'a' in the data: a byte below 80h is written as \"=\" and two hexadecimal digits, the line left out" +
             key},
        {"2440 一\r=41",
         "7: U+000D in the data: a byte below 80h is written as \"=\" and two hexadecimal digits, the line left out" +
             key},
        {"2440 \xFF", "6: not UTF-8, the line left out, byte 0xFF" + key},
        {"2440 一\xF0\x9F\x98\x80",
         "7: 😀 (U+1F600): in none of the code sets (Big5, GB 2312, EUC-KR), the line left out" + key},
        {"2440 " + Repeat("=41", MAX_DATA + 1),
         "0: record data of 61436 bytes, more than a record holds (61435), the line left out" + key},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.text.substr(0, 40));
        Put("t.txt", "/UTF8 /CS0 /TF2\n0001 =41\n" + l.text + "\n0002 一\n");
        std::filesystem::remove(File("t.tab"));
        const auto r = Qltab({"build", "t.txt", "-o", "t.tab"});
        EXPECT_EQ(r.status, 2);
        // A problem of the line as a whole has no column.
        const std::string place =
            l.err.rfind("0: ", 0) == 0 ? "qltab: t.txt:3: " + l.err.substr(3) : "qltab: t.txt:3:" + l.err;
        EXPECT_EQ(r.err, place + "\n");
        std::string expected = qltest::TableHeader(2, 0);
        AddArrayRecord(expected, 0x0001, "A");
        AddArrayRecord(expected, 0x0002, "\xA4\x40");
        EXPECT_TRUE(Has("t.tab") && Get("t.tab") == expected + std::string(2, '\0'));
    }
}

// The ideographic space (A140 in every code set) is written escaped: a text
// whose lines an editor or a tool trims of white space at their ends (as
// sed's [[:space:]] or Python's rstrip do) still builds the same bytes.
TEST_F(Array, TheIdeographicSpaceIsEscapedSoThatTrimmingLinesKeepsTheBytes) {
    for (const int code_set : {0, 11, 13, 15}) {
        SCOPED_TRACE("code set " + std::to_string(code_set));
        std::string table = qltest::TableHeader(2, code_set);
        AddArrayRecord(table, 0x2440, "\xA4\x40\xA1\x40");         // 一, then the space at the end
        AddArrayRecord(table, 0x2441, "\xA1\x40");                 // the space alone
        AddArrayRecord(table, 0x2442, "\xA1\x40\xA4\x40\xA1\x40"); // around a character
        table += std::string(2, '\0');
        Put("t.tab", table);
        const auto exported = Qltab({"export", "t.tab", "-o", "t.txt", "--force"});
        ASSERT_EQ(exported.status, 0) << exported.err;
        const std::string text =
            "/UTF8 /CS" + std::to_string(code_set) + " /TF2\n2440 一=A1=40\n2441 =A1=40\n2442 =A1=40一=A1=40\n";
        EXPECT_EQ(Get("t.txt"), text);
        // Each line trimmed of the white space at its end, U+3000 included.
        std::string trimmed;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            for (;;) {
                if (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
                    line.pop_back();
                else if (line.size() >= 3 && line.compare(line.size() - 3, 3, "\xE3\x80\x80") == 0)
                    line.resize(line.size() - 3);
                else
                    break;
            }
            trimmed += line + "\n";
            at = end + 1;
        }
        EXPECT_EQ(trimmed, text);
        // Both spellings read back to the space's bytes.
        Put("w.txt", "/UTF8 /CS" + std::to_string(code_set) + " /TF2\n2440 一\xE3\x80\x80\n2441 =A1=40\n2442 " +
                         "\xE3\x80\x80一=a1=40\n");
        const auto built = Qltab({"build", "w.txt", "-o", "back.tab", "--force"});
        ASSERT_EQ(built.status, 0) << built.err;
        EXPECT_TRUE(Get("back.tab") == table);
        // lookup writes a record as its line does.
        EXPECT_EQ(Qltab({"lookup", "t.tab", "2442"}).out, "=A1=40一=A1=40\n");
    }
}

// Records that no three blocks hold: the line named, nothing written; lower
// case digits read as upper case.
TEST_F(Array, RecordsBeyondTheThreeBlocksAreNamedAndNothingIsWritten) {
    const std::string full = Repeat("=3d", MAX_DATA);
    std::string text = "/UTF8 /CS15 /TF2\n";
    for (int k = 1; k <= 4; ++k) text += "000" + std::to_string(k) + " " + full + "\n";
    Put("t.txt", text);
    const auto r = Qltab({"build", "t.txt", "-o", "t.tab"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qltab: t.txt:5: the records need more than three blocks: this line's record needs 61439 bytes, "
                     "and the third block has 0 bytes left; nothing written, key 0004\n");
    EXPECT_FALSE(Has("t.tab"));
    // Three of them fill the three blocks, each to its room.
    Put("t.txt", text.substr(0, text.rfind("0004")));
    const auto three = Qltab({"build", "t.txt", "-o", "t.tab"});
    EXPECT_EQ(three.status, 0) << three.err;
    std::string expected = qltest::TableHeader(2, 15);
    for (uint16_t k = 1; k <= 3; ++k) AddArrayRecord(expected, k, std::string(MAX_DATA, '='));
    EXPECT_TRUE(Get("t.tab") == expected + std::string(2, '\0'));
}

} // namespace
