// SPDX-License-Identifier: Apache-2.0
// The merge's repeat search: the engine's own against the documented steps
// (tests/support/merge_reference.h), on the same table and lines, in memory.
// The input picks the table type, a table to start from and the lines, from
// a few keys and characters, so that keys take many lines and entries
// repeat. After every line both stores must have the same block sizes and
// the line the same entries; at the end both tables must be the same file.
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "table/engine.h"
#include "tests/support/merge_reference.h"

namespace qlfuzz {

namespace {

struct Input {
    const uint8_t* p;
    const uint8_t* end;
    bool empty() const { return p >= end; }
    uint8_t next() { return p < end ? *p++ : 0; }
};

// A phrase or character of the small alphabet, as Big5 (the internal code).
std::string Character(uint8_t b, int alphabet) {
    return Big5Char(b % alphabet);
}

std::string Key(uint8_t b, int keys) {
    return Big5Char(200 + b % keys);
}

std::vector<uint8_t> Flushed(table::Engine& e) {
    std::vector<uint8_t> out;
    e.FlushStore([&](const uint8_t* d, std::size_t n) { out.insert(out.end(), d, d + n); });
    return out;
}

// The block sizes after every line (the bytes are compared at the end).
void SameStores(const table::Engine& a, const table::Engine& b, const std::string& when) {
    Check(a.store.last_block == b.store.last_block && a.store.full == b.store.full, "stores differ " + when);
    for (int k = 0; k <= a.store.last_block && k < table::MAX_STORE_BLOCKS; ++k) {
        const auto i = static_cast<std::size_t>(k);
        Check(a.store.block_used[i] == b.store.block_used[i], "block sizes differ " + when);
    }
}

} // namespace

int FuzzRepeats(const uint8_t* data, std::size_t size) {
    Input in{data, data + size};
    const uint8_t mode = in.next();
    const int type = mode & 1;
    const int keys = 1 + (mode >> 1 & 7) * 4; // 1 to 29 keys
    const int alphabet = 2 + (mode >> 4) * 6; // 2 to 92 characters
    const int table_records = in.next() % 64; // records of the table merged into

    table::Engine fast;
    table::Engine literal;
    literal.repeat_search = &qltest::LiteralRepeats;
    const auto table_type = static_cast<table::TableType>(type);

    // The table: records of the same keys and characters.
    std::string file = qltest::TableHeader(type, 0);
    for (int r = 0; r < table_records && !in.empty(); ++r) {
        const std::string key = Key(in.next(), keys);
        std::string record;
        const int n = 1 + in.next() % 24;
        for (int k = 0; k < n; ++k) {
            if (type == 0) {
                record += Character(in.next(), alphabet);
            } else {
                std::string phrase;
                const int chars = 1 + in.next() % 4;
                for (int c = 0; c < chars; ++c) phrase += Character(in.next(), alphabet);
                record += qltest::StoredPhrase(phrase);
            }
        }
        AddRecord(file, key, record);
    }
    file += std::string(2, '\0');
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    const table::Error loaded = fast.LoadTable(bytes, table_type);
    Check(literal.LoadTable(bytes, table_type) == loaded, "the loads differ");
    if (loaded != table::Error::None) return 0;

    // The lines: a key, then characters written together or phrases.
    for (int number = 0; !in.empty(); ++number) {
        const std::string key = Key(in.next(), keys);
        std::string text;
        const int n = 1 + in.next() % 40;
        for (int k = 0; k < n && text.size() < 240; ++k) {
            if (type == 0) {
                text += Character(in.next(), alphabet);
            } else {
                if (!text.empty()) text += ' ';
                const int chars = 1 + in.next() % 4;
                for (int c = 0; c < chars; ++c) text += Character(in.next(), alphabet);
            }
        }
        text += "\r\n";
        text.push_back('\0');
        // The line each engine stores (and leaves with the entries that went in).
        std::array<uint8_t, table::LINE_BUFFER_SIZE> line{static_cast<uint8_t>(key[0]), static_cast<uint8_t>(key[1])};
        const auto* t = reinterpret_cast<const uint8_t*>(text.data());
        uint16_t length =
            type == 0 ? table::ParseCharacterList(t, line.data() + 2) : table::ParsePhraseList(t, line.data() + 2);
        if (length == 0) continue;
        std::array<uint8_t, table::LINE_BUFFER_SIZE> line_literal = line;
        uint16_t length_literal = length;
        const table::Error stored = fast.StoreLine(table_type, line.data(), length);
        const table::Error stored_literal = literal.StoreLine(table_type, line_literal.data(), length_literal);
        const std::string when = "after line " + std::to_string(number);
        Check(stored == stored_literal, "the results differ " + when);
        Check(length == length_literal && std::memcmp(line.data(), line_literal.data(), 2u + length + 3u) == 0,
              "the lines differ " + when);
        if (stored != table::Error::None) break;
        SameStores(fast, literal, when);
    }
    Check(fast.key_index.entries.size() == literal.key_index.entries.size(), "the key indexes differ");
    for (std::size_t i = 0; i < fast.key_index.entries.size(); ++i) {
        Check(fast.key_index.entries[i].count == literal.key_index.entries[i].count, "the added counts differ");
    }
    Check(Flushed(fast) == Flushed(literal), "the tables differ");
    return 0;
}

} // namespace qlfuzz
