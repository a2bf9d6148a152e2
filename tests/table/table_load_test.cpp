// SPDX-License-Identifier: Apache-2.0
// Table files through the public header: the header, loading and its
// refusals (each with its error and the byte at fault), the blocks a loaded
// table fills, its bytes written back, and its records read by walk and by
// key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/table/table_test_support.h"

namespace tabletest {
namespace {

using table::Error;

// The explicit length keeps zero bytes, which a plain literal conversion would stop at.
std::string S(const char* bytes, std::size_t n) {
    return std::string(bytes, n);
}

TEST(TableHeader, ParsesAndSerializesEveryByte) {
    std::string bytes = qltest::TableHeader(1, 13);
    // Bytes 6 to 15 are the reserved ones. Giving each its own index as value makes a shifted,
    // swapped or lost byte visible in the comparison.
    for (int i = 6; i < 16; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
    table::Result<table::Header> h = table::Header::Parse(Bytes(bytes));
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.value().type, table::TableType::Phrases);
    EXPECT_EQ(h.value().code_set, 13);
    EXPECT_EQ(h.value().reserved[0], 6);
    EXPECT_EQ(h.value().reserved[9], 15);
    EXPECT_EQ(Text(h.value().Serialize()), bytes);
}

struct LoadCase {
    const char* name;
    std::string file;
    Error code;         // None: the file loads
    std::size_t offset; // of the error; SIZE_MAX: the file's size
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LoadCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
    qltest::PrintCaseName(c, os);
}

// A record of type 0 or 2 whose data is n bytes.
std::string Big(int type, uint32_t n) {
    // The head is the key and then the length, low byte first: 61435 is 0xEFFB and is written FB
    // EF. Two bytes hold the length, so n must not exceed 65535.
    std::string r = S("\x24\x41", 2);
    r += static_cast<char>(n & 0xFF);
    r += static_cast<char>(n >> 8);
    if (type == 2) return r + std::string(n, 'x');
    // Type 0 data is made of whole characters, so n must be even here; an odd n would leave the
    // data one byte shorter than the head says.
    for (uint32_t i = 0; i < n / 2; ++i) r += "\xA4\x40";
    return r;
}

// Its 6 bytes follow the 16 of the header, so a bad record placed behind it starts at 22, the
// offset many cases below expect. It carries no terminator.
const std::string GOOD = S("\x24\x41\x02\x00\xA4\x40", 6); // one record of one character
// Marks an offset that depends on the length of a generated file; the test replaces it with the
// real size.
constexpr std::size_t AT_SIZE = SIZE_MAX;

std::vector<LoadCase> LoadCases() {
    const std::string h0 = qltest::TableHeader(0, 0), h1 = qltest::TableHeader(1, 0), h2 = qltest::TableHeader(2, 0);
    // Three runs of sizes that each reach the fill limit exactly, so the fill rule alone spreads
    // them over three blocks.
    std::vector<uint32_t> three = ExactBlock();
    for (int b = 0; b < 2; ++b) {
        const std::vector<uint32_t> block = ExactBlock();
        three.insert(three.end(), block.begin(), block.end());
    }
    // A record error names the first byte of the record, even when the fault lies in its data. The
    // limits are tested from both sides: a record of 4 + 61435 = 61439 bytes loads and one of
    // 61440 does not; likewise 1023 records of 60 bytes make 61380 and fit a block, while one more
    // would make 61440.
    return {
        {"empty input", "", Error::NotATable, 0},
        {"magic cut short", "QL", Error::NotATable, 0},
        {"another magic", S("QL\x11\x00\x00\x00", 6), Error::NotATable, 0},
        {"header cut short", S("QL\x10\x00\x00", 5), Error::HeaderCutShort, 5},
        {"header of 15 bytes", h0.substr(0, 15), Error::HeaderCutShort, 15},
        {"type 3", qltest::TableHeader(3, 0) + S("\0\0", 2), Error::UnknownType, 4},
        {"header alone", h0, Error::None, 0},
        {"header and terminator", h0 + S("\0\0", 2), Error::None, 0},
        {"no terminator, at a record boundary", h0 + GOOD, Error::None, 0},
        {"bytes after the terminator", h0 + GOOD + S("\0\0\xFF\xFF\x01", 5), Error::None, 0},
        {"zero first key byte, second not: a record", h0 + S("\x00\x41\x02\x00\xA4\x40\0\0", 8), Error::None, 0},
        {"head cut after one byte", h0 + S("\x24", 1), Error::TableFormat, 16},
        {"head cut after three bytes", h0 + GOOD + S("\x24\x41\x02", 3), Error::TableFormat, 22},
        {"half a terminator", h0 + GOOD + S("\0", 1), Error::TableFormat, 22},
        {"data cut short", h0 + GOOD + S("\x24\x42\x04\x00\xA4\x40", 6), Error::TableFormat, 22},
        {"key byte with bit 7", h0 + GOOD + S("\xA4\x41\x02\x00\xA4\x40\0\0", 8), Error::TableFormat, 22},
        {"type 0, odd data", h0 + S("\x24\x41\x03\x00\xA4\x40\xA4\0\0", 9), Error::TableFormat, 16},
        {"type 0, a character without bit 7", h0 + GOOD + S("\x24\x41\x04\x00\xA4\x40\x24\x40\0\0", 10),
         Error::TableFormat, 22},
        {"type 1, phrases", h1 + S("\x24\x41\x06\x00\x24\x40\xA4\x42\x24\x43\0\0", 12), Error::None, 0},
        {"type 1, odd data", h1 + S("\x24\x41\x03\x00\x24\x40\xA4\0\0", 9), Error::TableFormat, 16},
        {"type 1, data not starting a phrase", h1 + S("\x24\x41\x02\x00\xA4\x40\0\0", 8), Error::TableFormat, 16},
        {"type 2, any data", h2 + S("\x24\x41\x03\x00\x01\x80\x7F\0\0", 9), Error::None, 0},
        {"largest record a block holds", h2 + Big(2, 61435) + S("\0\0", 2), Error::None, 0},
        {"record larger than a block", h0 + GOOD + Big(0, 61436) + S("\0\0", 2), Error::TableFormat, 22},
        {"three blocks by the fill rule", TableBytes(0, 0, SizedRecords(three)), Error::None, 0},
        {"repacked up to the spill limit", TableBytes(0, 0, SizedRecords(std::vector<uint32_t>(3 * 1019, 60))),
         Error::None, 0},
        {"three blocks filled to their room", TableBytes(0, 0, SizedRecords(std::vector<uint32_t>(3 * 1023, 60))),
         Error::None, 0},
        {"more than three blocks hold", TableBytes(0, 0, SizedRecords(std::vector<uint32_t>(3 * 1023 + 1, 60))),
         Error::FileTooBig, AT_SIZE},
    };
}

class TableLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(TableLoad, LoadsOrNamesTheErrorAndItsByte) {
    const LoadCase& c = GetParam();
    const std::size_t offset = c.offset == AT_SIZE ? c.file.size() : c.offset;
    table::Result<table::Table> t = table::Table::Load(Bytes(c.file));
    // The view is opened on the same bytes for every case, so the two readers cannot drift apart
    // in what they accept or in the error they report.
    table::Result<table::TableView> v = table::TableView::Open(Bytes(c.file));
    if (c.code == Error::None) {
        ASSERT_TRUE(t.ok()) << table::ErrorName(t.error().code) << " at " << t.error().offset;
        ASSERT_TRUE(v.ok()) << table::ErrorName(v.error().code) << " at " << v.error().offset;
        EXPECT_EQ(RecordsOf(t.value().records()), RecordsOf(v.value().records()));
        // A loaded file has no error to look at, so the checks below are for refusals alone.
        return;
    }
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().code, c.code) << table::ErrorName(t.error().code);
    EXPECT_EQ(t.error().offset, offset);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().code, c.code) << table::ErrorName(v.error().code);
    EXPECT_EQ(v.error().offset, offset);
}

