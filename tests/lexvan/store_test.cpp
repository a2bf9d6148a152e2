// SPDX-License-Identifier: Apache-2.0
// The table store: loading a table file into blocks (fill rule, repacking,
// refusals), writing it back byte for byte, the header, and the indexes that
// find every key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lexvan/store_fixture.h"
#include "tests/support/case_name.h"

namespace lxstore {
namespace {

using lexvan::BLOCK_FILL_LIMIT;
using lexvan::BLOCK_SPILL_LIMIT;

// Records of the given sizes, keyed by distinct characters from first_key on.
std::vector<Rec> Sized(const std::vector<uint32_t>& sizes, int first_key = 0) {
    std::vector<Rec> out;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        out.push_back(SizedRecord(first_key + static_cast<int>(i), sizes[i]));
    return out;
}

// count records of one size.
std::vector<uint32_t> Many(std::size_t count, uint32_t size) {
    return std::vector<uint32_t>(count, size);
}

std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A block's worth of records ending exactly at the fill limit: 59 x 1000 + 392.
std::vector<uint32_t> ExactBlock() {
    return Join(Many(59, 1000), {392});
}

using StoreLoad = StoreTest;

TEST(RecordView, ReadsAndWritesTheHeadAsInTheFile) {
    uint8_t bytes[8] = {0x24, 0x41, 0x04, 0x00, 0xA4, 0x40, 0xA4, 0x42};
    const lexvan::RecordView record{bytes};
    EXPECT_EQ(record.key(), 0x2441);
    EXPECT_EQ(record.length(), 4);
    EXPECT_EQ(record.size(), 8u);
    EXPECT_EQ(record.data(), bytes + 4);
    record.set_length(0x1234); // low byte first
    EXPECT_EQ(bytes[2], 0x34);
    EXPECT_EQ(bytes[3], 0x12);
    EXPECT_EQ(record.size(), 4u + 0x1234);
}

TEST_F(StoreLoad, HeaderAndTerminatorAloneIsAnEmptyStore) {
    Load(TableBytes(0, 0, {}));
    EXPECT_EQ(state.engine.store.last_block, 0);
    ASSERT_NE(state.engine.store.blocks[0], nullptr);
    EXPECT_EQ(state.engine.store.block_used[0], 0u);
    EXPECT_EQ(state.engine.store.blocks[0][0], 0);
    EXPECT_TRUE(state.engine.key_index.entries.empty());
    EXPECT_FALSE(state.engine.store.full);
}

TEST_F(StoreLoad, BlockChangesWhenTheUsedCountReachesExactlyTheFillLimit) {
    // Exactly 59392 after a record: the next record starts block 1.
    Load(TableBytes(0, 0, Sized(Join(ExactBlock(), {100}))));
    EXPECT_EQ(state.engine.store.block_used[0], BLOCK_FILL_LIMIT);
    ASSERT_EQ(state.engine.store.last_block, 1);
    EXPECT_EQ(state.engine.store.block_used[1], 100u);
    ASSERT_FALSE(state.engine.store.records.offsets[1].empty());
    EXPECT_EQ(state.engine.store.records.offsets[1].front(), 0u);
    Fresh();
    // Two bytes short: the next record still goes into block 0 and closes it.
    Load(TableBytes(0, 0, Sized(Join(Join(Many(59, 1000), {390}), {100, 100}))));
    EXPECT_EQ(state.engine.store.block_used[0], BLOCK_FILL_LIMIT - 2 + 100);
    EXPECT_EQ(state.engine.store.last_block, 1);
    EXPECT_EQ(state.engine.store.block_used[1], 100u);
}

TEST_F(StoreLoad, LastBlockAtTheFillLimitOpensTheNextForNewRecords) {
    Load(TableBytes(0, 0, Sized(ExactBlock())));
    EXPECT_EQ(state.engine.store.last_block, 1);
    EXPECT_EQ(state.engine.store.block_used[1], 0u);
    EXPECT_FALSE(state.engine.store.full);
}

TEST_F(StoreLoad, FullThreeBlockTableLoadsAndMarksTheStoreFull) {
    auto sizes = Join(Join(ExactBlock(), ExactBlock()), ExactBlock());
    Load(TableBytes(0, 0, Sized(sizes)));
    EXPECT_EQ(state.engine.store.last_block, 2);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(state.engine.store.block_used[static_cast<std::size_t>(b)], BLOCK_FILL_LIMIT);
    EXPECT_TRUE(state.engine.store.full);
    ExpectStoreSound();
}

TEST_F(StoreLoad, TableBeyondThreeBlocksByTheFillRuleIsRepackedUpToTheSpillLimit) {
    // 60-byte records: 990 per block by the fill rule (4 blocks), 1019 when
    // filled up to 61183 (3 blocks).
    Load(TableBytes(0, 0, Sized(Many(3 * 1019, 60))));
    EXPECT_EQ(state.engine.store.last_block, 2);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(state.engine.store.block_used[static_cast<std::size_t>(b)], 1019u * 60);
    EXPECT_LE(1019u * 60, BLOCK_SPILL_LIMIT);
    EXPECT_TRUE(state.engine.store.full);
    ExpectStoreSound();
}

TEST_F(StoreLoad, TableThatFitsNoLayoutIsRefusedAsTooBig) {
    // 1023 records of 60 bytes fill a block to its room (61,439 bytes and the stop byte).
    EXPECT_EQ(Ends([&] { Load(TableBytes(0, 0, Sized(Many(3 * 1023 + 1, 60)))); }), 1);
    EXPECT_EQ(state.engine.store.blocks[0], nullptr);
}

TEST_F(StoreLoad, RecordLargerThanTheRoomLeftStartsTheNextBlock) {
    // 59000 bytes, then a record of 3000 that would not fit with its stop byte.
    Load(TableBytes(0, 0, Sized({59000, 3000})));
    EXPECT_EQ(state.engine.store.block_used[0], 59000u);
    EXPECT_EQ(state.engine.store.last_block, 1);
    EXPECT_EQ(state.engine.store.block_used[1], 3000u);
}

struct LoadCase {
    const char* name;
    int type;
    std::string records; // bytes after the header
    bool loads;
};
void PrintTo(const LoadCase& c, std::ostream* os) {
    qltest::PrintCaseName(c, os);
}

class StoreLoadCases : public StoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(StoreLoadCases, LoadsOrStopsWithTheFormatError) {
    const LoadCase& c = GetParam();
    int status = Ends([&] { Load(Header(c.type, 0) + c.records); });
    EXPECT_EQ(status, c.loads ? -1 : 1) << c.name;
}

std::string S(const char* bytes, std::size_t n) {
    return std::string(bytes, n);
}

std::string Big(int type, uint32_t n) {
    std::string r = S("\x24\x41", 2);
    r += static_cast<char>(n & 0xFF);
    r += static_cast<char>(n >> 8);
    if (type == 2) return r + std::string(n, 'x') + S("\0\0", 2);
    for (uint32_t i = 0; i < n / 2; ++i) r += "\xA4\x40";
    return r + S("\0\0", 2);
}

INSTANTIATE_TEST_SUITE_P(
    Records, StoreLoadCases,
    ::testing::Values(
        LoadCase{"no terminator, at a record boundary", 0, S("\x24\x41\x02\x00\xA4\x40", 6), true},
        LoadCase{"bytes after the terminator are not read", 0, S("\x24\x41\x00\x00\x00\x00\xFF\xFF\x01", 9), true},
        LoadCase{"zero first key byte, second not: a record", 0, S("\x00\x41\x02\x00\xA4\x40\x00\x00", 8), true},
        LoadCase{"phrases", 1, S("\x24\x41\x06\x00\x24\x40\xA4\x42\x24\x43\x00\x00", 12), true},
        LoadCase{"largest record a block holds", 2, Big(2, 61435), true},
        LoadCase{"record larger than a block", 0, Big(0, 61436), false},
        LoadCase{"head cut after one byte", 0, S("\x24", 1), false},
        LoadCase{"head cut after three bytes", 0, S("\x24\x41\x02", 3), false},
        LoadCase{"half a terminator", 0, S("\x24\x41\x00\x00\x00", 5), false},
        LoadCase{"data cut short", 0, S("\x24\x41\x04\x00\xA4\x40", 6), false},
        LoadCase{"first key byte with bit 7 set", 0, S("\xA4\x41\x02\x00\xA4\x40\x00\x00", 8), false},
        LoadCase{"type 0, odd data", 0, S("\x24\x41\x03\x00\xA4\x40\xA4\x00\x00", 9), false},
        LoadCase{"type 0, a character without bit 7", 0, S("\x24\x41\x04\x00\xA4\x40\x24\x40\x00\x00", 10), false},
        LoadCase{"type 1, odd data", 1, S("\x24\x41\x03\x00\x24\x40\xA4\x00\x00", 9), false},
        LoadCase{"type 1, data not starting a phrase", 1, S("\x24\x41\x02\x00\xA4\x40\x00\x00", 8), false}),
    qltest::CaseName{});

struct RoundTrip {
    const char* name;
    int type;
    int code_set;
    std::vector<Rec> records;
};
void PrintTo(const RoundTrip& c, std::ostream* os) {
    qltest::PrintCaseName(c, os);
}

class StoreRoundTrip : public StoreTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(StoreRoundTrip, LoadThenFlushReproducesTheTableByteForByte) {
    const RoundTrip& c = GetParam();
    const std::string table = TableBytes(c.type, c.code_set, c.records);
    std::FILE* f = OpenTable(table);
    OpenTarget(c.type, c.code_set);
    lexvan::LoadTable(f);
    std::fclose(f);
    lexvan::FlushStore();
    EXPECT_TRUE(state.store_flushed);
    EXPECT_EQ(state.engine.store.blocks[0], nullptr) << "blocks released";
    EXPECT_EQ(Committed(), table) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, StoreRoundTrip,
    ::testing::Values(
        RoundTrip{"empty", 0, 0, {}},
        RoundTrip{"mixed", 0, 13, {{Ch(1), Ch(2) + Ch(3)}, {Ch(4), ""}, {S("\x80\x41", 2), Ch(5)}, {Ch(1), Ch(6)}}},
        RoundTrip{"phrases", 1, 15, {{Ch(1), Ph(Ch(2) + Ch(3)) + Ph(Ch(4))}, {Ch(7), Ph(Ch(8))}}},
        RoundTrip{"two blocks", 0, 0, Sized(Join(ExactBlock(), Many(40, 120)))},
        RoundTrip{"full three blocks", 0, 0, Sized(Join(Join(ExactBlock(), ExactBlock()), ExactBlock()))},
        RoundTrip{"repacked", 0, 0, Sized(Many(3 * 1019, 60))}),
    qltest::CaseName{});

TEST_F(StoreLoad, TableOfMoreThan3000RecordsKeepsEveryKeyFindable) {
    std::vector<Rec> records;
    for (int i = 0; i < 3500; ++i) records.push_back({Ch(i), Ch(i + 1)});
    Load(TableBytes(0, 0, records));
    ASSERT_EQ(state.engine.key_index.entries.size(), 3500u);
    uint32_t expected_offset = 0;
    for (int i = 0; i < 3500; ++i) {
        const std::string key = Ch(i);
        state.line_buffer[0] = static_cast<uint8_t>(key[0]);
        state.line_buffer[1] = static_cast<uint8_t>(key[1]);
        ASSERT_EQ(lexvan::FindRecord(), 1) << i;
        const auto found = state.engine.FindRecord(state.line_buffer.data());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->block, 0);
        EXPECT_EQ(found->offset, expected_offset);
        EXPECT_EQ(found->index_pos, i);
        EXPECT_EQ(found->added, 0);
        expected_offset += 6;
    }
    ExpectStoreSound();
}

TEST_F(StoreLoad, DuplicateKeysFindTheFirstRecordInStoreOrder) {
    Load(TableBytes(0, 0, {{Ch(1), Ch(2)}, {Ch(3), Ch(4)}, {Ch(1), Ch(5)}}));
    state.line_buffer[0] = static_cast<uint8_t>(Ch(1)[0]);
    state.line_buffer[1] = static_cast<uint8_t>(Ch(1)[1]);
    ASSERT_EQ(lexvan::FindRecord(), 1);
    const auto found = state.engine.FindRecord(state.line_buffer.data());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->offset, 0u);
    EXPECT_EQ(found->index_pos, 0);
}

