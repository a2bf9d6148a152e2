// SPDX-License-Identifier: Apache-2.0
// Sessions of lines through the public header: the merge of a line into its
// key's record (new entries first, repeats removed), new records, blocks
// that close at the fill limit and spill past the spill limit, a full table,
// both placements, the end of a session, and the encoding of AddEntries.
// The merge rules are checked against the model of the documented steps
// (tests/support/merge_model.h).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "table/engine.h"
#include "tests/support/merge_model.h"
#include "tests/table/table_test_support.h"

namespace tabletest {
namespace {

using Kind = table::AddResult::Kind;
using Reason = table::AddResult::Reason;
using table::Placement;
using table::TableType;

const std::string K = Ch(900), K2 = Ch(901);
const std::string X = Ch(1), Y = Ch(2), Z = Ch(3), W = Ch(4), V = Ch(5);

TEST(SessionMerge, NewEntriesGoFirstAndRepeatsLeaveTheAddedOrTheEarlierPart) {
    struct Line {
        std::string key, data, record; // the key's record after the line
    };
    const Line lines[] = {
        {K, X + Y, X + Y + Z},         // Y leaves its old place
        {K, Z + W, X + Y + Z + W},     // Z was earlier: it moves behind the added part
        {K, X + V, X + Y + Z + W + V}, // X was added in this run: dropped from the line
        {K2, Y + X + Y, Y + X},        // a new record, the line's repeats dropped
        {K2, X + Y, Y + X},            // every entry added already: nothing changes
    };
    table::Table t = Loaded(TableBytes(0, 0, {{K, Y + Z}}));
    table::Session s = t.Merge(TableType::Characters, 0);
    for (const Line& line : lines) {
        const table::AddResult r = Add(s, line.key, line.data);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(RecordsOf(t.Find(Code(line.key))), (std::vector<Rec>{{line.key, line.record}})) << line.data.size();
    }
    EXPECT_EQ(t.record_count(), 2u);
    ASSERT_TRUE(s.Finish().ok());
}

TEST(SessionMerge, PhrasesMergeAsWholes) {
    const std::string P1 = Ch(10) + Ch(11), P2 = Ch(12), P3 = Ch(13) + Ch(14) + Ch(15), P1b = Ch(10) + Ch(16);
    struct Line {
        std::string data, record;
    };
    const Line lines[] = {
        {Ph(P3) + Ph(P2), Ph(P3) + Ph(P2) + Ph(P1)},
        // A prefix of P1, or P1 with another last character, is another phrase.
        {Ph(Ch(10)) + Ph(P1b), Ph(P3) + Ph(P2) + Ph(Ch(10)) + Ph(P1b) + Ph(P1)},
        {Ph(P2) + Ph(P3), Ph(P3) + Ph(P2) + Ph(Ch(10)) + Ph(P1b) + Ph(P1)},
        // A phrase twice in a line: the second finds nothing left to take.
        {Ph(P1) + Ph(P1), Ph(P3) + Ph(P2) + Ph(Ch(10)) + Ph(P1b) + Ph(P1) + Ph(P1)},
    };
    table::Table t = Loaded(TableBytes(1, 0, {{K, Ph(P1) + Ph(P2)}}));
    table::Session s = t.Merge(TableType::Phrases, 0);
    qltest::MergeModel model(true);
    model.Load({{K, Ph(P1) + Ph(P2), 0}});
    for (const Line& line : lines) {
        ASSERT_TRUE(Add(s, K, line.data).ok());
        model.Add(K, line.data);
        EXPECT_EQ(RecordsOf(t.Find(Code(K))), (std::vector<Rec>{{K, line.record}}));
        EXPECT_EQ(model.Find(K)->data, line.record) << "the model agrees";
    }
}

TEST(SessionMerge, AKeyOfSeveralRecordsMergesIntoItsFirst) {
    table::Table t = Loaded(TableBytes(0, 0, {{K, X}, {K2, Y}, {K, Z}}));
    table::Session s = t.Merge(TableType::Characters, 0);
    const table::AddResult r = Add(s, K, Z + W);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.existed);
    EXPECT_EQ(RecordsOf(t.records()), (std::vector<Rec>{{K, Z + W + X}, {K2, Y}, {K, Z}}));
}

TEST(SessionMerge, ASecondSessionStartsANewRun) {
    // What the first session added is the earlier part of the second's
    // records, as when its table is written, loaded and merged again.
    table::Table t = Loaded(TableBytes(0, 0, {{K, W}}));
    table::Session first = t.Merge(TableType::Characters, 0);
    ASSERT_TRUE(Add(first, K, X + Y).ok());
    ASSERT_TRUE(first.Finish().ok());
    table::Table again = Loaded(Serialized(t));
    for (table::Table* u : {&t, &again}) {
        table::Session second = u->Merge(TableType::Characters, 0);
        ASSERT_TRUE(Add(second, K, Z + X).ok());
        ASSERT_TRUE(second.Finish().ok());
    }
    EXPECT_EQ(RecordsOf(t.records()), (std::vector<Rec>{{K, Z + X + Y + W}}));
    EXPECT_EQ(Serialized(t), Serialized(again));
}

TEST(SessionBlocks, ANewRecordThatReachesTheFillLimitClosesItsBlock) {
    table::Table t = Empty(TableType::Characters);
    table::Session s = t.Merge(TableType::Characters, 0);
    // 232 records of 256 bytes fill block 0 to exactly 59392.
    for (int i = 0; i < 232; ++i) ASSERT_TRUE(Add(s, Ch(3000 + i), Chars(0, 126)).ok());
    EXPECT_EQ(t.block_use(), (std::array<uint32_t, 3>{table::BLOCK_FILL_LIMIT, 0, 0}));
    ASSERT_TRUE(Add(s, Ch(3232), X).ok());
    EXPECT_EQ(t.block_use(), (std::array<uint32_t, 3>{table::BLOCK_FILL_LIMIT, 6, 0}));
    ExpectSound(t);
}

TEST(SessionBlocks, AMergePastTheSpillLimitMovesTheRecordsBeyondTheFillLimitBehindTheLast) {
    // Block 0: the record R, 59 records of 1000 bytes, 13 of 30: 59396 bytes.
    const std::string R = Ch(5000);
    std::vector<Rec> records{{R, Ch(0)}};
    for (int i = 0; i < 59; ++i) records.push_back(Sized(1 + i, 1000));
    for (int i = 0; i < 13; ++i) records.push_back(Sized(100 + i, 30));
    records.push_back({Ch(200), X}); // block 1
    table::Table t = Loaded(TableBytes(0, 0, records));
    ASSERT_EQ(t.block_use(), (std::array<uint32_t, 3>{59396, 6, 0}));
    table::Session s = t.Merge(TableType::Characters, 0);

    // R grows until block 0 holds 61182 bytes, one below the spill limit: no spill.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(Add(s, R, Chars(1000 + 126 * i, 126)).ok());
    ASSERT_TRUE(Add(s, R, Chars(1882, 11)).ok());
    EXPECT_EQ(t.block_use()[0], 61182u);
    const std::vector<Rec> before = RecordsOf(t.records());
    ASSERT_EQ(before.size(), records.size());
    EXPECT_EQ(before.back(), records.back());

    // Two bytes more: 61184. The records that begin beyond 59392 move, in
    // their order, behind block 1's record.
    ASSERT_TRUE(Add(s, R, Ch(1893)).ok());
    const std::vector<Rec> after = RecordsOf(t.records());
    std::size_t kept = 0;
    for (uint32_t at = 0; at <= table::BLOCK_FILL_LIMIT && kept < before.size(); ++kept) {
        at += static_cast<uint32_t>(4 + before[kept].data.size()) + (kept == 0 ? 2 : 0);
    }
    std::vector<Rec> expected(before.begin(), before.begin() + static_cast<long>(kept));
    expected[0].data = before[0].data.substr(0, 1786) + Ch(1893) + before[0].data.substr(1786);
    expected.push_back(before.back());
    expected.insert(expected.end(), before.begin() + static_cast<long>(kept), before.end() - 1);
    EXPECT_EQ(after, expected);
    EXPECT_LT(kept, before.size() - 1) << "records moved";
    EXPECT_LE(t.block_use()[0], table::BLOCK_FILL_LIMIT + 1000);
    ExpectSound(t);
}

TEST(SessionBlocks, AGrownRecordThatWouldOverflowItsBlockMovesToTheLast) {
    const std::string L = Ch(5001);
    std::vector<Rec> records;
    for (int i = 0; i < 59; ++i) records.push_back(Sized(1 + i, 1000));
    Rec big = Sized(0, 2200);
    big.key = L;
    records.push_back(big);
    records.push_back({Ch(200), X});
    table::Table t = Loaded(TableBytes(0, 0, records));
    ASSERT_EQ(t.block_use()[0], 61200u);
    table::Session s = t.Merge(TableType::Characters, 0);
    ASSERT_TRUE(Add(s, L, Chars(3000, 126)).ok());
    EXPECT_EQ(t.block_use()[0], 59000u);
    EXPECT_EQ(RecordsOf(t.records()).back(), (Rec{L, Chars(3000, 126) + big.data}));
    ExpectSound(t);
}

// A table whose three blocks stand at the fill limit.
std::string FullTable() {
    std::vector<uint32_t> sizes;
    for (int b = 0; b < 3; ++b) {
        const std::vector<uint32_t> block = ExactBlock();
        sizes.insert(sizes.end(), block.begin(), block.end());
    }
    return TableBytes(0, 0, SizedRecords(sizes));
}

TEST(SessionFull, AFullTableTakesKnownKeysAndRefusesANewOne) {
    table::Table t = Loaded(FullTable());
    table::Session s = t.Merge(TableType::Characters, 13);
    table::AddResult r = Add(s, Ch(0), Ch(4000));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.existed);
    ASSERT_TRUE(Add(s, Ch(179), Ch(4001)).ok()); // the last record, in block 2
    const std::string held = Serialized(t);

