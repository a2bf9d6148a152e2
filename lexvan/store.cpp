// The table store: reading a table file into blocks, writing it back, and the
// two indexes beside it.
//
// A table file is a 16-byte header, then records (key 2 bytes, data length 2
// bytes low byte first, data), then two zero bytes. In memory the records lie
// in up to three blocks of STORE_BLOCK_SIZE bytes exactly as in the file, each
// block followed by one zero stop byte at its used count. Loading checks every
// record before it places any, so a bad or oversized table is refused whole.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "lexvan/lexvan.h"
#include "lexvan/state.h"
#include "lexvan/stops.h"

namespace lexvan {

namespace {

constexpr uint32_t MAX_RECORD_SIZE = STORE_BLOCK_SIZE - 1; // a record and the stop byte fill a block
constexpr std::size_t KEY_SLOTS = 0x8000;                  // key0 below 80h, any key1

// Record data splits into whole characters (type 0) or phrases (type 1).
bool DataIsWellFormed(const uint8_t* data, uint32_t n) {
    if (state.table_type == TYPE_CHARACTERS) {
        if (n % 2 != 0) return false;
        for (uint32_t i = 0; i < n; i += 2) {
            if ((data[i] & 0x80) == 0) return false;
        }
        return true;
    }
    if (state.table_type == TYPE_PHRASES) {
        // A phrase starts at a first byte with bit 7 clear; the data must begin one.
        if (n % 2 != 0) return false;
        return n == 0 || (data[0] & 0x80) == 0;
    }
    return true; // array tables: carried as they are
}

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

} // namespace

// --- KeyIndex --------------------------------------------------------------

void KeyIndex::Clear() {
    entries.clear();
    first.clear();
}

void KeyIndex::Append(uint8_t key0, uint8_t key1, uint16_t count) {
    entries.push_back(KeyIndexEntry{key0, key1, count});
    first.emplace(static_cast<uint16_t>(key0 << 8 | key1), static_cast<int32_t>(entries.size() - 1));
}

int32_t KeyIndex::Find(uint8_t key0, uint8_t key1) const {
    auto it = first.find(static_cast<uint16_t>(key0 << 8 | key1));
    return it == first.end() ? -1 : it->second;
}

// --- RecordMap -------------------------------------------------------------

void RecordMap::Clear() {
    for (auto& v : offsets) v.clear();
    for (auto& v : keys) v.clear();
    first.clear();
}

void RecordMap::Add(int16_t block, uint32_t offset, uint16_t key) {
    if (first.empty()) first.resize(KEY_SLOTS);
    auto b = static_cast<std::size_t>(block);
    offsets[b].push_back(offset);
    keys[b].push_back(key);
    First& f = first[key & (KEY_SLOTS - 1)];
    uint32_t index = static_cast<uint32_t>(offsets[b].size() - 1);
    if (f.block < 0 || block < f.block) {
        f.block = block;
        f.index = index;
    }
    ++f.count;
}

bool RecordMap::Find(uint16_t key, int16_t& block, uint32_t& offset) const {
    if (first.empty()) return false;
    const First& f = first[key & (KEY_SLOTS - 1)];
    if (f.block < 0) return false;
    block = f.block;
    offset = offsets[static_cast<std::size_t>(f.block)][f.index];
    return true;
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
    First& f = first[key & (KEY_SLOTS - 1)];
    if (f.block == from && f.index == index && f.count == 1) {
        f.block = to;
        f.index = static_cast<uint32_t>(offsets[t].size() - 1);
    }
}

void RecordMap::Truncate(int16_t block, uint32_t index) {
    auto b = static_cast<std::size_t>(block);
    std::vector<uint16_t> dropped(keys[b].begin() + index, keys[b].end());
    offsets[b].resize(index);
    keys[b].resize(index);
    for (uint16_t key : dropped) {
        First& f = first[key & (KEY_SLOTS - 1)];
        if (f.block != block || f.index < index) continue;
        // A key of several records whose first has moved: look again in store order.
        f.block = -1;
        for (std::size_t s = 0; s < offsets.size() && f.block < 0; ++s) {
            auto it = std::find(keys[s].begin(), keys[s].end(), key);
            if (it != keys[s].end()) {
                f.block = static_cast<int16_t>(s);
                f.index = static_cast<uint32_t>(it - keys[s].begin());
            }
        }
    }
}

// --- Store -----------------------------------------------------------------

int16_t CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t n) {
    return std::memcmp(a, b, n) == 0 ? 0 : 1;
}

