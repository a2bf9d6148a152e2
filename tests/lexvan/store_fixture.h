// SPDX-License-Identifier: Apache-2.0
// In-process fixture for the store, import and insertion tests: a fresh
// converter state against a temporary resident, table files built from
// records, text lines parsed and stored as the import does, and the store
// read back record by record.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lexvan/lexvan.h"
#include "lexvan/report.h"
#include "lexvan/state.h"
#include "terminal/console.h"
#include "tests/support/run.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_resident.h"

namespace lxstore {

using lexvan::state;

// Characters, phrases, records and tables: tests/support/table_builder.h.
inline std::string Ch(int n) {
    return qltest::Big5Char(n);
}
inline std::string Chars(int first, int count) {
    return qltest::Big5Chars(first, count);
}
inline std::string Ph(const std::string& big5) {
    return qltest::StoredPhrase(big5);
}
using Rec = qltest::TableRecord;
using qltest::RecordBytes;
inline std::string Header(int type, int code_set) {
    return qltest::TableHeader(type, code_set);
}
using qltest::TableBytes;

// A type-0 record whose total size (head included) is exactly size bytes
// (even, at least 6), keyed by the n-th character.
inline Rec SizedRecord(int n, uint32_t size) {
    Rec r{Ch(n), {}};
    for (uint32_t i = 0; i < (size - 4) / 2; ++i) r.data += Ch(static_cast<int>(i % 2000));
    return r;
}

// Standard output to /dev/null for the scope (warnings of long runs).
class Quiet {
public:
    Quiet() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Quiet() {
        terminal::console::BeforeKeyboardRead(); // what is pending goes to /dev/null too
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int saved_ = -1;
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        resident_ = std::make_unique<qltest::TempResident>();
        Fresh();
    }
    // The converter's state as at start (language 0, code sets 0, 3, 11, 13).
    static void Fresh() {
        lexvan::ResetState();
        state.language = 0;
        state.available_code_sets.fill(lexvan::CODE_SET_END);
        const uint8_t available[] = {0, 3, 11, 13};
        for (std::size_t i = 0; i < sizeof available; ++i) state.available_code_sets[i] = available[i];
    }
    void TearDown() override { lexvan::ResetState(); }

public:
    // Runs f; the exit status when it ends the program, -1 when it returns.
    static int Ends(const std::function<void()>& f) {
        try {
            f();
        } catch (const lexvan::ProgramEnd& end) {
            return end.status;
        }
        return -1;
    }

    // The source in memory, as a run reads it (where the text reader reads).
    static void Source(const std::string& text) {
        if (state.source_file != nullptr) std::fclose(state.source_file);
        state.source_bytes.Grow(text.size());
        if (!text.empty()) std::memcpy(state.source_bytes.data(), text.data(), text.size());
        state.source_bytes.SetSize(text.size());
        state.source_file = fmemopen(state.source_bytes.data(), text.size(), "rb");
        state.source_memory_stream = state.source_file;
        state.source_cursor = 0;
        state.source_size = static_cast<int32_t>(text.size());
    }

protected:
    std::string File(const std::string& name) const { return dir_.file(name); }

    // A table file opened for reading, its header accepted (type taken from it).
    std::FILE* OpenTable(const std::string& bytes, const std::string& name = "in.tab") {
        qltest::WriteFile(File(name), bytes);
        std::FILE* f = std::fopen(File(name).c_str(), "rb");
        state.table_type = static_cast<int16_t>(static_cast<uint8_t>(bytes.size() > 4 ? bytes[4] : 0));
        state.table_code_set = static_cast<int16_t>(static_cast<uint8_t>(bytes.size() > 5 ? bytes[5] : 0));
        return f;
    }

    // Loads the table bytes into the store.
    void Load(const std::string& bytes) {
        std::FILE* f = OpenTable(bytes);
        state.target_file = f; // closed by the state's reset when a test ends early
        lexvan::LoadTable(f);
        std::fclose(f);
        state.target_file = nullptr;
    }