    r = Add(s, Ch(4002), X + Y);
    EXPECT_EQ(r.kind, Kind::Full);
    EXPECT_FALSE(r.existed);
    EXPECT_EQ(r.needed, 8u);
    EXPECT_EQ(r.room, 0u);
    EXPECT_EQ(r.error, table::Error::FileTooBig);
    EXPECT_EQ(Serialized(t), held) << "the table as before the line";
    EXPECT_EQ(Add(s, Ch(0), Ch(4003)).kind, Kind::Full) << "the session has ended";
    const table::Session::Outcome o = s.Finish();
    EXPECT_FALSE(o.ok());
    EXPECT_EQ(o.result.kind, Kind::Full);
    EXPECT_EQ(o.at, 3u);
    // What it holds, under the text's header as lexvan writes it.
    EXPECT_EQ(Serialized(t), qltest::TableHeader(0, 13) + held.substr(16));
    ExpectSound(t);
}

TEST(SessionFull, ARecordNoBlockHoldsIsRefusedWithItsSizeAndTheRoom) {
    Rec huge = Sized(0, 61300);
    huge.key = K;
    const std::string file = TableBytes(0, 0, {huge});
    // The line's entries are new, or one of them is the record's own.
    for (const std::string& line : {Chars(3000, 126), Ch(0) + Chars(3000, 125)}) {
        table::Table t = Loaded(file);
        table::Session s = t.Merge(TableType::Characters, 0);
        const table::AddResult r = Add(s, K, line);
        EXPECT_EQ(r.kind, Kind::Full);
        EXPECT_TRUE(r.existed);
        EXPECT_EQ(r.needed, 4u + 252 + 61296);
        // The room of the last block, the empty one after the record's.
        EXPECT_EQ(t.block_use(), (std::array<uint32_t, 3>{61300, 0, 0}));
        EXPECT_EQ(r.room, table::STORE_BLOCK_SIZE - 1);
        EXPECT_EQ(Serialized(t), file);
    }
}