// The last argument makes the test names; GoogleTest needs them to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Files, TableLoad, ::testing::ValuesIn(LoadCases()), qltest::CaseName{});

TEST(TableBlocks, FillRuleClosesABlockAtTheRecordThatReachesTheLimit) {
    struct Case {
        std::vector<uint32_t> sizes;
        // Bytes used in each of the three blocks, as block_use() gives them.
        std::array<uint32_t, 3> use;
    };
    std::vector<uint32_t> exact = ExactBlock();
    // The sizes reach the limit exactly, which already closes block 0, so the extra 100 bytes
    // start block 1.
    std::vector<uint32_t> exact_then_100 = exact;
    exact_then_100.push_back(100);
    // 59 * 1000 + 390 is 59390, two bytes under the limit of 59392. Block 0 is therefore still
    // open and takes the first 100, ending at 59490; the second 100 goes to block 1.
    std::vector<uint32_t> short_by_two(59, 1000);
    short_by_two.insert(short_by_two.end(), {390, 100, 100});
    // In the third case 59000 is under the limit, but 62000 would not fit, so the block closes
    // early. In the last, the fill rule would close a block at 990 records (59400 bytes) and three
    // blocks would take 2970 of the 3057; the records are packed tighter instead, 1019 to a block.
    const Case cases[] = {
        {exact_then_100, {table::BLOCK_FILL_LIMIT, 100, 0}},
        {short_by_two, {table::BLOCK_FILL_LIMIT - 2 + 100, 100, 0}},
        {{59000, 3000}, {59000, 3000, 0}}, // too large for the room left with the stop byte
        {std::vector<uint32_t>(3 * 1019, 60), {1019 * 60, 1019 * 60, 1019 * 60}},
    };
    for (const Case& c : cases) {
        const table::Table t = Loaded(TableBytes(0, 0, SizedRecords(c.sizes)));
        EXPECT_EQ(t.block_use(), c.use) << c.sizes.size() << " records";
        ExpectSound(t);
    }
}

