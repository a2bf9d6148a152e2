// SPDX-License-Identifier: Apache-2.0
// What the library's tests share: table files built from records
// (tests/support/table_builder.h), characters as the library takes them, and
// a table's records read back through the public header.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "table/table.h"
#include "tests/support/table_builder.h"

namespace qltest {
// A record as its key and data in hexadecimal.
inline void PrintTo(const TableRecord& r, std::ostream* os) {
    static const char digits[] = "0123456789ABCDEF";
    auto hex = [&](const std::string& s) {
        for (const char c : s) *os << digits[static_cast<uint8_t>(c) >> 4] << digits[c & 0xF];
    };
    *os << '{';
    hex(r.key);
    *os << ": ";
    hex(r.data);
    *os << '}';
}
} // namespace qltest

namespace tabletest {

using qltest::TableBytes;
using Rec = qltest::TableRecord;

// The n-th Big5 character as text bytes, and as the library's 16-bit code.
inline std::string Ch(int n) {
    return qltest::Big5Char(n);
}
inline std::string Chars(int first, int count) {
    return qltest::Big5Chars(first, count);
}
inline std::string Ph(const std::string& big5) {
    return qltest::StoredPhrase(big5);
}
// The i-th of 32768 characters of the internal code (any trail byte).
inline std::string Wide(int i) {
    return {static_cast<char>(0x80 + i / 256), static_cast<char>(i % 256)};
}
inline std::string WideChars(int first, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += Wide(first + i);
    return s;
}
inline uint16_t Code(const std::string& two) {
    return static_cast<uint16_t>(static_cast<uint8_t>(two[0]) << 8 | static_cast<uint8_t>(two[1]));
}
inline uint16_t C(int n) {
    return Code(Ch(n));
}

inline std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
inline std::string Text(std::span<const uint8_t> b) {
    return {b.begin(), b.end()};
}

// A characters record of exactly `size` bytes, head included (even, at least
// 6), keyed by the n-th character.
inline Rec Sized(int n, uint32_t size) {
    Rec r{Ch(n), {}};
    for (uint32_t i = 0; i < (size - 4) / 2; ++i) r.data += Ch(static_cast<int>(i % 2000));
    return r;
}
// Records of the given sizes, keyed by distinct characters from first on.
inline std::vector<Rec> SizedRecords(const std::vector<uint32_t>& sizes, int first = 0) {
    std::vector<Rec> out;
    for (std::size_t i = 0; i < sizes.size(); ++i) out.push_back(Sized(first + static_cast<int>(i), sizes[i]));
    return out;
}
// A block's worth of records ending exactly at the fill limit: 59 x 1000 + 392.
inline std::vector<uint32_t> ExactBlock() {
    std::vector<uint32_t> s(59, 1000);
    s.push_back(392);
    return s;
}

// A record as a TableRecord (key as in the text).
inline Rec AsRec(const table::Record& r) {
    const uint16_t k = r.key();
    return Rec{std::string{static_cast<char>(k >> 8), static_cast<char>(k & 0xFF)}, Text(r.data())};
}
inline std::vector<Rec> RecordsOf(const table::Records& records) {
    std::vector<Rec> out;
    for (const table::Record r : records) out.push_back(AsRec(r));
    return out;
}

inline table::Table Loaded(const std::string& file) {
    table::Result<table::Table> t = table::Table::Load(Bytes(file));
    EXPECT_TRUE(t.ok()) << table::ErrorName(t.error().code) << " at " << t.error().offset;
    if (!t.ok()) return std::move(table::Table::New({}).value());
    return std::move(t).value();
}
inline table::Table Empty(table::TableType type, uint8_t code_set = 0) {
    table::Header h;
    h.type = type;
    h.code_set = code_set;
    return std::move(table::Table::New(h).value());
}
inline std::string Serialized(const table::Table& t) {
    auto bytes = t.Serialize();
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? Text(bytes.value()) : std::string();
}

// A line's record data given to the session (key as in the text).
inline table::AddResult Add(table::Session& s, const std::string& key, const std::string& data) {
    return s.Add(Code(key), Bytes(data));
}

// The table holds the records of the file it serialises to, each key's
// records found by Find in table order.
inline void ExpectSound(const table::Table& t) {
    const std::string file = Serialized(t);
    table::Result<table::TableView> view = table::TableView::Open(Bytes(file));
    ASSERT_TRUE(view.ok()) << table::ErrorName(view.error().code);
    const std::vector<Rec> all = RecordsOf(t.records());
    EXPECT_EQ(RecordsOf(view.value().records()), all);
    EXPECT_EQ(t.record_count(), all.size());
    for (uint32_t b : t.block_use()) EXPECT_LT(b, table::STORE_BLOCK_SIZE);
    std::map<std::string, std::vector<Rec>> by_key;
    for (const Rec& r : all) by_key[r.key].push_back(r);
    for (const auto& [key, same] : by_key) {
        ASSERT_EQ(RecordsOf(t.Find(Code(key))), same) << "key " << Code(key);
        // The key with bit 15 clear finds them too.
        EXPECT_EQ(RecordsOf(t.Find(Code(key) & 0x7FFF)).size(), same.size());
    }
}

} // namespace tabletest
