// SPDX-License-Identifier: Apache-2.0
// The table store: reading a table file into blocks, writing it back, and the
// two indexes beside it. Loading checks every record before it places any,
// so a bad or oversized table is refused whole.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "table/engine.h"

namespace table {

namespace {

constexpr uint32_t MAX_RECORD_SIZE = STORE_BLOCK_SIZE - 1; // a record and the stop byte fill a block
// The most records a block holds: each has its head and one character.
constexpr std::size_t MOST_RECORDS = STORE_BLOCK_SIZE / (RECORD_HEAD_SIZE + 2);

// How LoadTable fills its blocks: by the fill rule; up to the spill limit;
// up to the room of a block (a merge can leave a block above the spill limit
// when a long record spans the fill limit, and the table written must load).
enum class Fill { Rule, SpillLimit, Room };

// Records placed as `fill` says: the block of every record, and the count of
// blocks that hold records.
int PlaceRecords(const std::vector<uint32_t>& sizes, Fill fill, std::vector<int16_t>& place) {
    const bool dense = fill != Fill::Rule;
    place.assign(sizes.size(), 0);
    int block = 0;
    uint32_t used = 0;
    bool any = false;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        uint32_t s = sizes[i];
        bool fits = fill == Fill::SpillLimit ? used + s <= BLOCK_SPILL_LIMIT : used + s + 1 <= STORE_BLOCK_SIZE;
        if (used > 0 && !fits) {
            ++block;
            used = 0;
        }
        place[i] = static_cast<int16_t>(block);
        any = true;
        used += s;
        if (!dense && used >= BLOCK_FILL_LIMIT) {
            ++block; // the record that reaches the limit is the block's last
            used = 0;
        }
    }
    if (!any) return 1;
    return place.back() + 1;
}

// The records placed by the first fill that keeps them within three blocks;
// false when none does.
bool PlaceInBlocks(const std::vector<uint32_t>& sizes, std::vector<int16_t>& place) {
    int blocks = PlaceRecords(sizes, Fill::Rule, place);
    if (blocks > MAX_STORE_BLOCKS) blocks = PlaceRecords(sizes, Fill::SpillLimit, place);
    if (blocks > MAX_STORE_BLOCKS) blocks = PlaceRecords(sizes, Fill::Room, place);
    return blocks <= MAX_STORE_BLOCKS;
}

// Record data splits into whole characters or phrases (array tables: the
// data as it is).
bool DataIsWellFormed(TableType type, const uint8_t* data, uint32_t n) {
    if (type == TableType::Characters) {
        if (n % 2 != 0) return false;
        for (uint32_t i = 0; i < n; i += 2) {
            if ((data[i] & 0x80) == 0) return false;
        }
        return true;
    }
    if (type == TableType::Phrases) {
        // A phrase starts at a first byte with bit 7 clear; the data must begin one.
        if (n % 2 != 0) return false;
        return n == 0 || (data[0] & 0x80) == 0;
    }
    return true;
}

} // namespace

const char* ErrorName(Error e) {
    switch (e) {
    case Error::None: return "no error";
    case Error::TableFormat: return "table format error";
    case Error::FileTooBig: return "the table is full";
    case Error::OutOfMemory: return "out of memory";
    case Error::SourceFormat: return "text format error";
    case Error::NotATable: return "not a table";
    case Error::HeaderCutShort: return "a table cut short in its header";
    case Error::UnknownType: return "an unknown table type";
    case Error::TypeMismatch: return "a text of another table type";
    }
    return "error";
}

std::array<uint8_t, TABLE_HEADER_SIZE> TableHeaderBytes(int16_t table_type, int16_t code_set) {
    std::array<uint8_t, TABLE_HEADER_SIZE> header{};
    std::memcpy(header.data(), TableMagic.data(), TableMagic.size());
    header[4] = static_cast<uint8_t>(table_type);
    header[5] = static_cast<uint8_t>(code_set);
    return header;
}