TEST(TableSerialize, WritesTheBytesItLoadedUpToTheTerminatorAndKeepsTheTable) {
    std::vector<uint32_t> three = ExactBlock();
    for (int b = 0; b < 2; ++b) {
        const std::vector<uint32_t> block = ExactBlock();
        three.insert(three.end(), block.begin(), block.end());
    }
    std::string reserved = TableBytes(1, 15, {{Ch(1), Ph(Ch(2) + Ch(3)) + Ph(Ch(4))}, {Ch(7), Ph(Ch(8))}});
    // Offset 10 lies in the reserved bytes of the header, which must come back unchanged.
    reserved[10] = '\x5A';
    // Between them the files cover an empty table, a record without data, a key that appears
    // twice, a key whose first stored byte is zero, array data of odd length, and tables that need
    // all three blocks.
    const std::string files[] = {
        TableBytes(0, 0, {}),
        TableBytes(0, 13, {{Ch(1), Ch(2) + Ch(3)}, {Ch(4), ""}, {S("\x80\x41", 2), Ch(5)}, {Ch(1), Ch(6)}}),
        reserved,
        TableBytes(2, 0, {{Ch(1), S("\x01\x02\x03", 3)}}),
        TableBytes(0, 0, SizedRecords(three)),
        TableBytes(0, 0, SizedRecords(std::vector<uint32_t>(3 * 1019, 60))),
    };
    for (const std::string& file : files) {
        const table::Table t = Loaded(file);
        EXPECT_EQ(t.file_size(), file.size());
        EXPECT_EQ(Serialized(t), file);
        EXPECT_EQ(Serialized(t), file) << "a second time";
        ExpectSound(t);
    }
    // What follows the terminator is not the table's; a file without one gets it.
    const std::string body = TableBytes(0, 0, {{Ch(1), Ch(2)}});
    // The added bytes have the form of a valid record, yet they stand behind the terminator and
    // must not be read as one.
    EXPECT_EQ(Serialized(Loaded(body + S("\x24\x41\x02\x00\xA4\x40", 6))), body);
    EXPECT_EQ(Serialized(Loaded(body.substr(0, body.size() - 2))), body);
}

// Serializing must not use up or disturb what a later session works on. The session puts character
// 3 in front of the 2 already there, and both end up in one record.
TEST(TableSerialize, LeavesTheTableForASessionAfterIt) {
    const std::string file = TableBytes(0, 0, {{Ch(1), Ch(2)}});
    table::Table t = Loaded(file);
    EXPECT_EQ(Serialized(t), file);
    table::Session s = t.Merge(table::TableType::Characters, 0);
    EXPECT_TRUE(Add(s, Ch(1), Ch(3)).ok());
    ASSERT_TRUE(s.Finish().ok());
    EXPECT_EQ(Serialized(t), TableBytes(0, 0, {{Ch(1), Ch(3) + Ch(2)}}));
}