// One key's lines of 126 new characters each: the 244th would take its
// record past what a block holds.
void AddLongKey(table::Session& s, int lines) {
    for (int i = 0; i < lines; ++i) {
        const table::AddResult r = Add(s, K, WideChars(126 * i, 126));
        if (i < 243) {
            ASSERT_TRUE(r.ok()) << i;
        }
    }
}

TEST(SessionFull, ARecordLargerThanABlockEndsEitherPlacement) {
    table::Table lines = Empty(TableType::Characters);
    table::Session s = lines.Merge(TableType::Characters, 0);
    AddLongKey(s, 243);
    const table::AddResult r = Add(s, K, WideChars(126 * 243, 126));
    EXPECT_EQ(r.kind, Kind::Full);
    EXPECT_EQ(r.needed, 4u + 252 + 243 * 252);
    EXPECT_EQ(r.room, table::STORE_BLOCK_SIZE - 1 - (4 + 243 * 252));
    EXPECT_EQ(s.Finish().at, 244u);

    table::Table made = Empty(TableType::Characters);
    table::Session n = made.Merge(TableType::Characters, 0, Placement::NewTable);
    AddLongKey(n, 250);
    const table::Session::Outcome o = n.Finish();
    EXPECT_FALSE(o.ok());
    EXPECT_EQ(o.result.kind, Kind::Full);
    ExpectSound(made);
}