// --- KeyIndex --------------------------------------------------------------

void KeyIndex::Clear() {
    entries.clear();
    for (auto& page : first) page.reset();
}

void KeyIndex::Empty() {
    // Every position a page holds was set for an entry.
    for (const KeyIndexEntry& entry : entries) {
        if (const std::unique_ptr<Page>& page = first[entry.key0]) (*page)[entry.key1] = -1;
    }
    entries.clear();
}

// Room for every record a full store can hold, taken once: no growth copies
// (pages are touched only as entries fill them).
void KeyIndex::Reserve() {
    entries.reserve(std::max<std::size_t>(MOST_RECORDS * MAX_STORE_BLOCKS, 2 * entries.capacity()));
}

KeyIndex::Page& KeyIndex::MakePage(uint8_t key0) {
    std::unique_ptr<Page>& page = first[key0];
    page = std::make_unique_for_overwrite<Page>();
    page->fill(-1);
    return *page;
}

// --- RecordMap -------------------------------------------------------------

void RecordMap::Clear() {
    for (auto& v : offsets) v.clear();
    for (auto& v : keys) v.clear();
    for (auto& page : first) page.reset();
    reserved = 0;
}

void RecordMap::Empty() {
    // A slot changes only for a key that has a record, and a record that
    // moves is listed where it lies before it leaves its old list: the keys
    // listed are the keys of every slot that is not empty.
    for (std::size_t b = 0; b < keys.size(); ++b) {
        for (const uint16_t key : keys[b]) {
            if (const std::unique_ptr<Page>& page = first[(key >> 8) & (PAGE_COUNT - 1)])
                (*page)[key & (PAGE_KEYS - 1)] = First{};
        }
        keys[b].clear();
        offsets[b].clear();
    }
}

RecordMap::Page& RecordMap::MakePage(uint16_t key) {
    std::unique_ptr<Page>& page = first[(key >> 8) & (PAGE_COUNT - 1)];
    // Copied whole from one made once (a copy of bytes, not a construction
    // of each slot).
    static const Page empty{};
    page = std::make_unique<Page>(empty);
    return *page;
}

// Room for every record a block can hold, taken once (see KeyIndex::Reserve).
void RecordMap::Reserve(std::size_t b) {
    offsets[b].reserve(std::max<std::size_t>(MOST_RECORDS, 2 * offsets[b].capacity()));
    keys[b].reserve(std::max<std::size_t>(MOST_RECORDS, 2 * keys[b].capacity()));
}

uint32_t RecordMap::IndexAfter(int16_t block, uint32_t after) const {
    const auto& v = offsets[static_cast<std::size_t>(block)];
    return static_cast<uint32_t>(std::upper_bound(v.begin(), v.end(), after) - v.begin());
}

void RecordMap::Shift(int16_t block, uint32_t after, int32_t delta) {
    auto& v = offsets[static_cast<std::size_t>(block)];
    for (auto it = std::upper_bound(v.begin(), v.end(), after); it != v.end(); ++it) {
        *it = static_cast<uint32_t>(static_cast<int64_t>(*it) + delta);
    }
}

void RecordMap::Moved(int16_t from, uint32_t index, int16_t to, uint32_t offset) {
    uint16_t key = keys[static_cast<std::size_t>(from)][index];
    auto t = static_cast<std::size_t>(to);
    offsets[t].push_back(offset);
    keys[t].push_back(key);
    First& f = Slot(key);
    if (f.block == from && f.index == index && f.count == 1) {
        f.block = to;
        f.index = static_cast<uint32_t>(offsets[t].size() - 1);
    }
}