    // The target of a new table or a merge: header for type and code set.
    void OpenTarget(int type, int code_set, const std::string& name = "out.tab", bool header = true) {
        state.text_table_type = static_cast<int16_t>(type);
        state.text_code_set = static_cast<int16_t>(code_set);
        state.target_writer = std::make_unique<host::SafeFile>();
        ASSERT_TRUE(state.target_writer->Open(File(name)));
        state.target_is_table = true;
        if (header) lexvan::WriteTableHeader();
    }

    // Commits the target and returns its bytes.
    std::string Committed(const std::string& name = "out.tab") {
        if (state.target_writer) {
            EXPECT_TRUE(state.target_writer->Commit());
            state.target_writer.reset();
        }
        return qltest::ReadFile(File(name));
    }

    // A text line (without CR LF) parsed as the import does, in place in
    // line_buffer; the conversion is the identity for Big5 text.
    uint16_t Parse(const std::string& text) {
        auto& b = state.line_buffer;
        std::string line = text + "\r\n";
        EXPECT_LE(line.size(), 257u);
        std::copy(line.begin(), line.end(), b.begin());
        b[line.size()] = 0;
        state.line_data_length = state.text_table_type == lexvan::TYPE_CHARACTERS
                                     ? lexvan::ParseCharacterList(b.data() + 2)
                                     : lexvan::ParsePhraseList(b.data() + 2);
        return state.line_data_length;
    }

    // Parses and stores one line; false when the parser rejects it.
    bool Store(const std::string& text) {
        if (Parse(text) == 0) return false;
        lexvan::StoreLine();
        return true;
    }

    // Every record of the store in store order.
    static std::vector<Rec> Records() {
        std::vector<Rec> out;
        state.engine.ForEachRecord([&out](const lexvan::RecordView& record) {
            Rec r;
            r.key = {static_cast<char>(record.head[0] | 0x80), static_cast<char>(record.head[1])};
            r.data.assign(reinterpret_cast<const char*>(record.data()), record.length());
            out.push_back(r);
        });
        return out;
    }

    // The records of one key, as the text shows them.
    static std::string DataOf(const std::string& key) {
        for (const Rec& r : Records()) {
            if (r.key == key) return r.data;
        }
        return "<none>";
    }

    // The count of the key's index entry (-1: none).
    static int CountOf(const std::string& key) {
        int32_t i = state.engine.key_index.Find(static_cast<uint8_t>(key[0] & 0x7F), static_cast<uint8_t>(key[1]));
        return i < 0 ? -1 : state.engine.key_index.entries[static_cast<std::size_t>(i)].count;
    }

    // Every block within its size with its stop byte, whole records, and
    // every record found where it lies by its key (first in store order).
    static void ExpectStoreSound() {
        const auto& st = state.engine.store;
        std::vector<std::pair<int, uint32_t>> first(0x8000, {-1, 0});
        for (int b = 0; b <= st.last_block; ++b) {
            const uint8_t* p = st.blocks[static_cast<std::size_t>(b)].get();
            ASSERT_NE(p, nullptr);
            uint32_t used = st.block_used[static_cast<std::size_t>(b)];
            ASSERT_LE(used + 1, lexvan::STORE_BLOCK_SIZE) << "block " << b;
            EXPECT_EQ(p[used], 0) << "stop byte of block " << b;
            uint32_t o = 0;
            while (o < used) {
                int key = p[o] << 8 | p[o + 1];
                if (first[static_cast<std::size_t>(key)].first < 0) first[static_cast<std::size_t>(key)] = {b, o};
                o += 4 + (p[o + 2] | p[o + 3] << 8);
            }
            ASSERT_EQ(o, used) << "records of block " << b;
        }
        for (std::size_t k = 0; k < first.size(); ++k) {
            if (first[k].first < 0) continue;
            int16_t block = -1;
            uint32_t offset = 0;
            ASSERT_TRUE(st.records.Find(static_cast<uint16_t>(k), block, offset));
            EXPECT_EQ(block, first[k].first);
            EXPECT_EQ(offset, first[k].second);
        }
    }

    qltest::TempDir dir_;
    std::unique_ptr<qltest::TempResident> resident_;
};

} // namespace lxstore