TEST(SessionPlacement, ANewTableThatTheLinesOverflowIsPlacedAsAMergeWouldPlaceIt) {
    // 3000 keys of one line each, 60-byte records: the lines' own placement
    // holds 990 a block (the 2971st finds the table full); repacked up to
    // the spill limit three blocks hold 1019 each.
    table::Table lines = Empty(TableType::Characters, 13);
    table::Table made = Empty(TableType::Characters, 13);
    table::Session a = lines.Merge(TableType::Characters, 13);
    table::Session b = made.Merge(TableType::Characters, 13, Placement::NewTable);
    qltest::MergeModel model(false);
    for (int i = 0; i < 3000; ++i) {
        const std::string key = Ch(i), data = Chars(i % 100, 28);
        const table::AddResult ra = Add(a, key, data);
        ASSERT_EQ(ra.kind, i < 2970 ? Kind::Stored : Kind::Full) << i;
        // The Add at the overflow says so; the new table's session goes on.
        ASSERT_EQ(Add(b, key, data).kind, i == 2970 ? Kind::Full : Kind::Stored) << i;
        model.Add(key, data);
    }
    // After the overflow the lines still merge into their keys' records
    // (characters whose second byte is a zero or a line break included).
    const std::string late = Wide(0x100) + Wide(0x10D) + Ch(0);
    const table::AddResult r = Add(b, Ch(0), late);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.existed);
    EXPECT_FALSE(Add(b, Ch(4000), X).existed);
    model.Add(Ch(4000), X);
    model.Add(Ch(0), late);
    EXPECT_EQ(Add(b, Ch(1), "\x41\x42").reason, Reason::Malformed);

    EXPECT_EQ(a.Finish().at, 2971u);
    const table::Session::Outcome o = b.Finish();
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o.overflow_at, 2971u);
    std::vector<Rec> expected;
    for (const qltest::ModelRecord& r : model.records()) expected.push_back({r.key, r.data});
    EXPECT_EQ(RecordsOf(made.records()), expected);
    EXPECT_EQ(made.block_use(), (std::array<uint32_t, 3>{1019 * 60 + 4, 1019 * 60, 962 * 60 + 6}));
    EXPECT_EQ(made.code_set(), 13);
    ExpectSound(made);
}