// Allocates nothing (it ends a spill whose records have moved already).
void RecordMap::Truncate(int16_t block, uint32_t index) {
    auto b = static_cast<std::size_t>(block);
    for (std::size_t d = index; d < keys[b].size(); ++d) {
        const uint16_t key = keys[b][d];
        First& f = Slot(key); // its page is there: the key has a record
        if (f.block != block || f.index < index) continue;
        // A key of several records whose first has moved: look again in store
        // order, block b's dropped records aside.
        f.block = -1;
        for (std::size_t s = 0; s < offsets.size() && f.block < 0; ++s) {
            const auto end = s == b ? keys[s].begin() + index : keys[s].end();
            auto it = std::find(keys[s].begin(), end, key);
            if (it != end) {
                f.block = static_cast<int16_t>(s);
                f.index = static_cast<uint32_t>(it - keys[s].begin());
            }
        }
    }
    offsets[b].resize(index);
    keys[b].resize(index);
}

// --- Store -----------------------------------------------------------------

int16_t CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t n) {
    return std::memcmp(a, b, n) == 0 ? 0 : 1;
}

Error Engine::WalkRecords(std::span<const uint8_t> file, TableType type, std::size_t& at,
                          std::vector<uint32_t>& sizes) {
    constexpr std::size_t most = static_cast<std::size_t>(MAX_STORE_BLOCKS) * MAX_RECORD_SIZE;
    const uint8_t* bytes = file.data();
    const std::size_t size = file.size();
    sizes.clear();
    std::size_t staged = 0;
    for (;;) {
        // The end of the input or the terminator ends the records; a record
        // cut short or malformed is a format error.
        const std::size_t left = size - at;
        if (left == 0) break;
        if (left < 2) return Error::TableFormat;
        const uint8_t* head = bytes + at;
        if (head[0] == 0 && head[1] == 0) {
            at += 2;
            break;
        }
        if ((head[0] & 0x80) != 0) return Error::TableFormat;
        if (left < RECORD_HEAD_SIZE) return Error::TableFormat;
        const uint32_t n = RecordView{const_cast<uint8_t*>(head)}.length();
        if (RECORD_HEAD_SIZE + static_cast<std::size_t>(n) > MAX_RECORD_SIZE) return Error::TableFormat;
        if (left - RECORD_HEAD_SIZE < n) return Error::TableFormat;
        if (!DataIsWellFormed(type, head + RECORD_HEAD_SIZE, n)) return Error::TableFormat;
        const uint32_t s = RECORD_HEAD_SIZE + n;
        sizes.push_back(s);
        staged += s;
        at += s;
        if (staged > most) return Error::FileTooBig;
    }
    return Error::None;
}

// The records of a table file (bytes from `at` on) checked where they lie,
// then copied into the blocks: no staging copy, no reads per record.
Error Engine::LoadRecords(std::span<const uint8_t> file, std::size_t at, TableType type, bool index,
                          std::size_t* consumed) {
    TableStore& st = store;
    const uint8_t* bytes = file.data();
    const std::size_t first = at;
    std::vector<uint32_t> sizes;
    std::vector<int16_t> place;
    const Error walked = WalkRecords(file, type, at, sizes);
    if (consumed != nullptr) *consumed = at;
    if (walked != Error::None) return walked;
    if (!PlaceInBlocks(sizes, place)) return Error::FileTooBig;

    ++store_moves;
    st.last_block = 0;
    if (Error e = AllocateBlock(0); e != Error::None) return e;
    std::size_t from = first;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        while (st.last_block < place[i]) {
            Block(st.last_block)[Used(st.last_block)] = 0;
            ++st.last_block;
            if (Error e = AllocateBlock(st.last_block); e != Error::None) return e;
        }
        const RecordView record{Block(st.last_block) + Used(st.last_block)};
        std::memcpy(record.head, bytes + from, sizes[i]);
        if (index) {
            key_index.Append(record.head[0], record.head[1], 0);
            st.records.Add(st.last_block, Used(st.last_block), record.key());
        }
        Used(st.last_block) += sizes[i];
        from += sizes[i];
    }
    Block(st.last_block)[Used(st.last_block)] = 0;
    // A last block at the fill limit: new records go to the next one.
    if (Used(st.last_block) >= BLOCK_FILL_LIMIT) return CheckLastBlock(Used(st.last_block));
    return Error::None;
}

