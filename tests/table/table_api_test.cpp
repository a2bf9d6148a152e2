// SPDX-License-Identifier: Apache-2.0
// The table library through its public header: loading, reading, writing
// and sessions of lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/table.h"
#include "tests/support/run.h"
#include "tests/support/table_builder.h"

namespace {

// The span points into the string and copies nothing, so the string must outlive the span and
// whatever still reads through it. The tests here keep their input in named variables; a temporary
// string would be gone at the end of the statement.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The iterator pair carries the length, so zero bytes inside a table do not end the string early.
std::string Text(const std::vector<uint8_t>& v) {
    return {v.begin(), v.end()};
}

TEST(TableApi, SamplesLoadAndSerializeToTheirBytes) {
    for (const char* name : {"assoc_chars.tab", "assoc_phrases.tab"}) {
        const std::string file = qltest::ReadFile(std::string(QL_SOURCE_DIR) + "/samples/" + name);
        table::Result<table::Table> t = table::Table::Load(Bytes(file));
        ASSERT_TRUE(t.ok()) << name << ": " << table::ErrorName(t.error().code);
        auto bytes = t.value().Serialize();
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(Text(bytes.value()), file) << name;
        EXPECT_EQ(t.value().file_size(), file.size());
        // Serialize leaves the table as it was.
        EXPECT_EQ(Text(t.value().Serialize().value()), file);
        // The same bytes into a string, whatever it held before.
        std::string into = "left over";
        ASSERT_EQ(t.value().SerializeInto(into), table::Error::None);
        EXPECT_EQ(into, file) << name;

        table::Result<table::TableView> v = table::TableView::Open(Bytes(file));
        ASSERT_TRUE(v.ok());
        // Records are copied out as strings so that the comparison is by content and order,
        // whatever storage the table and the view read from.
        std::vector<std::string> a, b;
        for (const table::Record r : t.value().records()) a.emplace_back(r.bytes().begin(), r.bytes().end());
        for (const table::Record r : v.value().records()) b.emplace_back(r.bytes().begin(), r.bytes().end());
        EXPECT_EQ(a, b);
        EXPECT_EQ(a.size(), t.value().record_count());
        // Every key's records found, by the table's index and by the view's walk.
        for (const table::Record r : t.value().records()) {
            std::size_t by_index = 0, by_walk = 0;
            for (const table::Record f : t.value().Find(r.key())) by_index += f.key() == r.key();
            for (const table::Record f : v.value().Find(r.key())) by_walk += f.key() == r.key();
            // The reference count comes from a full walk that does not use Find. For a key with
            // two records it is 2, and a lookup that stopped at the first match would give 1 and
            // fail.
            std::size_t all = 0;
            for (const table::Record s : t.value().records()) all += s.key() == r.key();
            EXPECT_EQ(by_index, all);
            EXPECT_EQ(by_walk, all);
        }
    }
}

TEST(TableApi, LoadErrorsNameTheCodeAndTheByte) {
    // This file is 26 bytes: a header of 16, a record of 8 (key, length, two characters) and a
    // terminator of 2. Cutting 3 bytes, as a case below does, takes the terminator and the last
    // data byte; the error still names 16, where the record starts.
    const std::string good = qltest::TableBytes(0, 0, {{qltest::Big5Char(0), qltest::Big5Chars(1, 2)}});
    struct Case {
        std::string bytes;
        table::Error code;
        std::size_t offset;
    } cases[] = {
        {"QL", table::Error::NotATable, 0},
        {std::string("QL\x10\x00\x00", 5), table::Error::HeaderCutShort, 5},
        {qltest::TableHeader(3, 0), table::Error::UnknownType, 4},
        {good.substr(0, good.size() - 3), table::Error::TableFormat, 16},
        {qltest::TableHeader(0, 0) + std::string("\x81\x40\x00\x00", 4), table::Error::TableFormat, 16},
    };
    for (const Case& c : cases) {
        auto t = table::Table::Load(Bytes(c.bytes));
        ASSERT_FALSE(t.ok());
        EXPECT_EQ(t.error().code, c.code) << table::ErrorName(t.error().code);
        EXPECT_EQ(t.error().offset, c.offset);
        // Opening a view must refuse these inputs with the same code and offset as loading a
        // table.
        auto v = table::TableView::Open(Bytes(c.bytes));
        ASSERT_FALSE(v.ok());
        EXPECT_EQ(v.error().code, c.code);
        EXPECT_EQ(v.error().offset, c.offset);
    }
}

TEST(TableApi, SessionRebuildsASampleFromItsRecords) {
    for (const char* name : {"assoc_chars.tab", "assoc_phrases.tab"}) {
        const std::string file = qltest::ReadFile(std::string(QL_SOURCE_DIR) + "/samples/" + name);
        auto loaded = table::Table::Load(Bytes(file));
        ASSERT_TRUE(loaded.ok());
        // The whole header goes into the new table because the final comparison covers its 16
        // bytes as well as the records.
        const table::Header h = loaded.value().header();
        auto made = table::Table::New(h);
        ASSERT_TRUE(made.ok());
        table::Session s = made.value().Merge(h.type, h.code_set, table::Placement::NewTable);
        for (const table::Record r : loaded.value().records()) {
            const table::AddResult a = s.Add(r.key(), r.data());
            ASSERT_TRUE(a.ok()) << static_cast<int>(a.kind);
        }
        // The session has to be finished before the table is serialized; the records are fed in
        // file order so that the bytes can match.
        ASSERT_TRUE(s.Finish().ok());
        EXPECT_EQ(Text(made.value().Serialize().value()), file) << name;
    }
}

TEST(TableApi, MergeSessionPutsNewEntriesFirstAndDropsRepeats) {
    using qltest::Big5Char;
    // A characters table: key 0 -> 1 2 3.
    const std::string file = qltest::TableBytes(0, 0, {{Big5Char(0), qltest::Big5Chars(1, 3)}});
    auto t = table::Table::Load(Bytes(file));
    ASSERT_TRUE(t.ok());
    // Packs the two bytes with the first one high: A4 40 becomes 0xA440. The casts to uint8_t
    // matter where char is signed, since a byte above 0x7F would otherwise widen to a negative
    // number and spoil the other half.
    auto c = [](int n) {
        const std::string b = Big5Char(n);
        return static_cast<uint16_t>(static_cast<uint8_t>(b[0]) << 8 | static_cast<uint8_t>(b[1]));
    };
    table::Session s = t.value().Merge(table::TableType::Characters, 13);
    // Character 3 is already in the table and 4 comes twice. The new line goes in front, the old 3
    // is dropped and 4 is kept once, so 1 2 3 becomes 3 4 1 2.
    const std::vector<std::vector<uint16_t>> line{{c(3)}, {c(4)}, {c(4)}};
    EXPECT_TRUE(s.AddEntries(c(0), line).ok());
    // An empty line is refused with its own reason, and the session can still be finished
    // afterwards.
    EXPECT_EQ(s.AddEntries(c(0), std::vector<std::vector<uint16_t>>{}).reason, table::AddResult::Reason::NoEntries);
    ASSERT_TRUE(s.Finish().ok());
    EXPECT_EQ(t.value().code_set(), 13);
    std::vector<uint16_t> got;
    for (const table::Record r : t.value().Find(c(0))) {
        for (const table::Entry e : r.entries()) got.push_back(e[0]);
    }
    EXPECT_EQ(got, (std::vector<uint16_t>{c(3), c(4), c(1), c(2)}));

    // Merge hands back a session even for the wrong type; the mismatch is reported by the add.
    table::Session wrong = t.value().Merge(table::TableType::Phrases, 0);
    EXPECT_EQ(wrong.AddEntries(c(0), line).error, table::Error::TypeMismatch);
}

TEST(TableApi, NewTablePlacementKeepsCharactersWhoseSecondByteIsZero) {
    // 710 keys, each a line of 10 characters, then a line of 116 that makes
    // every record grow: lexvan's placement overflows, a new table's holds
    // them. Each second line begins with a character whose second byte is
    // zero, which the second placement must keep with the rest of its line.
    table::Header h;
    h.type = table::TableType::Characters;
    h.code_set = 0;
    auto made = table::Table::New(h);
    ASSERT_TRUE(made.ok());
    table::Table& t = made.value();
    // A finished record takes 4 + 126 * 2 = 256 bytes. A block has room for 239 of those, so three
    // blocks hold 717, enough for 710 keys if they are packed well.
    constexpr int KEYS = 710;
    constexpr uint16_t ZERO_SECOND_BYTE = 0xD000;
    table::Session s = t.Merge(h.type, h.code_set, table::Placement::NewTable);
    // The lines of every key, the same for each: their characters in line order.
    std::vector<std::vector<uint16_t>> lines[2];
    std::vector<uint16_t> all;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < (pass == 0 ? 10 : 116); ++i) {
            const bool zero = pass == 1 && i == 0;
            // The first line is 0xC001 to 0xC00A, the second 0xD000 and then 0xD102 to 0xD174. No
            // character repeats, so none is dropped as a duplicate, and 0xD000 is the one with a
            // zero second byte.
            lines[pass].push_back({static_cast<uint16_t>(zero ? ZERO_SECOND_BYTE : 0xC000 + pass * 0x1100 + i + 1)});
            all.push_back(lines[pass].back()[0]);
        }
    }
    // The passes are the outer loop so that every key has its short record before the first one
    // grows. Adding both lines of a key together would not put the same strain on the placement.
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < KEYS; ++k) {
            ASSERT_TRUE(s.AddEntries(static_cast<uint16_t>(0xB000 + k), lines[pass]).kind !=
                        table::AddResult::Kind::Failed);
        }
    }
    const table::Session::Outcome o = s.Finish();
    ASSERT_TRUE(o.ok()) << static_cast<int>(o.result.kind);
    ASSERT_NE(o.overflow_at, 0u); // the second placement made the table
    for (int k = 0; k < KEYS; ++k) {
        // Entries are gathered over all the records Find gives, so the check holds even if a key's
        // line is split between records.
        std::vector<uint16_t> got;
        for (const table::Record r : t.Find(static_cast<uint16_t>(0xB000 + k))) {
            for (const table::Entry e : r.entries()) got.push_back(e[0]);
        }
        ASSERT_EQ(got, all) << "key " << k; // a new table's later line adds behind
    }
}

} // namespace