// Keys whose lines lie apart, before and after the overflow, some lines
// only repeating what the record has, characters repeated within a line:
// the second placement gives each key the record its lines merge into, in
// the order of the keys' first lines, placed as the table file loads.
TEST(SessionPlacement, ASecondPlacementMergesEachKeysLinesWhereverTheyLie) {
    for (const bool phrases : {false, true}) {
        const TableType type = phrases ? TableType::Phrases : TableType::Characters;
        // 14 entries of 2 bytes, or 7 phrases of 4 bytes, from entry n on.
        auto entries = [phrases](int n) {
            std::string data;
            for (int i = 0; i < (phrases ? 7 : 14); ++i)
                data += phrases ? Ph(Ch(n + 2 * i) + Ch(n + 2 * i + 1)) : Ch(n + i);
            return data;
        };
        // Every key gets two lines of 28 bytes, 100 keys apart (records of
        // 60 bytes: the lines' placement overflows near the 2970th key);
        // every seventh key a third that repeats its first line's start.
        // Each line as given, and as the parser gives it.
        struct Line {
            std::string key, data, parsed;
        };
        std::vector<Line> lines;
        auto second = [&](int k) {
            lines.push_back({Ch(k), entries(k % 100 + 30), entries(k % 100 + 30)});
            if (k % 7 == 0) lines.push_back({Ch(k), entries(k % 100).substr(0, 8), entries(k % 100).substr(0, 8)});
        };
        for (int k = 0; k < 3000; ++k) {
            const std::string first = entries(k % 100);
            // A characters line with characters repeated within it.
            lines.push_back({Ch(k), phrases ? first : first + first.substr(4, 6), first});
            if (k >= 100) second(k - 100);
        }
        for (int k = 2900; k < 3000; ++k) second(k);

        table::Table made = Empty(type, 13);
        table::Session s = made.Merge(type, 13, Placement::NewTable);
        qltest::MergeModel model(phrases);
        std::size_t full_at = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            const bool existed = model.Find(line.key) != nullptr;
            const table::AddResult r = Add(s, line.key, line.data);
            model.Add(line.key, line.parsed);
            if (r.kind == Kind::Full && full_at == 0) {
                full_at = i + 1;
                continue;
            }
            ASSERT_EQ(r.kind, Kind::Stored) << phrases << " " << i;
            EXPECT_EQ(r.existed, existed) << phrases << " " << i;
        }
        ASSERT_GT(full_at, 0u) << "the lines' own placement overflows";
        const table::Session::Outcome o = s.Finish();
        ASSERT_TRUE(o.ok()) << phrases;
        EXPECT_EQ(o.overflow_at, full_at);
        std::vector<Rec> expected;
        for (const qltest::ModelRecord& r : model.records()) expected.push_back({r.key, r.data});
        ASSERT_EQ(expected.size(), 3000u);
        EXPECT_EQ(RecordsOf(made.records()), expected) << phrases;
        EXPECT_EQ(Serialized(made), Serialized(Loaded(TableBytes(phrases ? 1 : 0, 13, expected)))) << phrases;
        EXPECT_EQ(made.code_set(), 13);
        ExpectSound(made);
    }
}

TEST(SessionPlacement, ANewTableThatTheLinesHoldIsPlacedByThem) {
    table::Table lines = Empty(TableType::Phrases);
    table::Table made = Empty(TableType::Phrases);
    table::Session a = lines.Merge(TableType::Phrases, 3);
    table::Session b = made.Merge(TableType::Phrases, 3, Placement::NewTable);
    for (const auto& [key, data] :
         std::vector<std::pair<std::string, std::string>>{{K, Ph(X + Y) + Ph(Z)}, {K2, Ph(W)}, {K, Ph(Z) + Ph(V)}}) {
        ASSERT_TRUE(Add(a, key, data).ok());
        ASSERT_TRUE(Add(b, key, data).ok());
    }
    ASSERT_TRUE(a.Finish().ok());
    const table::Session::Outcome o = b.Finish();
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o.overflow_at, 0u);
    EXPECT_EQ(Serialized(made), Serialized(lines));
    EXPECT_EQ(Serialized(made), TableBytes(1, 3, {{K, Ph(X + Y) + Ph(Z) + Ph(V)}, {K2, Ph(W)}}));
}

TEST(SessionEnd, AfterTheEndEveryAddGivesTheEndAgain) {
    table::Table t = Loaded(TableBytes(0, 0, {{K, X}}));
    table::Session s = t.Merge(TableType::Characters, 0);
    ASSERT_TRUE(Add(s, K, Y).ok());
    ASSERT_TRUE(s.Finish().ok());
    const table::AddResult r = Add(s, K, Z);
    EXPECT_EQ(r.kind, Kind::Failed);
    EXPECT_EQ(r.error, table::Error::None);
    EXPECT_TRUE(s.Finish().ok()) << "Finish again gives its outcome";
    EXPECT_EQ(RecordsOf(t.records()), (std::vector<Rec>{{K, Y + X}}));
}

