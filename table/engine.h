// SPDX-License-Identifier: Apache-2.0
// The table engine's inside: the store of a table's records in up to three
// blocks, its indexes, and the rules that put a parsed line (table/
// text_format.h parses it) into the store (merge or append). lexvan's
// routines hold one and call it directly, giving it the type of the records
// and the line at each call; every other front end uses table/table.h.
//
// Every call returns its result; a failure is an Error value, never an end
// of the process. After an error the store stays in the state that the
// failed call left (for a front end that writes what it holds), but the
// record locations need not match it any more: only FlushStore and
// ReleaseBlocks are meaningful then.
//
// In memory the records lie in blocks exactly as in the file, each block
// followed by one zero stop byte at its used count. The key index lists
// every key seen with the count of data bytes at the front of its record
// that came from the text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "codesets/codesets.h"
#include "table/format.h"
#include "table/text_format.h"

namespace table {

inline constexpr uint32_t BLOCK_SPILL_LIMIT = 61183; // 0xEEFF
inline constexpr uint8_t INTERNAL_CODE = codesets::CODE_SET_INTERNAL;

inline constexpr int16_t TYPE_CHARACTERS = 0;
inline constexpr int16_t TYPE_PHRASES = 1;
inline constexpr int16_t TYPE_ARRAY = 2;

// The 16 header bytes of a table of this type and text code set.
std::array<uint8_t, TABLE_HEADER_SIZE> TableHeaderBytes(int16_t table_type, int16_t code_set);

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
    // key0 << 8 | key1 -> entry position (-1: none), in pages of 256 keys
    // (one per key0, made when a key of it is first appended).
    using Page = std::array<int32_t, 0x100>;
    std::array<std::unique_ptr<Page>, 0x100> first;
    void Clear();
    // As Clear leaves it to every lookup, the pages kept.
    void Empty();
    // Inline in the store's paths, one call for every record placed.
    [[gnu::always_inline]] void Append(uint8_t key0, uint8_t key1, uint16_t count) {
        if (entries.size() == entries.capacity()) Reserve();
        entries.push_back(KeyIndexEntry{key0, key1, count});
        Page* page = first[key0].get();
        int32_t& at = (page != nullptr ? *page : MakePage(key0))[key1];
        if (at < 0) at = static_cast<int32_t>(entries.size() - 1);
    }
    int32_t Find(uint8_t key0, uint8_t key1) const { // -1 when absent
        const Page* page = first[key0].get();
        return page != nullptr ? (*page)[key1] : -1;
    }

private:
    void Reserve();
    Page& MakePage(uint8_t key0);
};

// Record locations: where the store's records lie, kept through loads,
// appends, merges, deletions and spills, so that a key is found without
// scanning the store. Per block, the head offsets of its records in store
// order and their keys; per key (key0 << 8 | key1, key0 below 80h), the
// first record in store order with that key and how many records carry it.
struct RecordMap {
    struct First {
        int16_t block = -1; // -1: no record has the key
        uint32_t index = 0; // position in offsets[block]
        uint32_t count = 0; // records with the key
    };
    // The first records by key, in pages of 256 keys (one per key0, made
    // when a key of it is first added), so that a table of few keys fills
    // few pages.
    static constexpr std::size_t PAGE_KEYS = 0x100;
    static constexpr std::size_t PAGE_COUNT = 0x80;
    using Page = std::array<First, PAGE_KEYS>;
    std::array<std::vector<uint32_t>, MAX_STORE_BLOCKS> offsets;
    std::array<std::vector<uint16_t>, MAX_STORE_BLOCKS> keys;
    std::array<std::unique_ptr<Page>, PAGE_COUNT> first;
    // Records that every block's offsets and keys have room for (their
    // capacity, which nothing here lowers, as last looked at).
    std::size_t reserved = 0;
    First& Slot(uint16_t key) { // made when absent
        Page* page = first[(key >> 8) & (PAGE_COUNT - 1)].get();
        return (page != nullptr ? *page : MakePage(key))[key & (PAGE_KEYS - 1)];
    }
    const First* FindSlot(uint16_t key) const { // null when its page is absent
        const Page* page = first[(key >> 8) & (PAGE_COUNT - 1)].get();
        return page != nullptr ? &(*page)[key & (PAGE_KEYS - 1)] : nullptr;
    }