// Reads one record to destination, which has room bytes. Returns 1 after a
// whole record, 0 at the terminator or at the end of the file on a record
// boundary. A record cut short, a key byte with bit 7 set, data that does not
// split as its table type needs, or a record larger than room is the
// table-format error.
int16_t ReadRecord(std::FILE* stream, uint8_t* destination, std::size_t room) {
    uint8_t head[4] = {0, 0, 0, 0};
    std::size_t got = std::fread(head, 1, 2, stream);
    if (got == 0) return 0; // no terminator: the table ends here
    if (got < 2) StopTableFormat();
    if (head[0] == 0 && head[1] == 0) return 0;
    if ((head[0] & 0x80) != 0) StopTableFormat();
    if (std::fread(head + 2, 1, 2, stream) != 2) StopTableFormat();
    const RecordView record{destination};
    const uint32_t n = RecordView{head}.length();
    if (RECORD_HEAD_SIZE + static_cast<std::size_t>(n) > room) StopTableFormat();
    std::memcpy(destination, head, RECORD_HEAD_SIZE);
    if (n > 0 && std::fread(record.data(), 1, n, stream) != n) StopTableFormat();
    if (!DataIsWellFormed(record.data(), n)) StopTableFormat();
    state.last_record_size = static_cast<uint16_t>(record.size());
    return 1;
}

void LoadTable(std::FILE* stream) {
    TableStore& st = state.store;
    if (std::fseek(stream, static_cast<long>(TABLE_HEADER_SIZE), SEEK_SET) != 0) StopTableFormat();

    // Every record is read and checked first, then placed.
    constexpr std::size_t most = static_cast<std::size_t>(MAX_STORE_BLOCKS) * MAX_RECORD_SIZE;
    auto staging = std::make_unique_for_overwrite<uint8_t[]>(most + MAX_RECORD_SIZE);
    std::vector<uint32_t> sizes;
    std::size_t staged = 0;
    while (ReadRecord(stream, staging.get() + staged, MAX_RECORD_SIZE) == 1) {
        const uint32_t s = state.last_record_size;
        sizes.push_back(s);
        staged += s;
        if (staged > most) StopFileTooBig();
    }

    std::vector<int16_t> place;
    int blocks = PlaceRecords(sizes, Fill::Rule, place);
    if (blocks > MAX_STORE_BLOCKS) blocks = PlaceRecords(sizes, Fill::SpillLimit, place);
    if (blocks > MAX_STORE_BLOCKS) blocks = PlaceRecords(sizes, Fill::Room, place);
    if (blocks > MAX_STORE_BLOCKS) StopFileTooBig();

    st.last_block = 0;
    AllocateBlock(0);
    std::size_t from = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        while (st.last_block < place[i]) {
            st.blocks[static_cast<std::size_t>(st.last_block)][st.block_used[static_cast<std::size_t>(st.last_block)]] = 0;
            ++st.last_block;
            AllocateBlock(st.last_block);
        }
        auto b = static_cast<std::size_t>(st.last_block);
        const RecordView record{st.blocks[b].get() + st.block_used[b]};
        std::memcpy(record.head, staging.get() + from, sizes[i]);
        state.key_index.Append(record.head[0], record.head[1], 0);
        st.records.Add(st.last_block, st.block_used[b], record.key());
        st.block_used[b] += sizes[i];
        from += sizes[i];
    }
    auto b = static_cast<std::size_t>(st.last_block);
    st.blocks[b][st.block_used[b]] = 0;
    // A last block at the fill limit: new records go to the next one.
    if (st.block_used[b] >= BLOCK_FILL_LIMIT) CheckLastBlock(st.block_used[b]);
}

void AllocateBlock(int16_t n) {
    TableStore& st = state.store;
    auto b = static_cast<std::size_t>(n);
    try {
        st.blocks[b] = std::make_unique_for_overwrite<uint8_t[]>(STORE_BLOCK_SIZE);
    } catch (const std::bad_alloc&) {
        StopOutOfMemory();
    }
    st.block_used[b] = 0;
    st.blocks[b][0] = 0;
}

void FlushStore() {
    TableStore& st = state.store;
    platform::SafeFile* out = state.target_writer.get();
    if (state.target_is_table && out != nullptr && out->is_open() && !state.store_flushed) {
        for (int16_t b = 0; b <= st.last_block && b < MAX_STORE_BLOCKS; ++b) {
            auto i = static_cast<std::size_t>(b);
            if (st.blocks[i]) out->Write(st.blocks[i].get(), st.block_used[i]);
        }
        const uint8_t terminator[2] = {0, 0};
        out->Write(terminator, 2);
        state.store_flushed = true;
    }
    for (auto& block : st.blocks) block.reset();
}

void WriteTableHeader() {
    platform::SafeFile* out = state.target_writer.get();
    if (out == nullptr || !out->is_open()) return;
    uint8_t header[TABLE_HEADER_SIZE] = {};
    std::memcpy(header, TableMagic.data(), TableMagic.size());
    header[4] = static_cast<uint8_t>(state.text_table_type);
    header[5] = static_cast<uint8_t>(state.text_code_set);
    out->Write(header, sizeof header);
}

} // namespace lexvan