TEST(SessionEnd, ATextOfAnotherTypeChangesNothing) {
    const std::string file = TableBytes(0, 7, {{K, X}});
    table::Table t = Loaded(file);
    table::Session s = t.Merge(TableType::Phrases, 13);
    table::AddResult r = Add(s, K, Ph(Y));
    EXPECT_EQ(r.kind, Kind::Failed);
    EXPECT_EQ(r.error, table::Error::TypeMismatch);
    r = s.AddEntries(Code(K2), std::vector<std::vector<uint16_t>>{{C(1)}});
    EXPECT_EQ(r.error, table::Error::TypeMismatch);
    const table::Session::Outcome o = s.Finish();
    EXPECT_EQ(o.result.error, table::Error::TypeMismatch);
    EXPECT_EQ(o.at, 1u);
    EXPECT_EQ(t.type(), TableType::Characters);
    EXPECT_EQ(t.code_set(), 7);
    EXPECT_EQ(Serialized(t), file);
    // Without a line the text's type is refused at the end.
    for (const TableType other : {TableType::Phrases, TableType::Array}) {
        table::Session none = t.Merge(other, 13);
        EXPECT_EQ(none.Finish().result.error, table::Error::TypeMismatch);
        EXPECT_EQ(Serialized(t), file);
    }
}

TEST(SessionEnd, TheHeaderTakesTheTextsCodeSetAsWritten) {
    std::string file = TableBytes(0, 7, {{K, X}});
    file[12] = '\x33'; // a reserved byte
    table::Table t = Loaded(file);
    EXPECT_EQ(t.header().reserved[6], 0x33);
    table::Session s = t.Merge(TableType::Characters, 13);
    ASSERT_TRUE(s.Finish().ok());
    EXPECT_EQ(Serialized(t), TableBytes(0, 13, {{K, X}}));
}

TEST(SessionLines, LinesThatAreNoRecordDataAreDroppedWithTheirReason) {
    struct Case {
        const char* name;
        TableType type;
        std::string data;
        Reason reason; // None: stored
    };
    const Case cases[] = {
        {"empty", TableType::Characters, "", Reason::NoEntries},
        {"odd length", TableType::Characters, X + "\xA4", Reason::Malformed},
        {"a byte without bit 7", TableType::Characters, X + "\x41\x42", Reason::Malformed},
        {"126 characters", TableType::Characters, Chars(0, 126), Reason::None},
        {"127 characters", TableType::Characters, Chars(0, 127), Reason::TooLong},
        {"a phrase unmarked at its start", TableType::Phrases, X + Y, Reason::Malformed},
        {"phrases", TableType::Phrases, Ph(X + Y) + Ph(Z), Reason::None},
        {"phrases of 127 characters", TableType::Phrases, Ph(Chars(0, 127)), Reason::TooLong},
    };
    for (const Case& c : cases) {
        table::Table t = Empty(c.type);
        table::Session s = t.Merge(c.type, 0);
        const table::AddResult r = Add(s, K, c.data);
        EXPECT_EQ(r.kind, c.reason == Reason::None ? Kind::Stored : Kind::Dropped) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
        EXPECT_TRUE(Add(s, K2, c.type == TableType::Phrases ? Ph(W) : W).ok()) << c.name << ": the session goes on";
        EXPECT_EQ(t.record_count(), c.reason == Reason::None ? 2u : 1u) << c.name;
    }
    // An array table takes no lines.
    table::Table array = Loaded(TableBytes(2, 0, {{K, std::string("\x01\x02\x03", 3)}}));
    table::Session a = array.Merge(TableType::Array, 0);
    EXPECT_EQ(Add(a, K, X).reason, Reason::Malformed);
    EXPECT_EQ(Add(a, K2, X).reason, Reason::Malformed);
    ASSERT_TRUE(a.Finish().ok());
    EXPECT_EQ(Serialized(array), TableBytes(2, 0, {{K, std::string("\x01\x02\x03", 3)}}));
    // A key whose record head would be the terminator.
    table::Table t = Empty(TableType::Characters);
    table::Session s = t.Merge(TableType::Characters, 0);
    for (const uint16_t key : {0x8000, 0x0000}) {
        EXPECT_EQ(s.Add(key, Bytes(X)).reason, Reason::Malformed);
    }
    EXPECT_TRUE(s.Add(0x8001, Bytes(X)).ok());
    EXPECT_EQ(Serialized(t), TableBytes(0, 0, {{std::string("\x80\x01", 2), X}}));
}