TEST(TableRecords, FindGivesEveryRecordOfAKeyInTableOrder) {
    // Key 1 three times: twice in block 0 and once in block 1; key 2 once.
    std::vector<Rec> records{{Ch(1), Ch(10)}, {Ch(2), Ch(11)}, {Ch(1), Ch(12)}};
    // The filler alone adds up to the fill limit, so together with the three records before it
    // block 0 is closed when the last record of key 1 arrives. Its keys must differ from 1, 2 and
    // 3, or the expected results below would change.
    for (const Rec& r : SizedRecords(ExactBlock(), 100)) records.push_back(r);
    records.push_back({Ch(1), Ch(13) + Ch(14)});
    const std::string file = TableBytes(0, 0, records);
    const table::Table t = Loaded(file);
    // Guards the setup: if block 1 were empty, the test would no longer show that Find goes on
    // past the first block.
    ASSERT_GT(t.block_use()[1], 0u);
    const std::vector<Rec> ones{{Ch(1), Ch(10)}, {Ch(1), Ch(12)}, {Ch(1), Ch(13) + Ch(14)}};
    EXPECT_EQ(RecordsOf(t.Find(C(1))), ones);
    // Bit 15 of the key makes no difference to the lookup, so 0xA441 and 0x2441 would find the
    // same records. Files store keys with that bit clear.
    EXPECT_EQ(RecordsOf(t.Find(C(1) & 0x7FFF)), ones);
    EXPECT_EQ(RecordsOf(t.Find(C(2))), (std::vector<Rec>{{Ch(2), Ch(11)}}));
    EXPECT_TRUE(t.Find(C(3)).empty());
    EXPECT_EQ(RecordsOf(t.records()), records);
    ExpectSound(t);

    const table::Result<table::TableView> v = table::TableView::Open(Bytes(file));
    ASSERT_TRUE(v.ok());
    // The view must give the same records in the same order as the table, although it was opened
    // straight on the file's bytes.
    EXPECT_EQ(RecordsOf(v.value().Find(C(1))), ones);
    EXPECT_TRUE(v.value().Find(C(3)).empty());
    EXPECT_EQ(RecordsOf(v.value().records()), records);
}

TEST(TableRecords, EntriesSplitByTheTableType) {
    const table::Table chars = Loaded(TableBytes(0, 0, {{Ch(1), Ch(2) + Ch(3)}}));
    std::vector<uint16_t> got;
    for (const table::Entry e : (*chars.records().begin()).entries()) {
        ASSERT_EQ(e.size(), 1u);
        got.push_back(e[0]);
    }
    EXPECT_EQ(got, (std::vector<uint16_t>{C(2), C(3)}));

    // A phrase starts at a character stored with its top bit clear, and the ones after it keep the
    // bit. The bytes 24 40 A4 42 24 43, for example, are a phrase of two characters and then one
    // of a single character.
    const table::Table phrases = Loaded(TableBytes(1, 0, {{Ch(1), Ph(Ch(2) + Ch(3)) + Ph(Ch(4)) + Ph(Ch(5) + Ch(6))}}));
    std::vector<std::vector<uint16_t>> split;
    for (const table::Entry e : (*phrases.records().begin()).entries()) {
        std::vector<uint16_t> p;
        for (std::size_t i = 0; i < e.size(); ++i) p.push_back(e[i]); // bit 15 set again
        split.push_back(p);
    }
    EXPECT_EQ(split, (std::vector<std::vector<uint16_t>>{{C(2), C(3)}, {C(4)}, {C(5), C(6)}}));

    // Three bytes cannot be split into characters, so the entry is read through bytes(). The
    // counter also catches a loop that never runs, which would otherwise pass unnoticed.
    const table::Table array = Loaded(TableBytes(2, 0, {{Ch(1), S("\x01\x02\x03", 3)}}));
    std::size_t n = 0;
    for (const table::Entry e : (*array.records().begin()).entries()) {
        EXPECT_EQ(Text(e.bytes()), S("\x01\x02\x03", 3));
        ++n;
    }
    EXPECT_EQ(n, 1u) << "an array record is one entry";
}

} // namespace
} // namespace tabletest
