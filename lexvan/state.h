// ConverterState: the table converter's global state, one record for the run.
//
// The store holds a table's records in up to three blocks, each laid out as
// in the file (key, 16-bit length, data) from offset 0 to block_used, then
// one zero stop byte. The key index lists every key seen in this run with the
// count of data bytes at the front of its record that came from the text.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "machine/safe_file.h"

namespace lexvan {

inline constexpr uint32_t STORE_BLOCK_SIZE = 61440;
inline constexpr uint32_t BLOCK_FILL_LIMIT = 59392;  // 0xE800
inline constexpr uint32_t BLOCK_SPILL_LIMIT = 61183; // 0xEEFF
inline constexpr int16_t MAX_STORE_BLOCKS = 3;
inline constexpr uint8_t CODE_SET_END = 0xFF;
inline constexpr uint8_t CODE_SET_BIG5 = 0;    // traditional Chinese, the settings during a run
inline constexpr uint8_t CODE_SET_KOREAN = 11; // an export's code set under language 2
inline constexpr uint8_t CODE_SET_GB = 13;     // simplified Chinese, an export's code set under language 1
inline constexpr uint8_t LAST_PROBED_CODE_SET = 13;
inline constexpr uint8_t INTERNAL_CODE = 14;
inline constexpr uint8_t CODE_SET_NATIVE = 15;
inline constexpr std::array<uint8_t, 4> TableMagic{'Q', 'L', 0x10, 0x00};
inline constexpr std::size_t TABLE_HEADER_SIZE = 16;
inline constexpr std::size_t LINE_BUFFER_SIZE = 258;
inline constexpr int16_t LANGUAGE_ABSENT = 0x0100;

enum TableType : int16_t { TYPE_CHARACTERS = 0, TYPE_PHRASES = 1, TYPE_ARRAY = 2 };

struct TableFileHeader {
    std::array<uint8_t, 4> magic{};
    uint8_t table_type = 0;
    uint8_t code_set = 0;
    std::array<uint8_t, 10> reserved{};
};
static_assert(sizeof(TableFileHeader) == TABLE_HEADER_SIZE);

// A record where it lies (a block, a staging buffer, a head just read): key
// (2 bytes, bit 7 of the first clear), data length (16 bits, low byte first),
// data.
inline constexpr uint32_t RECORD_HEAD_SIZE = 4;
struct RecordView {
    uint8_t* head = nullptr;
    uint16_t key() const { return static_cast<uint16_t>(head[0] << 8 | head[1]); }
    uint16_t length() const { return static_cast<uint16_t>(head[2] | head[3] << 8); }
    void set_length(uint32_t n) const {
        head[2] = static_cast<uint8_t>(n & 0xFF);
        head[3] = static_cast<uint8_t>(n >> 8 & 0xFF);
    }
    uint8_t* data() const { return head + RECORD_HEAD_SIZE; }
    uint32_t size() const { return RECORD_HEAD_SIZE + length(); } // head and data
};

// One key index entry: key bytes as in the record, and the added count.
struct KeyIndexEntry {
    uint8_t key0 = 0;
    uint8_t key1 = 0;
    uint16_t count = 0;
};

// The key index without a cap: every key of the run is found. A lookup takes
// the first entry with the key.
struct KeyIndex {
    std::vector<KeyIndexEntry> entries;
    std::unordered_map<uint16_t, int32_t> first; // key0 << 8 | key1 -> entry position
    void Clear();
    void Append(uint8_t key0, uint8_t key1, uint16_t count);
    int32_t Find(uint8_t key0, uint8_t key1) const; // -1 when absent
};

// Record locations (store.cpp, insert.cpp): where the store's records lie,
// kept through loads, appends, merges, deletions and spills, so that a key is
// found without scanning the store.
// Per block, the head offsets of its records in store order and their keys;
// per key (key0 << 8 | key1, key0 below 80h), the first record in store order
// with that key and how many records carry it.
struct RecordMap {
    struct First {
        int16_t block = -1; // -1: no record has the key
        uint32_t index = 0; // position in offsets[block]
        uint32_t count = 0; // records with the key
    };
    std::array<std::vector<uint32_t>, MAX_STORE_BLOCKS> offsets;
    std::array<std::vector<uint16_t>, MAX_STORE_BLOCKS> keys;
    std::vector<First> first; // 32768 slots once used