    void Clear();
    // As Clear leaves it to every lookup, the pages kept.
    void Empty();
    // Inline in the store's paths, one call for every record placed.
    [[gnu::always_inline]] void Add(int16_t block, uint32_t offset, uint16_t key) {
        const auto b = static_cast<std::size_t>(block);
        if (offsets[b].size() == offsets[b].capacity() || keys[b].size() == keys[b].capacity()) Reserve(b);
        const auto index = static_cast<uint32_t>(offsets[b].size());
        offsets[b].push_back(offset);
        keys[b].push_back(key);
        First& f = Slot(key);
        if (f.block < 0 || block < f.block) {
            f.block = block;
            f.index = index;
        }
        ++f.count;
    }
    // The first record with the key: false when there is none.
    bool Find(uint16_t key, int16_t& block, uint32_t& offset) const {
        const First* f = FindSlot(key);
        if (f == nullptr || f->block < 0) return false;
        block = f->block;
        offset = offsets[static_cast<std::size_t>(f->block)][f->index];
        return true;
    }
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

private:
    Page& MakePage(uint16_t key);
    void Reserve(std::size_t block);
};

struct TableStore {
    std::array<std::unique_ptr<uint8_t[]>, MAX_STORE_BLOCKS> blocks;
    std::array<uint32_t, MAX_STORE_BLOCKS> block_used{};
    int16_t last_block = 0;
    bool full = false; // the third block reached the fill limit
    RecordMap records; // record locations (see RecordMap)
};

// Where FlushStore puts its bytes.
using ByteSink = std::function<void(const uint8_t* data, std::size_t n)>;

int16_t CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t n); // 0 when equal
void MoveBytes(uint8_t* destination, const uint8_t* source, uint32_t n);
// Block offset of the first 2-byte unit at or after data_offset within
// length bytes that equals character; 0 when none.
uint16_t FindCharacter(const uint8_t* character, const uint8_t* block_base, uint32_t data_offset, uint16_t length);

// The engine: a table's store and its indexes, and the rules that put a
// parsed line into it. The caller keeps the line and says the type of the
// records at each call (the engine keeps no program state of its own beyond
// the store); the repeat search and the merge's working space are private.
struct Engine {
    TableStore store;
    KeyIndex key_index;

    // A merge's repeat search, as it sees the record: the block, the data
    // offset, h data bytes of which the first `added` came from this run, and
    // the line's entries (length bytes). A search fills kept (the line's
    // entries that stay, in order) and leaving (the record's entries that
    // go, data positions in the record as it stands).
    struct MergeEntry {
        uint32_t position = 0;
        uint32_t size = 0;
    };
    struct MergeLook {
        const uint8_t* block = nullptr;
        uint32_t data_offset = 0;
        uint32_t h = 0;
        uint32_t added = 0;
        const uint8_t* entries = nullptr;
        uint32_t length = 0;
        bool phrases = false;
    };
    using RepeatSearch = void (*)(const MergeLook& look, std::vector<uint8_t>& kept, std::vector<MergeEntry>& leaving);
    // nullptr: the engine's own search (tests put another one in to compare).
    RepeatSearch repeat_search = nullptr;

    // --- Table files ---------------------------------------------------
    // The records of a table file of the type (from offset 16 on) into empty
    // blocks; every record is checked before any is placed: a record cut
    // short, a key byte with bit 7 set, data that does not split as the type
    // needs is Error::TableFormat.
    // index false: the key index and the record locations are not kept (a
    // store that is only read in order, as the export reads it).
    Error LoadTable(std::FILE* stream, TableType type, bool index = true);
    // stop_at: where the walk over the records stopped (past the terminator,
    // or at the record at fault).
    Error LoadTable(std::span<const uint8_t> file, TableType type, bool index = true, std::size_t* stop_at = nullptr);
    // Read-only: the records of a table file (from offset 16 on) checked as
    // LoadTable checks them (and whether three blocks hold them), without
    // placing them; `records` views them in the file, in the order
    // ForEachRecord would give after LoadTable.
    Error ScanTable(std::span<const uint8_t> file, TableType type, std::vector<RecordView>& records) const;
    // Block n, empty.
    Error AllocateBlock(int16_t n);
    // The blocks and the terminator to sink, then every block released.
    void FlushStore(const ByteSink& sink);
    void ReleaseBlocks();
    // Store a new table begins with: block 0 allocated.
    Error StartNewTable() { return AllocateBlock(store.last_block); }
    // After StartNewTable: the engine as StartNewTable leaves a new one (its
    // first block kept as memory, the others released).
    Error RestartNewTable();

    // --- Insertion -----------------------------------------------------
    // A parsed line of a text of the type into the store: line holds the
    // key (2 bytes, bit 7 of the first set) and data_length bytes of record
    // data (ParseCharacterList, ParsePhraseList). Merged into the first
    // record of its key, or appended as a new record to the last block.
    // After a merge the line holds the entries that went in, ended by CR LF
    // and a zero byte, and data_length their count.
    Error StoreLine(TableType type, uint8_t* line, uint16_t& data_length);
    // StoreLine's step for a line whose key no record has (FindRecord finds
    // none): key (2 bytes, bit 7 of the first set or clear) and data_length
    // bytes of record data, which need not follow it and are only read.
    Error AppendLine(const uint8_t* key, const uint8_t* data, uint16_t data_length);
    // Where the first record of a key lies (key: 2 bytes, bit 7 of the first
    // set or clear), with its key index entry.
    struct Found {
        int16_t block = 0;
        uint32_t offset = 0;    // of its head in the block
        int32_t index_pos = -1; // its key index entry (-1: none)
        uint16_t added = 0;     // that entry's count (0 without one)
    };
    std::optional<Found> FindRecord(const uint8_t* key) const;