TEST(SessionLines, AddEntriesEncodesCharactersAndMarksPhrases) {
    using Lists = std::vector<std::vector<uint16_t>>;
    table::Table chars = Empty(TableType::Characters);
    table::Session s = chars.Merge(TableType::Characters, 0);
    // Each character an entry, repeats within the line dropped; the key's bit 15 either way.
    ASSERT_TRUE(s.AddEntries(C(900), Lists{{C(1)}, {C(2), C(1)}, {C(3)}}).ok());
    ASSERT_TRUE(s.AddEntries(C(901) & 0x7FFF, Lists{{C(4)}}).ok());
    EXPECT_EQ(RecordsOf(chars.records()), (std::vector<Rec>{{K, X + Y + Z}, {K2, W}}));
    EXPECT_EQ(s.AddEntries(C(902), Lists{}).reason, Reason::NoEntries);
    Lists long_line(127, std::vector<uint16_t>{C(7)});
    EXPECT_EQ(s.AddEntries(C(902), long_line).reason, Reason::TooLong) << "counted before the repeats go";

    table::Table phrases = Empty(TableType::Phrases);
    table::Session p = phrases.Merge(TableType::Phrases, 0);
    ASSERT_TRUE(p.AddEntries(C(900), Lists{{C(1), C(2)}, {C(3)}, {C(1), C(2)}}).ok());
    EXPECT_EQ(RecordsOf(phrases.records()), (std::vector<Rec>{{K, Ph(X + Y) + Ph(Z) + Ph(X + Y)}}));
    ASSERT_TRUE(p.AddEntries(C(900), Lists{{C(3)}, {C(4), C(5)}}).ok());
    EXPECT_EQ(RecordsOf(phrases.records()), (std::vector<Rec>{{K, Ph(X + Y) + Ph(Z) + Ph(X + Y) + Ph(W + V)}}));
}

// Random lines into a table of many keys against the model; the table
// stays sound, and once its blocks spill each key's record is still what
// the model holds.
TEST(SessionDifferential, RandomLinesFollowTheModelOfTheDocumentedSteps) {
    for (const bool phrases : {false, true}) {
        const TableType type = phrases ? TableType::Phrases : TableType::Characters;
        std::mt19937 rng(phrases ? 2027 : 24);
        std::vector<Rec> start;
        qltest::MergeModel model(phrases);
        std::vector<qltest::ModelRecord> loaded;
        auto entry = [&](int alphabet) {
            if (!phrases) return Ch(static_cast<int>(rng() % static_cast<unsigned>(alphabet)));
            std::string e = Ch(static_cast<int>(rng() % 60));
            if (rng() % 2 != 0) e += Ch(100 + static_cast<int>(rng() % 4));
            return Ph(e);
        };
        for (int k = 0; k < 60; ++k) {
            std::string data;
            for (int i = 0; i < 30; ++i) data += entry(500);
            start.push_back({Ch(2000 + k), data});
            loaded.push_back({Ch(2000 + k), data, 0});
        }
        model.Load(loaded);
        table::Table t = Loaded(TableBytes(phrases ? 1 : 0, 0, start));
        table::Session s = t.Merge(type, 0);
        bool spilled = false; // a block gave records away
        std::array<uint32_t, 3> use = t.block_use();
        for (int n = 0; n < 3000; ++n) {
            const std::string key = Ch(2000 + static_cast<int>(rng() % 120));
            std::string data;
            const int count = 1 + static_cast<int>(rng() % 40);
            for (int i = 0; i < count && data.size() + 4 <= table::MAX_LINE_DATA; ++i) data += entry(500);
            if (!phrases) {
                // The record data of the line as the parser gives it: each character once.
                std::string once;
                std::set<std::string> seen;
                for (std::size_t i = 0; i < data.size(); i += 2) {
                    if (seen.insert(data.substr(i, 2)).second) once += data.substr(i, 2);
                }
                data = once;
            }
            const bool existed = model.Find(key) != nullptr;
            const table::AddResult r = Add(s, key, data);
            ASSERT_TRUE(r.ok()) << "line " << n;
            ASSERT_EQ(r.existed, existed) << "line " << n;
            model.Add(key, data);
            ASSERT_EQ(RecordsOf(t.Find(Code(key))).front().data, model.Find(key)->data) << "line " << n;
            for (std::size_t b = 0; b < use.size(); ++b) spilled = spilled || t.block_use()[b] < use[b];
            use = t.block_use();
            if (n % 500 == 0) ExpectSound(t);
        }
        ASSERT_TRUE(s.Finish().ok());
        ExpectSound(t);
        EXPECT_EQ(t.record_count(), model.records().size());
        for (const qltest::ModelRecord& m : model.records()) {
            EXPECT_EQ(RecordsOf(t.Find(Code(m.key))), (std::vector<Rec>{{m.key, m.data}}));
        }
        EXPECT_TRUE(spilled) << "the run spilled a block";
    }
}

