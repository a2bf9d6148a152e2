// SPDX-License-Identifier: Apache-2.0
// Shared pieces of qltab's tests: runs of qltab and of lexvan (against a
// temporary resident) in a scratch directory, and tables generated with the
// table library up to the limit of the store.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codesets/codesets.h"
#include "table/format.h"
#include "table/table.h"
#include "table/text_format.h"
#include "tests/support/run.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_resident.h"

namespace qttest {

using qltest::Big5Char;
using qltest::RunResult;

// The bytes of an expected file that must not exist.
inline const std::string ABSENT = "<absent>";

class QltabRun : public ::testing::Test {
protected:
    qltest::TempResident& resident() {
        if (!resident_) resident_ = std::make_unique<qltest::TempResident>();
        return *resident_;
    }
    std::string File(const std::string& name) const { return dir_.file(name); }
    void Put(const std::string& name, const std::string& bytes) const { qltest::WriteFile(File(name), bytes); }
    std::string Get(const std::string& name) const { return qltest::ReadFile(File(name)); }
    bool Has(const std::string& name) const { return qltest::FileExists(File(name)); }

    // Files of a case by name and bytes; ABSENT among the expected: no such file.
    using Files = std::vector<std::pair<std::string, std::string>>;
    // The files put in place (a name ending in "/": a directory).
    void PutFiles(const Files& files) const {
        for (const auto& [name, bytes] : files) {
            if (name.back() == '/')
                std::filesystem::create_directory(File(name));
            else
                Put(name, bytes);
        }
    }
    // Each file holds its bytes, or is absent (bytes "" with empty_unseen:
    // not looked at).
    void ExpectFiles(const Files& expect, bool empty_unseen = false) const {
        for (const auto& [name, bytes] : expect) {
            if (bytes == ABSENT) {
                EXPECT_FALSE(Has(name)) << name;
            } else if (!bytes.empty() || !empty_unseen) {
                EXPECT_TRUE(Has(name) && Get(name) == bytes) << name << ": " << (Has(name) ? Get(name) : ABSENT);
            }
        }
    }
    // No temporary file is left anywhere in the directory.
    void ExpectNoTemporaryFile() const {
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
        }
    }

    RunResult Qltab(const std::vector<std::string>& args, const std::string& input = {},
                    const std::map<std::string, std::string>& env = {}) {
        qltest::RunOptions o;
        o.env = env;
        o.env["QL_RESIDENT"] = File(".no-resident"); // never the user's, and never made
        o.input = input;
        o.cwd = dir_.path();
        o.timeout_seconds = 60;
        return qltest::Run(QL_QLTAB_BIN, args, o);
    }
    // lexvan in the same directory, standard input at its end.
    RunResult Lexvan(const std::vector<std::string>& args) {
        qltest::RunOptions o;
        o.env = resident().env();
        o.cwd = dir_.path();
        o.timeout_seconds = 60;
        return qltest::Run(QL_LEXVAN_BIN, args, o);
    }

    qltest::TempDir dir_;
    std::unique_ptr<qltest::TempResident> resident_;
};

