// SPDX-License-Identifier: Apache-2.0
// table::TableView, which reads the records where they lie, finds what
// table::Table::Load finds: the same error, or the same records in the same
// order.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "table/table.h"
#include "tests/qltab/qltab_fixture.h"

namespace {

using qltest::Big5Char;

// Builds a large well-formed table by hand: 4000 records of 64 bytes each (2 of key, 2 of length,
// 60 of characters), 256,000 bytes of records in all.
std::string FourBlocks() {
    std::string t = qltest::TableBytes(0, 0, {}, false);
    for (int i = 0; i < 4 * 1000; ++i) {
        // The index stays below 4000, so the modulo never wraps and no index is used twice.
        const std::string key = Big5Char(i % 5000);
        // A stored key has bit 7 of its first byte clear: A4 becomes 24.
        t += static_cast<char>(key[0] & 0x7F);
        t += key[1];
        // The length counts bytes, low byte first: 30 characters of two bytes give 60, then a zero
        // high byte.
        t += static_cast<char>(60);
        t += '\0';
        for (int c = 0; c < 30; ++c) t += Big5Char(c);
    }
    return t + std::string(2, '\0');
}

// No row says whether it should load; the two readers are only held to each other.
TEST(QltabScan, AgreesWithLoadTable) {
    const std::string good =
        qltest::TableBytes(0, 0, {{Big5Char(0), Big5Char(1) + Big5Char(2)}, {Big5Char(3), Big5Char(4)}});
    struct Row {
        const char* name;
        // Compared only when the table loads, so it has no effect on a refused row.
        int type;
        std::string bytes;
    };
    // CutRecord: the last record takes 6 bytes and the terminator 2, so dropping 5 leaves 3 bytes,
    // a cut inside the length field.
    const Row rows[] = {
        {"Good", 0, good},
        {"NoTerminator", 0, good.substr(0, good.size() - 2)},
        {"OneByteOfTerminator", 0, good.substr(0, good.size() - 1)},
        {"CutRecord", 0, good.substr(0, good.size() - 5)},
        {"KeyWithBit7", 0, good.substr(0, 16) + "\xA4\x40\x02\x00\xA4\x41" + std::string(2, '\0')},
        {"OddCharacters", 0, good.substr(0, 16) + "\x24\x40\x03\x00\xA4\x41\x41" + std::string(2, '\0')},
        {"PhraseNotStarted", 1,
         qltest::TableBytes(1, 0, {}, false) + "\x24\x40\x02\x00\xA4\x41" + std::string(2, '\0')},
        {"Maximal", 0, qttest::MaximalTable(0)},
        {"MaximalPhrases", 1, qttest::MaximalTable(1)},
        {"FourBlocks", 0, FourBlocks()},
        {"HeaderOnly", 0, good.substr(0, 16)},
    };
    for (const Row& row : rows) {
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size());
        const table::Result<table::Table> loaded = table::Table::Load(bytes);
        const table::Result<table::TableView> scanned = table::TableView::Open(bytes);
        // Fatal, because below both results are asked for an error or both for a value.
        ASSERT_EQ(scanned.ok(), loaded.ok()) << row.name;
        if (!loaded.ok()) {
            EXPECT_EQ(scanned.error().code, loaded.error().code) << row.name;
            EXPECT_EQ(scanned.error().offset, loaded.error().offset) << row.name;
            continue;
        }
        EXPECT_EQ(static_cast<int>(loaded.value().type()), row.type) << row.name;
        EXPECT_EQ(static_cast<int>(scanned.value().type()), row.type) << row.name;
        // Copied in reading order, so a record out of place fails as a changed one does.
        std::vector<std::string> a;
        for (const table::Record r : loaded.value().records()) {
            a.emplace_back(reinterpret_cast<const char*>(r.bytes().data()), r.size());
        }
        std::vector<std::string> b;
        for (const table::Record r : scanned.value().records()) {
            b.emplace_back(reinterpret_cast<const char*>(r.bytes().data()), r.size());
        }
        EXPECT_EQ(a, b) << row.name;
    }
}

} // namespace