using StoreWrite = StoreTest;

TEST_F(StoreWrite, HeaderCarriesTheTextsTypeAndCodeSet) {
    OpenTarget(1, 13);
    EXPECT_EQ(Committed(), S("QL\x10\x00\x01\x0D\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST_F(StoreWrite, OneRecordTableIsTwentySixBytes) {
    OpenTarget(0, 0);
    lexvan::AllocateBlock(0);
    ASSERT_TRUE(Store("\xA4\x41 \xA4\x40\xA4\x42"));
    lexvan::FlushStore();
    EXPECT_EQ(Committed(), S("QL\x10\x00\x00\x00\0\0\0\0\0\0\0\0\0\0"
                             "\x24\x41\x04\x00\xA4\x40\xA4\x42\x00\x00",
                             26));
}

TEST_F(StoreWrite, FlushWritesNothingWhenTheTargetIsNoTable) {
    Load(TableBytes(0, 0, {{Ch(1), Ch(2)}}));
    state.target_writer = std::make_unique<host::SafeFile>();
    ASSERT_TRUE(state.target_writer->Open(File("text.txt")));
    state.target_is_table = false; // the export's text file
    lexvan::FlushStore();
    EXPECT_FALSE(state.store_flushed);
    EXPECT_EQ(state.engine.store.blocks[0], nullptr);
    EXPECT_EQ(Committed("text.txt"), "");
}

TEST_F(StoreWrite, CompareBytesReportsEqualityOnly) {
    const uint8_t a[] = {1, 2, 3};
    const uint8_t b[] = {1, 2, 4};
    EXPECT_EQ(lexvan::CompareBytes(a, b, 2), 0);
    EXPECT_EQ(lexvan::CompareBytes(a, b, 3), 1);
    EXPECT_EQ(lexvan::CompareBytes(a, b, 0), 0);
}

} // namespace
} // namespace lxstore