// The n-th assigned Big5 character from A440 on (the generated tables' keys
// are characters of code page 950).
inline std::string KeyChar(int n) {
    static const std::vector<uint16_t> codes = [] {
        std::vector<uint16_t> v;
        for (unsigned code = 0xA440; code <= 0xF9FE; ++code) {
            if (codesets::ToUnicode(0, static_cast<uint16_t>(code)) != 0) v.push_back(static_cast<uint16_t>(code));
        }
        return v;
    }();
    const uint16_t c = codes.at(static_cast<std::size_t>(n));
    return {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
}

// Record n's entries in Big5 as a text line shows them after the key: type
// 0, 1 to 126 distinct characters; type 1, phrases of 1 to 4 characters, up
// to 126 characters in all, none repeated.
inline std::vector<std::string> GeneratedEntries(int type, int n) {
    std::vector<std::string> entries;
    const int count = 1 + (n * 37) % 126;
    if (type == 0) {
        for (int j = 0; j < count; ++j) entries.push_back(Big5Char((n * 11 + j) % 5000));
        return entries;
    }
    int used = 0;
    int next = (n * 13) % 5000;
    for (int p = 0; used < count; ++p) {
        const int length = std::min(1 + (n + p) % 4, count - used);
        std::string phrase;
        for (int c = 0; c < length; ++c) phrase += Big5Char(next++ % 5000);
        entries.push_back(phrase);
        used += length;
    }
    return entries;
}

// The file of a table, as Serialize gives it.
inline std::string TableBytesOf(const table::Table& t) {
    const table::Result<std::vector<uint8_t>> bytes = t.Serialize();
    EXPECT_TRUE(bytes.ok());
    if (!bytes.ok()) return {};
    return {bytes.value().begin(), bytes.value().end()};
}

// A record line's entries (Big5 text ended by CR LF and a zero byte) as
// record data of the type, as the legacy text syntax reads them.
inline std::vector<uint8_t> LineData(int type, const std::string& text) {
    std::vector<uint8_t> data(table::LINE_BUFFER_SIZE);
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    const uint16_t n = type == 0 ? table::ParseCharacterList(in, data.data()) : table::ParsePhraseList(in, data.data());
    EXPECT_GT(n, 0);
    data.resize(n);
    return data;
}

// A table of the type built as a text would build it, record after record,
// until the next record would find no room: its third block filled. Big5
// keys and entries (code set 0).
inline std::string MaximalTable(int type, int* records = nullptr) {
    table::Header header;
    header.type = static_cast<table::TableType>(type);
    header.code_set = 0;
    table::Result<table::Table> made = table::Table::New(header);
    EXPECT_TRUE(made.ok());
    if (!made.ok()) return {};
    table::Table& t = made.value();
    table::Session session = t.Merge(header.type, 0);
    int n = 0;
    for (;; ++n) {
        std::string text;
        const auto entries = GeneratedEntries(type, n);
        for (std::size_t i = 0; i < entries.size(); ++i) text += (type == 1 && i > 0 ? " " : "") + entries[i];
        text += "\r\n";
        text += '\0';
        const std::string key = KeyChar(n);
        const auto k = static_cast<uint16_t>(static_cast<uint8_t>(key[0]) << 8 | static_cast<uint8_t>(key[1]));
        if (!session.Add(k, LineData(type, text)).ok()) break; // the add leaves the table as it was
    }
    EXPECT_EQ(session.Finish().result.kind, table::AddResult::Kind::Full);
    EXPECT_GT(t.block_use()[2], 0u);
    if (records != nullptr) *records = n;
    return TableBytesOf(t);
}

} // namespace qttest

namespace qttest {

// A maximal table of the type after a merge that grows the first record of
// each block in `blocks` (bit b: block b) by about `grow` bytes of new
// entries: the blocks fill up to their room, past the limit at which a new
// table closes a block (a text of it is then more than lexvan's placement
// of a new table holds).
inline std::string MergeFilledTable(int type, unsigned blocks, uint32_t grow) {
    const std::string maximal = MaximalTable(type);
    const auto* bytes = reinterpret_cast<const uint8_t*>(maximal.data());
    table::Result<table::Table> loaded = table::Table::Load(std::span<const uint8_t>(bytes, maximal.size()));
    EXPECT_TRUE(loaded.ok());
    if (!loaded.ok()) return {};
    table::Table& t = loaded.value();
    // The first record of each block: the one at the offset where the block's bytes begin.
    const std::array<uint32_t, table::MAX_STORE_BLOCKS> used = t.block_use();
    std::vector<uint16_t> keys;
    std::size_t offset = 0;
    std::size_t b = 0;
    std::size_t block_start = 0;
    for (const table::Record r : t.records()) {
        while (b < used.size() && offset >= block_start + used[b]) block_start += used[b++];
        if (b < used.size() && offset == block_start && (blocks >> b & 1) != 0) keys.push_back(r.key());
        offset += r.size();
    }
    table::Session session = t.Merge(t.type(), 0);
    int next = 0;
    for (const uint16_t key : keys) {
        for (uint32_t added = 0; added < grow;) {
            std::string text;
            for (int c = 0; c < 40; ++c) {
                if (type == 1 && c % 2 == 0 && c > 0) text += ' ';
                text += Big5Char(next++ % 5000);
            }
            added += 80;
            text += "\r\n";
            text += '\0';
            if (!session.Add(key, LineData(type, text)).ok()) return {};
        }
    }
    EXPECT_TRUE(session.Finish().ok());
    return TableBytesOf(t);
}

} // namespace qttest
