// SPDX-License-Identifier: Apache-2.0
// ConverterState: the table converter's global state, one record for the run.
//
// The store and its indexes are the table engine's (table/engine.h), a
// member of the record; the types, code sets and the line being stored are
// the converter's own, given to the engine at each call.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "codesets/codesets.h"
#include "host/safe_file.h"
#include "lexvan/catalogue.h"
#include "resident/code_set_switch.h"
#include "resident/resident.h"
#include "table/engine.h"

namespace lexvan {

using table::BLOCK_FILL_LIMIT;
using table::BLOCK_SPILL_LIMIT;
using table::CODE_SET_NATIVE;
using table::INTERNAL_CODE;
using table::LINE_BUFFER_SIZE;
using table::MAX_STORE_BLOCKS;
using table::STORE_BLOCK_SIZE;
using table::TABLE_HEADER_SIZE;
using table::TableMagic;
inline constexpr uint8_t CODE_SET_END = 0xFF;
using codesets::CODE_SET_BIG5;   // traditional Chinese, the settings during a run
using codesets::CODE_SET_GB;     // simplified Chinese, an export's code set under language 1
using codesets::CODE_SET_KOREAN; // an export's code set under language 2
inline constexpr uint8_t LAST_PROBED_CODE_SET = 13;
inline constexpr int16_t LANGUAGE_ABSENT = 0x0100;

using table::TYPE_ARRAY;
using table::TYPE_CHARACTERS;
using table::TYPE_PHRASES;

using table::RecordView;

// The bytes of the source as read: room is not cleared before it is read
// into (a fresh page is faulted in once, by the read).
class SourceBytes {
public:
    char* data() { return bytes_.get(); }
    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::size_t room() const { return room_; }
    // Room for n bytes (at least one), the bytes so far kept.
    void Grow(std::size_t n) {
        if (n < 1) n = 1;
        if (n <= room_) return;
        auto more = std::make_unique_for_overwrite<char[]>(n);
        if (size_ > 0) std::memcpy(more.get(), bytes_.get(), size_);
        bytes_ = std::move(more);
        room_ = n;
    }
    void SetSize(std::size_t n) { size_ = n < room_ ? n : room_; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
};

struct ConverterState {
    int16_t language = 0;
    int16_t saved_code_set_high = 0;
    int16_t saved_code_set_low = 0;
    std::array<uint8_t, 15> available_code_sets{};
    char** arguments = nullptr;

    std::FILE* source_file = nullptr; // a stream over source_bytes
    SourceBytes source_bytes;         // the whole source, read at the start
    int32_t source_size = 0;
    // The stream over source_bytes where the export reads the records in
    // place (nullptr: none), and the text reader's position in source_bytes.
    std::FILE* source_memory_stream = nullptr;
    int64_t source_cursor = 0;
    // The target: a stream open for reading (merge, before the reopen), or
    // the writer of its replacement.
    std::FILE* target_file = nullptr;
    std::unique_ptr<host::SafeFile> target_writer;
    uint8_t merge_mode = 0;
    bool target_is_table = false; // the writer receives a table (new table, merge after the reopen)
    bool store_flushed = false;   // FlushStore has written the store to the writer
    // A commit in place that failed and could not put the old contents back:
    // the line for standard error that follows the stop (empty: none).
    std::string target_damage;

    // The table read (its header: OpenTableHeader; the export's code set may
    // replace table_code_set) and the text read (its header line).
    int16_t table_type = 0;
    int16_t table_code_set = 0;
    int16_t text_code_set = 0;
    int16_t text_table_type = 0;
    // The current line: key (2 bytes, bit 7 of the first set) and data; its
    // first 16 bytes also take a table's header.
    std::array<uint8_t, LINE_BUFFER_SIZE> line_buffer{};
    uint16_t line_data_length = 0; // 0: the line was rejected

    // The store and its indexes.
    table::Engine engine;

    uint16_t converted_char = 0; // the export's last key conversion (AL first byte, AH second)
    // The export's records where they lie in source_bytes (checked as the
    // store's loader checks them), in store order; empty: they are in the store.
    std::vector<RecordView> source_records;

    // The type names of the current run; the type-0 place of one row may be
    // renamed (SetMemoryTypeName).
    std::array<catalogue::TypeNameRow, 3> type_names = catalogue::TYPE_NAMES;

    // The switch of both code-set settings in a language-0 run, and its
    // cleanup action (armed from SaveAndSetCodeSets to RestoreCodeSets).
    resident::CodeSetSwitch code_set_switch{resident::RUN_CHANGES_HIGH | resident::RUN_CHANGES_LOW};
};

extern ConverterState state;

// Every global of the converter back to its start value (in-process runs:
// benchmarks, fuzz targets): the state record, the store, the renamed type-0
// name of the catalogue, open files and temporary files.
void ResetState();

} // namespace lexvan
