// SPDX-License-Identifier: Apache-2.0
// Putting parsed lines into the store: the merge rules of the added and the
// earlier part, new records, the fill limit, spills, the full store, and
// records too long for the room left in their block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "table/engine.h"
#include "tests/lexvan/store_fixture.h"
#include "tests/support/merge_reference.h"

namespace lxstore {
namespace {

using lexvan::BLOCK_FILL_LIMIT;
using lexvan::BLOCK_SPILL_LIMIT;

const std::string K = Ch(900);
const std::string K2 = Ch(901);
const std::string X = Ch(1), Y = Ch(2), Z = Ch(3), W = Ch(4), V = Ch(5);

class InsertTest : public StoreTest {
protected:
    // A merge: the table loaded, the target open for a text of its type.
    void Merge(int type, const std::vector<Rec>& records) {
        Load(TableBytes(type, 0, records));
        OpenTarget(type, 0);
    }
    // A new table of the type.
    void NewTable(int type) {
        OpenTarget(type, 0);
        lexvan::AllocateBlock(0);
    }
};

TEST_F(InsertTest, LineEntriesGoBehindTheAddedPartAndLeaveTheEarlierPart) {
    Merge(0, {{K, Y + Z}});
    ASSERT_TRUE(Store(K + X + Y));
    EXPECT_EQ(DataOf(K), X + Y + Z); // Y left its old place
    ASSERT_TRUE(Store(K + Z + W));
    EXPECT_EQ(DataOf(K), X + Y + Z + W);
    ASSERT_TRUE(Store(K + X + V));
    EXPECT_EQ(DataOf(K), X + Y + Z + W + V); // X was added in this run: dropped from the line
    EXPECT_EQ(CountOf(K), 10);
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(InsertTest, AnEntryLeavesTheRecordOnceForEachTimeTheLineHoldsIt) {
    // A character held twice by the record: only its first place leaves.
    Merge(0, {{K, X + X + Y}});
    ASSERT_TRUE(Store(K + X));
    EXPECT_EQ(DataOf(K), X + X + Y);
    // A phrase held twice by the line: the second finds nothing left to take.
    const std::string P1 = Ch(10) + Ch(11);
    Merge(1, {{K2, Ph(P1) + Ph(Ch(12))}});
    ASSERT_TRUE(Store(K2 + " " + P1 + " " + P1));
    EXPECT_EQ(DataOf(K2), Ph(P1) + Ph(P1) + Ph(Ch(12)));
}

TEST_F(InsertTest, NewTableJoinsLinesOfOneKey) {
    NewTable(0);
    ASSERT_TRUE(Store(K + X + Y));
    ASSERT_TRUE(Store(K + Y + Z));
    EXPECT_EQ(DataOf(K), X + Y + Z);
    EXPECT_EQ(CountOf(K), 6);
}

TEST_F(InsertTest, LineWhoseEntriesAreAllAddedChangesNothing) {
    NewTable(0);
    ASSERT_TRUE(Store(K + X + Y));
    const uint32_t used = state.engine.store.block_used[0];
    ASSERT_TRUE(Store(K + Y + X));
    EXPECT_EQ(DataOf(K), X + Y);
    EXPECT_EQ(CountOf(K), 4);
    EXPECT_EQ(state.engine.store.block_used[0], used);
}

TEST_F(InsertTest, PhrasesMergeAsWholes) {
    const std::string P1 = Ch(10) + Ch(11), P2 = Ch(12), P3 = Ch(13) + Ch(14) + Ch(15);
    Merge(1, {{K, Ph(P1) + Ph(P2)}});
    ASSERT_TRUE(Store(K + " " + P3 + " " + P2));
    EXPECT_EQ(DataOf(K), Ph(P3) + Ph(P2) + Ph(P1));
    EXPECT_EQ(CountOf(K), static_cast<int>(P3.size() + P2.size()));
    // A phrase differing in length (a prefix of P1) or in one byte is another phrase.
    const std::string P1b = Ch(10) + Ch(16);
    ASSERT_TRUE(Store(K + " " + Ch(10) + " " + P1b));
    EXPECT_EQ(DataOf(K), Ph(P3) + Ph(P2) + Ph(Ch(10)) + Ph(P1b) + Ph(P1));
    // Repeats of the added part are dropped from the line.
    ASSERT_TRUE(Store(K + " " + P2 + " " + P3));
    EXPECT_EQ(DataOf(K), Ph(P3) + Ph(P2) + Ph(Ch(10)) + Ph(P1b) + Ph(P1));
}

TEST_F(InsertTest, NewKeysAreAppendedToTheLastBlockWithTheirCount) {
    Merge(0, {{Ch(100), X}, {Ch(101), Y}});
    ASSERT_TRUE(Store(K + X + Y + Z));
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records.back(), (Rec{K, X + Y + Z}));
    EXPECT_EQ(CountOf(K), 6);
    EXPECT_EQ(CountOf(Ch(100)), 0);
    ExpectStoreSound();
}

TEST_F(InsertTest, NewRecordReachingTheFillLimitOpensTheNextBlock) {
    NewTable(0);
    // 232 records of 256 bytes fill block 0 to exactly 59392.
    for (int i = 0; i < 231; ++i) ASSERT_TRUE(Store(Ch(3000 + i) + Chars(0, 126)));
    EXPECT_EQ(state.engine.store.last_block, 0);
    ASSERT_TRUE(Store(Ch(3231) + Chars(0, 126)));
    EXPECT_EQ(state.engine.store.block_used[0], BLOCK_FILL_LIMIT);
    EXPECT_EQ(state.engine.store.last_block, 1);
    ASSERT_TRUE(Store(Ch(3232) + X));
    EXPECT_EQ(state.engine.store.block_used[1], 6u);
    ASSERT_FALSE(state.engine.store.records.offsets[1].empty());
    EXPECT_EQ(state.engine.store.records.offsets[1].front(), 0u);
    ExpectStoreSound();
}

TEST_F(InsertTest, MergeSpillsABlockAtMoreThanTheSpillLimitOnly) {
    // Block 0: the record R, 59 records of 1000 bytes, 13 of 30: 59396 bytes.
    const std::string R = Ch(5000);
    std::vector<Rec> records{{R, Ch(0)}};
    for (int i = 0; i < 59; ++i) records.push_back(SizedRecord(1 + i, 1000));
    for (int i = 0; i < 13; ++i) records.push_back(SizedRecord(100 + i, 30));
    records.push_back({Ch(200), X}); // block 1
    Merge(0, records);
    ASSERT_EQ(state.engine.store.block_used[0], 59396u);
    ASSERT_EQ(state.engine.store.last_block, 1);

    // Grow R to leave block 0 at 61182 bytes: 7 lines of 126 new characters, one of 11.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(Store(R + Chars(1000 + 126 * i, 126)));
    ASSERT_TRUE(Store(R + Chars(1882, 11)));
    EXPECT_EQ(state.engine.store.block_used[0], BLOCK_SPILL_LIMIT - 1);
    ASSERT_EQ(Records().size(), records.size()) << "no spill at 61182";
    EXPECT_EQ(Records().back(), records.back());

    // Two bytes more: 61184. The records that begin beyond 59392 move to the
    // end of the last block, in their order.
    const auto before = Records();
    ASSERT_TRUE(Store(R + Ch(1893)));
    EXPECT_LE(state.engine.store.block_used[0], BLOCK_FILL_LIMIT + 1000);
    const auto& heads = state.engine.store.records.offsets[0];
    EXPECT_LE(heads.back(), BLOCK_FILL_LIMIT);
    std::size_t kept = heads.size();
    const auto after = Records();
    ASSERT_EQ(after.size(), before.size());
    // Block 0 keeps its first records; block 1 holds its old record, then the moved ones.
    std::vector<Rec> expected(before.begin(), before.begin() + static_cast<long>(kept));
    expected[0].data = expected[0].data.substr(0, 1786) + Ch(1893) + expected[0].data.substr(1786);
    expected.push_back(before.back());
    expected.insert(expected.end(), before.begin() + static_cast<long>(kept), before.end() - 1);
    EXPECT_EQ(after, expected);
    EXPECT_GT(before.size() - 1 - kept, 0u);
    ExpectStoreSound();
}

TEST_F(InsertTest, SpillOfTheLastBlockOpensTheNextFirst) {
    NewTable(0);
    const std::string R = Ch(3000);
    ASSERT_TRUE(Store(R + X));
    for (int i = 1; i < 231; ++i) ASSERT_TRUE(Store(Ch(3000 + i) + Chars(0, 126)));
    ASSERT_EQ(state.engine.store.last_block, 0);
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(Store(R + Chars(1000 + 126 * i, 126)));
    ASSERT_EQ(state.engine.store.last_block, 0);
    ASSERT_LE(state.engine.store.block_used[0], BLOCK_SPILL_LIMIT);
    const auto before = Records();
    ASSERT_TRUE(Store(R + Chars(2134, 126)));
    EXPECT_EQ(state.engine.store.last_block, 1);
    const auto after = Records();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << "order kept at " << i;
    ASSERT_GT(state.engine.store.records.offsets[1].size(), 0u);
    EXPECT_EQ(state.engine.store.records.offsets[1].front(), 0u);
    ExpectStoreSound();
}

TEST_F(InsertTest, NewRecordAfterALongRecordAcrossTheLimitGoesToTheNextBlock) {
    // Block 0, the last: 230 records of 256 bytes, then R, grown by merges to
    // 61406 bytes; R begins below the fill limit, so the spill moves nothing.
    NewTable(0);
    for (int i = 0; i < 230; ++i) ASSERT_TRUE(Store(Ch(3000 + i) + Chars(0, 126)));
    const std::string R = Ch(2999);
    ASSERT_TRUE(Store(R + X));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Store(R + Chars(1000 + 126 * i, 126)));
    ASSERT_EQ(state.engine.store.last_block, 0);
    ASSERT_EQ(state.engine.store.block_used[0], 61406u);
    ASSERT_TRUE(Store(Ch(4000) + Chars(0, 126)));
    EXPECT_EQ(state.engine.store.last_block, 1);
    EXPECT_EQ(state.engine.store.block_used[1], 256u);
    ExpectStoreSound();
}

TEST_F(InsertTest, DuplicateKeyWhoseFirstRecordMovedMergesIntoTheOther) {
    // A table holding key K twice: at the end of block 0 and at the start of
    // block 1. Lines for K grow the first; growing A spills it behind the
    // second, which then takes K's lines although the key's count exceeds
    // its data.
    const std::string A = Ch(700);
    std::vector<Rec> records{{A, Ch(0)}};
    for (int i = 0; i < 59; ++i) records.push_back(SizedRecord(1 + i, 1000));
    for (int i = 0; i < 12; ++i) records.push_back(SizedRecord(100 + i, 30));
    records.push_back({K, Ch(0)});
    records.push_back(SizedRecord(200, 30));
    records.push_back({K, Y});
    Merge(0, records);
    ASSERT_EQ(state.engine.store.block_used[0], 59402u);
    ASSERT_TRUE(Store(K + Chars(1000, 126)));
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(Store(A + Chars(1200 + 126 * i, 126)));
    ExpectStoreSound();
    ASSERT_EQ(Records()[static_cast<std::size_t>(state.engine.store.records.offsets[0].size())].key, K)
        << "K's second record now comes first";
    ASSERT_TRUE(Store(K + Z));
    EXPECT_EQ(DataOf(K), Y + Z);
    ExpectStoreSound();
    EXPECT_EQ(Records().size(), records.size());
}

TEST_F(InsertTest, FullStoreTakesKnownKeysAndStopsAtANewKeyWithTheTableWritten) {
    std::vector<uint32_t> sizes;
    for (int b = 0; b < 3; ++b) {
        sizes.insert(sizes.end(), 59, 1000);
        sizes.push_back(392);
    }
    std::vector<Rec> records;
    for (std::size_t i = 0; i < sizes.size(); ++i) records.push_back(SizedRecord(static_cast<int>(i), sizes[i]));
    Merge(0, records);
    ASSERT_TRUE(state.engine.store.full);

    ASSERT_TRUE(Store(Ch(0) + Ch(4000)));   // known key: merged
    ASSERT_TRUE(Store(Ch(179) + Ch(4001))); // the last record, in block 2
    const auto kept = Records();
    EXPECT_EQ(kept[0].data.substr(0, 2), Ch(4000));
    EXPECT_EQ(Ends([&] { Store(Ch(4002) + X); }), 1) << "a new key needs a fourth block";

    // The target holds the store as it was before the stopping line.
    const std::string written = qltest::ReadFile(File("out.tab"));
    EXPECT_EQ(written, TableBytes(0, 0, kept));
}

TEST_F(InsertTest, GrownRecordThatWouldOverflowItsBlockMovesFirst) {
    // Block 0: 59000 bytes, then a long record of 2200 (61200 in all); block 1 one record.
    const std::string L = Ch(5001);
    std::vector<Rec> records;
    for (int i = 0; i < 59; ++i) records.push_back(SizedRecord(1 + i, 1000));
    Rec big = SizedRecord(0, 2200);
    big.key = L;
    records.push_back(big);
    records.push_back({Ch(200), X});
    Merge(0, records);
    ASSERT_EQ(state.engine.store.block_used[0], 61200u);

    ASSERT_TRUE(Store(L + Chars(3000, 126)));
    EXPECT_EQ(DataOf(L), Chars(3000, 126) + big.data);
    EXPECT_EQ(state.engine.store.block_used[0], 59000u);
    EXPECT_EQ(Records().back().key, L);
    ExpectStoreSound();
}

TEST_F(InsertTest, RecordThatNoBlockCanHoldStopsWithTheTableWritten) {
    Rec huge = SizedRecord(0, 61300);
    huge.key = K;
    Merge(0, {huge});
    EXPECT_EQ(Ends([&] { Store(K + Chars(3000, 126)); }), 1);
    EXPECT_EQ(qltest::ReadFile(File("out.tab")), TableBytes(0, 0, {huge}));
}

TEST_F(InsertTest, StopForARecordThatNoBlockCanHoldWritesItAsItWas) {
    // The line holds an entry of the record's earlier part: it stays there.
    Rec huge = SizedRecord(0, 61300);
    huge.key = K;
    Merge(0, {huge});
    EXPECT_EQ(Ends([&] { Store(K + Ch(0) + Chars(3000, 125)); }), 1);
    EXPECT_EQ(qltest::ReadFile(File("out.tab")), TableBytes(0, 0, {huge}));
}

// Many random lines against a plain model of the merge rules; the store
// stays sound throughout (blocks within their size, every key found first
// in store order).
TEST_F(InsertTest, RandomLinesFollowTheMergeRules) {
    struct Model {
        std::string data;
        std::size_t added = 0;
    };
    std::mt19937 rng(12345);
    std::vector<Rec> table;
    std::map<std::string, Model> model;
    for (int k = 0; k < 60; ++k) {
        std::string data;
        for (int i = 0; i < 40; ++i) data += Ch(k * 40 + i);
        table.push_back({Ch(2000 + k), data});
        model[Ch(2000 + k)] = {data, 0};
    }
    Merge(0, table);
    auto units = [](const std::string& s) {
        std::vector<std::string> u;
        for (std::size_t i = 0; i < s.size(); i += 2) u.push_back(s.substr(i, 2));
        return u;
    };
    for (int n = 0; n < 1500; ++n) {
        std::string key = Ch(2000 + static_cast<int>(rng() % 160));
        std::string line;
        std::vector<std::string> distinct;
        int count = 1 + static_cast<int>(rng() % 126);
        for (int i = 0; i < count; ++i) {
            std::string c = Ch(static_cast<int>(rng() % 300));
            line += c;
            if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
        }
        ASSERT_TRUE(Store(key + line));
        Model& m = model[key];
        auto added = units(m.data.substr(0, m.added));
        auto earlier = units(m.data.substr(m.added));
        std::string kept;
        for (const auto& c : distinct) {
            if (std::find(added.begin(), added.end(), c) != added.end()) continue;
            earlier.erase(std::remove(earlier.begin(), earlier.end(), c), earlier.end());
            kept += c;
        }
        std::string rest;
        for (const auto& c : earlier) rest += c;
        m.data = m.data.substr(0, m.added) + kept + rest;
        m.added += kept.size();
        if (n % 100 == 0) ExpectStoreSound();
    }
    ExpectStoreSound();
    std::map<std::string, std::string> stored;
    for (const Rec& r : Records()) {
        ASSERT_EQ(stored.count(r.key), 0u) << "one record per key";
        stored[r.key] = r.data;
    }
    ASSERT_EQ(stored.size(), model.size());
    for (const auto& [key, m] : model) {
        EXPECT_EQ(stored[key], m.data);
        EXPECT_EQ(CountOf(key), static_cast<int>(m.added));
    }
    EXPECT_GT(state.engine.store.last_block, 0) << "the run reached a spill";
}

// One key takes every other line while other keys' records spill out of
// its block behind it: the engine's repeat search (which keeps its index of
// the record across spills that leave the record in place) gives, line by
// line, what the documented walk gives.
TEST(InsertRepeatSearch, InterleavedKeysAcrossSpillsMatchTheDocumentedWalk) {
    table::Engine fast;
    table::Engine literal;
    literal.repeat_search = &qltest::LiteralRepeats;
    std::string file = qltest::TableHeader(1, 0);
    qltest::AddRecord(file, K, Ph(X + Y) + Ph(Z));
    std::string filler;
    for (int i = 0; i < 60; ++i) filler += Ph(Ch(100 + 2 * i) + Ch(101 + 2 * i));
    for (int k = 0; file.size() < 16 + BLOCK_FILL_LIMIT - 600; ++k) qltest::AddRecord(file, Ch(1000 + k), filler);
    file += std::string(2, '\0');
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    ASSERT_EQ(fast.LoadTable(bytes, table::TableType::Phrases), table::Error::None);
    ASSERT_EQ(literal.LoadTable(bytes, table::TableType::Phrases), table::Error::None);

    std::mt19937 rng(7);
    int spills = 0;
    for (int n = 0; n < 800; ++n) {
        const std::string key = n % 2 == 0 ? K : Ch(3000 + n);
        std::string text;
        for (int p = 0; p < 12; ++p) {
            if (!text.empty()) text += ' ';
            const int chars = 1 + static_cast<int>(rng() % 3);
            for (int c = 0; c < chars; ++c) text += Ch(static_cast<int>(rng() % 60));
        }
        text += "\r\n";
        text.push_back('\0');
        // The line each engine stores (and leaves with the entries that went in).
        std::array<uint8_t, table::LINE_BUFFER_SIZE> line{static_cast<uint8_t>(key[0]), static_cast<uint8_t>(key[1])};
        uint16_t length = table::ParsePhraseList(reinterpret_cast<const uint8_t*>(text.data()), line.data() + 2);
        std::array<uint8_t, table::LINE_BUFFER_SIZE> line_literal = line;
        uint16_t length_literal = length;
        const int16_t blocks_before = fast.store.last_block;
        const uint32_t used_before = fast.store.block_used[0];
        const table::Error stored = fast.StoreLine(table::TableType::Phrases, line.data(), length);
        ASSERT_EQ(stored, literal.StoreLine(table::TableType::Phrases, line_literal.data(), length_literal))
            << "line " << n;
        ASSERT_EQ(length, length_literal) << "line " << n;
        ASSERT_EQ(0, std::memcmp(line.data(), line_literal.data(), 2u + length)) << "line " << n;
        if (stored != table::Error::None) break;
        ASSERT_EQ(fast.store.last_block, literal.store.last_block) << "line " << n;
        for (int b = 0; b <= fast.store.last_block; ++b) {
            ASSERT_EQ(fast.store.block_used[static_cast<std::size_t>(b)],
                      literal.store.block_used[static_cast<std::size_t>(b)])
                << "line " << n << " block " << b;
        }
        if (key == K && (fast.store.last_block > blocks_before || fast.store.block_used[0] < used_before)) ++spills;
    }
    EXPECT_GT(spills, 3) << "the key's merges spilled its block";
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    fast.FlushStore([&](const uint8_t* d, std::size_t n) { a.insert(a.end(), d, d + n); });
    literal.FlushStore([&](const uint8_t* d, std::size_t n) { b.insert(b.end(), d, d + n); });
    EXPECT_EQ(a, b);
}

TEST(InsertPrimitives, MoveBytesHandlesOverlapBothWays) {
    uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    lexvan::MoveBytes(b + 2, b, 4);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 7, 8}));
    lexvan::MoveBytes(b, b + 3, 5);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{2, 3, 4, 7, 8, 4, 7, 8}));
    lexvan::MoveBytes(b, b + 1, 0);
    EXPECT_EQ(b[0], 2);
}

TEST(InsertPrimitives, FindCharacterLooksAtWholeUnitsOnly) {
    const uint8_t block[] = {0, 0, 0, 0, 0xA4, 0x40, 0x40, 0xA4, 0xA4, 0x42};
    const uint8_t c1[] = {0xA4, 0x42};
    const uint8_t c2[] = {0x40, 0xA4};
    const uint8_t c3[] = {0xA4, 0x40};
    EXPECT_EQ(lexvan::FindCharacter(c1, block, 4, 6), 8);
    EXPECT_EQ(lexvan::FindCharacter(c2, block, 4, 6), 6);
    EXPECT_EQ(lexvan::FindCharacter(c3, block, 4, 6), 4);
    EXPECT_EQ(lexvan::FindCharacter(c1, block, 4, 4), 0) << "outside the length";
    const uint8_t c4[] = {0x40, 0x40};
    EXPECT_EQ(lexvan::FindCharacter(c4, block, 4, 6), 0);
}

} // namespace
} // namespace lxstore