// An engine started anew, after a run that filled its three blocks (spills,
// merges through the repeat index, the store full), stores lines as an
// engine just made does: the same results, lines and bytes.
TEST(EngineRestart, AnEngineStartedAnewStoresAsANewOne) {
    for (const bool phrases : {false, true}) {
        const table::TableType type = phrases ? TableType::Phrases : TableType::Characters;
        std::mt19937 rng(phrases ? 11 : 12);
        // A line as the engine takes it: key, entries (distinct characters,
        // or phrases), CR LF and a zero byte.
        auto line = [&](int keys) {
            std::vector<uint8_t> l(table::LINE_BUFFER_SIZE, 0);
            const std::string key = Ch(static_cast<int>(rng() % static_cast<unsigned>(keys)));
            std::string data;
            const int count = 1 + static_cast<int>(rng() % 30);
            const int from = static_cast<int>(rng() % 400);
            for (int i = 0; i < count; ++i) data += phrases ? Ph(Ch(from + 3 * i) + Ch(from + 1)) : Ch(from + 2 * i);
            l[0] = static_cast<uint8_t>(key[0]);
            l[1] = static_cast<uint8_t>(key[1]);
            std::copy(data.begin(), data.end(), l.begin() + 2);
            l[2 + data.size()] = '\r';
            l[3 + data.size()] = '\n';
            return std::make_pair(l, static_cast<uint16_t>(data.size()));
        };
        table::Engine used;
        ASSERT_EQ(used.StartNewTable(), table::Error::None);
        table::Error e = table::Error::None;
        for (int n = 0; n < 20000 && e == table::Error::None; ++n) {
            auto [l, length] = line(n < 3000 ? 200 : 5000);
            e = used.StoreLine(type, l.data(), length);
        }
        ASSERT_EQ(e, table::Error::FileTooBig) << "the first run fills the store";
        ASSERT_TRUE(used.store.full);
        ASSERT_EQ(used.RestartNewTable(), table::Error::None);
        table::Engine fresh;
        ASSERT_EQ(fresh.StartNewTable(), table::Error::None);
        for (int n = 0; n < 3000; ++n) {
            auto [a, length_a] = line(n % 2 == 0 ? 40 : 900);
            std::vector<uint8_t> b = a;
            uint16_t length_b = length_a;
            const table::Error ea = used.StoreLine(type, a.data(), length_a);
            const table::Error eb = fresh.StoreLine(type, b.data(), length_b);
            ASSERT_EQ(ea, eb) << phrases << " " << n;
            ASSERT_EQ(length_a, length_b) << phrases << " " << n;
            ASSERT_EQ(a, b) << phrases << " " << n;
            if (ea != table::Error::None) break;
        }
        ASSERT_EQ(used.key_index.entries.size(), fresh.key_index.entries.size());
        for (std::size_t i = 0; i < used.key_index.entries.size(); ++i) {
            EXPECT_EQ(used.key_index.entries[i].count, fresh.key_index.entries[i].count);
        }
        EXPECT_EQ(used.store.block_used, fresh.store.block_used);
        std::string bytes_used, bytes_fresh;
        used.FlushStore(
            [&](const uint8_t* d, std::size_t n) { bytes_used.append(reinterpret_cast<const char*>(d), n); });
        fresh.FlushStore(
            [&](const uint8_t* d, std::size_t n) { bytes_fresh.append(reinterpret_cast<const char*>(d), n); });
        EXPECT_EQ(bytes_used, bytes_fresh) << phrases;
    }
}

} // namespace
} // namespace tabletest