Error Engine::LoadTable(std::FILE* stream, TableType type, bool index) try {
    if (std::fseek(stream, static_cast<long>(TABLE_HEADER_SIZE), SEEK_SET) != 0) return Error::TableFormat;
    // The rest of the file in one piece (a table is at most three blocks;
    // more than that is read only as far as the loader needs).
    std::vector<uint8_t> bytes;
    constexpr std::size_t chunk = 1 << 16;
    constexpr std::size_t most = static_cast<std::size_t>(MAX_STORE_BLOCKS + 1) * STORE_BLOCK_SIZE + chunk;
    for (;;) {
        const std::size_t had = bytes.size();
        bytes.resize(had + chunk);
        const std::size_t got = std::fread(bytes.data() + had, 1, chunk, stream);
        bytes.resize(had + got);
        if (got < chunk || bytes.size() > most) break;
    }
    std::size_t consumed = 0;
    const Error e = LoadRecords(bytes, 0, type, index, &consumed);
    std::fseek(stream, static_cast<long>(TABLE_HEADER_SIZE + consumed), SEEK_SET);
    return e;
} catch (const std::bad_alloc&) {
    return Error::OutOfMemory; // the file's bytes, or the records' sizes and places
}

Error Engine::LoadTable(std::span<const uint8_t> file, TableType type, bool index, std::size_t* stop_at) try {
    return LoadRecords(file, std::min(file.size(), TABLE_HEADER_SIZE), type, index, stop_at);
} catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
}

Error Engine::ScanTable(std::span<const uint8_t> file, TableType type, std::vector<RecordView>& records) const try {
    records.clear();
    std::size_t at = std::min(file.size(), TABLE_HEADER_SIZE);
    uint8_t* head = const_cast<uint8_t*>(file.data()) + at;
    std::vector<uint32_t> sizes;
    std::vector<int16_t> place;
    const Error e = WalkRecords(file, type, at, sizes);
    records.reserve(sizes.size());
    for (const uint32_t s : sizes) {
        records.push_back(RecordView{head});
        head += s;
    }
    if (e != Error::None) return e;
    return PlaceInBlocks(sizes, place) ? Error::None : Error::FileTooBig;
} catch (const std::bad_alloc&) {
    records.clear();
    return Error::OutOfMemory;
}

Error Engine::AllocateBlock(int16_t n) {
    NoteRecordsMoved(n, 0);
    auto b = static_cast<std::size_t>(n);
    try {
        store.blocks[b] = std::make_unique_for_overwrite<uint8_t[]>(STORE_BLOCK_SIZE);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    store.block_used[b] = 0;
    store.blocks[b][0] = 0;
    return Error::None;
}

void Engine::FlushStore(const ByteSink& sink) {
    for (int16_t b = 0; b <= store.last_block && b < MAX_STORE_BLOCKS; ++b) {
        auto i = static_cast<std::size_t>(b);
        if (store.blocks[i]) sink(store.blocks[i].get(), store.block_used[i]);
    }
    const uint8_t terminator[2] = {0, 0};
    sink(terminator, 2);
    ReleaseBlocks();
}

void Engine::ReleaseBlocks() {
    ++store_moves;
    for (auto& block : store.blocks) block.reset();
}

Error Engine::RestartNewTable() {
    ++store_moves;
    for (std::size_t b = 1; b < store.blocks.size(); ++b) store.blocks[b].reset();
    store.block_used = {};
    store.last_block = 0;
    store.full = false;
    store.records.Empty();
    key_index.Empty();
    merge_kept.clear();
    merge_leaving.clear();
    merge_leaving_ids.clear();
    repeat_index.valid = false;
    last_merge_key = 0xFFFF;
    if (!store.blocks[0]) return AllocateBlock(0);
    store.blocks[0][0] = 0;
    return Error::None;
}

} // namespace table