    // --- Reading the store ---------------------------------------------
    // Every record of block b (none when it is not allocated), in order.
    template <typename Fn>
    void ForEachRecordOfBlock(int16_t b, Fn&& fn) const {
        uint8_t* block = store.blocks[static_cast<std::size_t>(b)].get();
        if (block == nullptr) return;
        const uint32_t used = store.block_used[static_cast<std::size_t>(b)];
        uint32_t offset = 0;
        while (offset + RECORD_HEAD_SIZE <= used) {
            const RecordView record{block + offset};
            if (offset + record.size() > used) break; // the loader keeps records whole
            fn(record);
            offset += record.size();
        }
    }
    // Every record in store order.
    template <typename Fn>
    void ForEachRecord(Fn&& fn) const {
        for (int16_t b = 0; b <= store.last_block && b < MAX_STORE_BLOCKS; ++b) ForEachRecordOfBlock(b, fn);
    }

private:
    // A merge's working space, kept between lines.
    std::vector<uint8_t> merge_kept;
    std::vector<MergeEntry> merge_leaving;

    // The entries of the record merged last, so that the next line of its
    // key finds its repeats by lookups instead of walks over the record.
    struct RepeatIndex {
        struct Slot {
            bool in_added = false;         // an equal entry lies in the added part
            uint32_t first_added = 0;      // its data position
            std::vector<uint32_t> earlier; // the equal entries of the earlier part, in order
            uint32_t front = 0;            // the first of them still in the record
        };
        bool valid = false;
        uint16_t key = 0;
        bool phrases = false;
        int16_t block = 0;
        uint32_t data_offset = 0;
        uint32_t h = 0;
        uint32_t added = 0;
        uint64_t moves = 0;
        std::unordered_map<std::string, Slot> slots;
        std::vector<uint32_t> earlier_offset; // per earlier entry: position in the earlier part as built
        std::vector<uint32_t> removed;        // Fenwick sums of the sizes of entries that left
        std::vector<Slot*> line_slots;        // per kept entry of the current line
        std::vector<uint32_t> kept_sizes;
    };
    RepeatIndex repeat_index;
    std::vector<uint32_t> merge_leaving_ids; // pairs: earlier entry, size
    uint16_t last_merge_key = 0xFFFF;
    // Counts the changes that move the indexed record or replace its block
    // (every change at a load or release).
    uint64_t store_moves = 0;
    // The records of `block` from offset `from` on move or are replaced.
    void NoteRecordsMoved(int16_t block, uint32_t from) {
        if (repeat_index.block == block && repeat_index.data_offset >= from + RECORD_HEAD_SIZE) ++store_moves;
    }

    Error LoadRecords(std::span<const uint8_t> file, std::size_t at, TableType type, bool index, std::size_t* consumed);
    // The checks of LoadTable over each record from `at` on (left past the
    // terminator when there is one): the sizes of those that pass.
    static Error WalkRecords(std::span<const uint8_t> file, TableType type, std::size_t& at,
                             std::vector<uint32_t>& sizes);
    void AppendRecord(const uint8_t* key, const uint8_t* data, uint16_t data_length);
    // A last block used up to the fill limit opens the next block, or in the
    // third marks the store full.
    Error CheckLastBlock(uint32_t used);
    Error MergeIntoRecord(const Found& found, bool phrases, uint8_t* line, uint16_t& data_length);
    // Records beyond the fill limit of block a to the end of the last block.
    Error SpillBlock(int16_t block);
    template <typename BeforeStop>
    Error RoomInLastBlock(uint32_t size, BeforeStop before_stop);
    Error MoveRecordsOut(int16_t a, uint32_t cut, uint32_t tracked, uint32_t extra, int16_t* block, uint32_t* offset);
    void ScanRepeats(const MergeLook& look);
    bool BuildRepeatIndex(const MergeLook& look, uint16_t key, int16_t block);
    void IndexedRepeats(const MergeLook& look);
    void SettleRepeatIndex(const MergeLook& look, int16_t block, uint32_t data_offset);
    uint8_t* Block(int16_t b) const { return store.blocks[static_cast<std::size_t>(b)].get(); }
    uint32_t& Used(int16_t b) { return store.block_used[static_cast<std::size_t>(b)]; }
};

} // namespace table