    void Clear();
    void Add(int16_t block, uint32_t offset, uint16_t key);
    // The first record with the key: false when there is none.
    bool Find(uint16_t key, int16_t& block, uint32_t& offset) const;
    // Add delta to the head offset of every record of the block whose head
    // lies beyond `after`.
    void Shift(int16_t block, uint32_t after, int32_t delta);
    // Position in offsets[block] of the first record whose head lies beyond
    // `after` (the count of records when there is none).
    uint32_t IndexAfter(int16_t block, uint32_t after) const;
    // The record at position `index` of block `from` has been copied to
    // `offset` of block `to` (the end of that block): list it there too.
    void Moved(int16_t from, uint32_t index, int16_t to, uint32_t offset);
    // Drop the records of the block from position `index` on (each listed
    // again where it now lies by Moved) and settle the first record of
    // their keys.
    void Truncate(int16_t block, uint32_t index);
};

struct TableStore {
    std::array<std::unique_ptr<uint8_t[]>, MAX_STORE_BLOCKS> blocks;
    std::array<uint32_t, MAX_STORE_BLOCKS> block_used{};
    int16_t last_block = 0;
    bool full = false; // the third block reached the fill limit
    RecordMap records;  // record locations (see RecordMap)
};

struct ConverterState {
    int16_t language = 0;
    int16_t saved_code_set_high = 0;
    int16_t saved_code_set_low = 0;
    std::array<uint8_t, 15> available_code_sets{};
    char** arguments = nullptr;

    std::FILE* source_file = nullptr; // a stream over source_bytes
    std::string source_bytes;         // the whole source, read at the start
    int32_t source_size = 0;
    // The target: a stream open for reading (merge, before the reopen), or
    // the writer of its replacement.
    std::FILE* target_file = nullptr;
    std::unique_ptr<platform::SafeFile> target_writer;
    uint8_t merge_mode = 0;
    bool target_is_table = false; // the writer receives a table (new table, merge after the reopen)
    bool store_flushed = false;   // FlushStore has written the store to the writer

    int16_t table_type = 0;
    int16_t table_code_set = 0;
    int16_t text_code_set = 0;
    int16_t text_table_type = 0;

    std::array<uint8_t, LINE_BUFFER_SIZE> line_buffer{};
    uint16_t line_data_length = 0;

    TableStore store;
    uint16_t last_record_size = 0; // head and data of the record ReadRecord read last
    KeyIndex key_index;

    int16_t found_block = 0;
    uint32_t found_offset = 0;
    int32_t found_index_pos = -1;
    uint16_t found_added = 0;
    uint16_t match_offset = 0;   // the last FindCharacter's result during a merge
    uint16_t converted_char = 0; // the export's last key conversion (AL first byte, AH second)

    // How far SaveAndSetCodeSets got: 0 nothing changed, 1 the high setting
    // saved and changed, 2 both (what the cleanup action puts back).
    int code_sets_saved = 0;
    int code_set_cleanup_slot = -1; // the cleanup action's slot; -1: not registered
    // 1 while this run is recorded among the runs that switch the settings
    // (resident::JoinCodeSetRun): only the last live run puts them back.
    int code_set_run_joined = 0;
};

extern ConverterState state;

// Every global of the converter back to its start value (in-process runs:
// benchmarks, fuzz targets): the state record, the store, the renamed type-0
// name of the catalogue, open files and temporary files.
void ResetState();

} // namespace lexvan
