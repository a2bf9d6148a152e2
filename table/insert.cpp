// Putting a parsed text line into the store.
//
// A line whose key the store holds is merged into the first record with that
// key: its entries go behind the part of the record that this run has added
// (the count of the key's index entry) and before what the table held; an
// entry already in the added part is dropped from the line, one in the
// earlier part leaves its old place. A line with a new key is appended to the
// last block. The store keeps to three blocks: a new record that brings the
// last block to BLOCK_FILL_LIMIT opens the next one (or, in the third, marks
// the store full); a merge that leaves a block above BLOCK_SPILL_LIMIT moves
// the records beyond the fill limit to the end of the last block. No block
// ever holds more than STORE_BLOCK_SIZE bytes with its stop byte.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "table/table.h"

namespace table {

namespace {

// Length of the phrase at p: its first character and every following one
// whose first byte has bit 7 set, not reaching end.
uint32_t PhraseLength(const uint8_t* p, const uint8_t* end) {
    uint32_t n = 2;
    while (p + n + 1 < end && (p[n] & 0x80) != 0) n += 2;
    return n;
}

bool IsLeaving(const std::vector<Engine::MergeEntry>& leaving, uint32_t position) {
    for (const Engine::MergeEntry& l : leaving) {
        if (l.position == position) return true;
    }
    return false;
}

} // namespace

// Data position of the first entry of the record (h data bytes at
// data_offset of the block) that equals entry (i bytes), leaving entries not
// counted, so that the record is searched as it stands after them: 2-byte
// units for characters (FindCharacter, its result in match_offset), whole
// phrases for phrases. -1 when no entry is equal.
int64_t Engine::MatchInRecord(int16_t block, uint32_t data_offset, uint32_t h, const uint8_t* entry, uint32_t i,
                              bool phrases) {
    const uint8_t* data = Block(block) + data_offset;
    if (!phrases) {
        uint32_t from = data_offset;
        while (from < data_offset + h) {
            match_offset = FindCharacter(entry, Block(block), from, static_cast<uint16_t>(data_offset + h - from));
            if (match_offset == 0) return -1;
            const uint32_t q = match_offset - data_offset;
            if (!IsLeaving(merge_leaving, q)) return q;
            from = match_offset + 2u;
        }
        return -1;
    }
    for (uint32_t o = 0; o < h;) {
        const uint32_t j = PhraseLength(data + o, data + h + 1);
        if (j == i && !IsLeaving(merge_leaving, o) && CompareBytes(data + o, entry, static_cast<uint16_t>(i)) == 0) {
            return o;
        }
        o += j;
    }
    return -1;
}

// Makes the last block able to take a record of size bytes (and its stop
// byte): a full store, or a last block without room, opens the next block;
// with no block left the result is FileTooBig, after before_stop has run, so
// that a store written then holds every record exactly once.
template <typename BeforeStop>
Error Engine::RoomInLastBlock(uint32_t size, BeforeStop before_stop) {
    bool room = !store.full && Used(store.last_block) + size + 1 <= STORE_BLOCK_SIZE;
    if (room) return Error::None;
    if (store.full || store.last_block + 1 >= MAX_STORE_BLOCKS) {
        before_stop();
        return Error::FileTooBig;
    }
    ++store.last_block;
    return AllocateBlock(store.last_block);
}

// Moves the records of block a from offset cut on to the end of the last
// block, in their order. The record at `tracked` (if any) is kept extra bytes
// of room behind it, and its new place is returned in block/offset.
Error Engine::MoveRecordsOut(int16_t a, uint32_t cut, uint32_t tracked, uint32_t extra, int16_t* block,
                             uint32_t* offset) {
    RecordMap& map = store.records;
    const auto& heads = map.offsets[static_cast<std::size_t>(a)];
    auto first_index = static_cast<uint32_t>(std::lower_bound(heads.begin(), heads.end(), cut) - heads.begin());
    if (cut < Used(a) && a == store.last_block) {
        if (Error e = CheckLastBlock(Used(a)); e != Error::None) return e;
    }
    uint32_t src = cut;
    uint32_t index = first_index;
    int16_t reserved_block = -1; // the block that keeps the extra room
    while (src < Used(a)) {
        uint8_t* record = Block(a) + src;
        const uint32_t s = RecordView{record}.size();
        uint32_t need = s + (src == tracked || store.last_block == reserved_block ? extra : 0);
        Error e = RoomInLastBlock(need, [&] {
            // Take the records already moved out of block a.
            MoveBytes(Block(a) + cut, Block(a) + src, Used(a) - src + 1);
            Used(a) = cut + (Used(a) - src);
        });
        if (e != Error::None) return e;
        int16_t last = store.last_block;
        std::memcpy(Block(last) + Used(last), record, s);
        map.Moved(a, index, last, Used(last));
        if (src == tracked) {
            reserved_block = last;
            *block = last;
            *offset = Used(last);
        }
        Used(last) += s;
        Block(last)[Used(last)] = 0;
        if (e = CheckLastBlock(Used(last)); e != Error::None) return e;
        src += s;
        ++index;
    }
    map.Truncate(a, first_index);
    Used(a) = cut;
    Block(a)[cut] = 0;
    return Error::None;
}

Error Engine::StoreLine() {
    if (FindRecord() != 0) {
        return MergeIntoRecord(found_block, found_offset + RECORD_HEAD_SIZE, found_added, found_index_pos);
    }
    if (store.full) return Error::FileTooBig; // a new record would need a fourth block
    // Merges may have grown the last block past the fill limit without a
    // spill bringing it back (a long record across the limit).
    if (Error e = RoomInLastBlock(RECORD_HEAD_SIZE + line_data_length, [] {}); e != Error::None) return e;
    AppendRecord(store.last_block, Used(store.last_block));
    return CheckLastBlock(Used(store.last_block));
}

int16_t Engine::FindRecord() {
    uint8_t k0 = static_cast<uint8_t>(line_buffer[0] & 0x7F);
    uint8_t k1 = line_buffer[1];
    int16_t block = 0;
    uint32_t offset = 0;
    if (!store.records.Find(static_cast<uint16_t>(k0 << 8 | k1), block, offset)) return 0;
    found_block = block;
    found_offset = offset;
    found_added = 0;
    found_index_pos = key_index.Find(k0, k1);
    if (found_index_pos >= 0) {
        found_added = key_index.entries[static_cast<std::size_t>(found_index_pos)].count;
    }
    return 1;
}

void Engine::AppendRecord(int16_t block, uint32_t offset) {
    uint8_t k0 = static_cast<uint8_t>(line_buffer[0] & 0x7F);
    uint8_t k1 = line_buffer[1];
    uint16_t n = line_data_length;
    key_index.Append(k0, k1, n);
    const RecordView record{Block(block) + offset};
    record.head[0] = k0;
    record.head[1] = k1;
    record.set_length(n);
    std::memcpy(record.data(), line_buffer.data() + 2, n);
    store.records.Add(block, offset, record.key());
    Used(block) = offset + record.size();
    Block(block)[Used(block)] = 0;
}

Error Engine::CheckLastBlock(uint32_t used) {
    if (used < BLOCK_FILL_LIMIT) return Error::None;
    if (store.last_block + 1 < MAX_STORE_BLOCKS) {
        ++store.last_block;
        return AllocateBlock(store.last_block);
    }
    store.full = true; // the next record that needs a block is refused
    return Error::None;
}

// The record's data becomes: its added part (the first `added` bytes), the
// line's entries that the added part lacks, then its earlier part without
// the entries the line holds. Each entry of the line is looked up in the
// record as it stands after the entries before it: found in the added part,
// it is dropped from the line; found in the earlier part, that entry leaves
// (DeleteBytes). The record is changed only once the whole line has been
// looked at and the record's room is settled, so that a failure before
// leaves the record as it was.
Error Engine::MergeIntoRecord(int16_t block, uint32_t data_offset, uint16_t added, int32_t index_entry) {
    uint8_t* line = line_buffer.data();
    const uint32_t h = RecordView{Block(block) + data_offset - RECORD_HEAD_SIZE}.length();
    // A count beyond the data (a key held by several records of a table,
    // whose first record has moved) counts the whole data as added.
    if (added > h) added = static_cast<uint16_t>(h);
    const uint32_t length = line_data_length;
    const bool phrases = text_table_type != TYPE_CHARACTERS;

    std::vector<uint8_t>& kept = merge_kept;
    std::vector<MergeEntry>& leaving = merge_leaving;
    kept.clear();
    leaving.clear();
    uint32_t leaving_size = 0;

    const uint8_t* entries = line + 2;
    for (uint32_t m = 0; m < length;) {
        const uint8_t* entry = entries + m;
        const uint32_t i = phrases ? PhraseLength(entry, entries + length + 1) : 2;
        m += i;
        const int64_t q = MatchInRecord(block, data_offset, h, entry, i, phrases);
        if (q >= 0 && q < added) continue; // already added in this run
        if (q >= 0) {
            leaving.push_back(MergeEntry{static_cast<uint32_t>(q), i});
            leaving_size += i;
        }
        kept.insert(kept.end(), entry, entry + i);
    }
    const auto kept_size = static_cast<uint32_t>(kept.size());
    const uint32_t new_h = h - leaving_size + kept_size;
    line_data_length = static_cast<uint16_t>(kept_size);
    if (kept_size > 0) std::memcpy(line + 2, kept.data(), kept_size);
    line[2 + kept_size] = 0x0D;
    line[3 + kept_size] = 0x0A;
    line[4 + kept_size] = 0;

    if (index_entry >= 0) {
        key_index.entries[static_cast<std::size_t>(index_entry)].count = static_cast<uint16_t>(added + kept_size);
    }

    if (new_h > h && Used(block) + (new_h - h) + 1 > STORE_BLOCK_SIZE) {
        // The grown record would overflow its block: it moves to the end of
        // the last block first, with the records after it.
        if (RECORD_HEAD_SIZE + new_h + 1 > STORE_BLOCK_SIZE) return Error::FileTooBig; // no block can hold it
        int16_t moved_block = block;
        uint32_t moved_head = data_offset - RECORD_HEAD_SIZE;
        if (Error e = MoveRecordsOut(block, moved_head, moved_head, new_h - h, &moved_block, &moved_head);
            e != Error::None) {
            return e;
        }
        block = moved_block;
        data_offset = moved_head + RECORD_HEAD_SIZE;
    }

    // The leaving entries go from the last one back, so that the positions
    // of the others hold.
    std::sort(leaving.begin(), leaving.end(), [](const MergeEntry& x, const MergeEntry& y) { return x.position > y.position; });
    for (const MergeEntry& l : leaving) {
        DeleteBytes(block, data_offset + l.position, l.size);
        Used(block) -= l.size;
    }
    uint8_t* base = Block(block);
    if (kept_size > 0) {
        const uint32_t at = data_offset + added;
        MoveBytes(base + at + kept_size, base + at, Used(block) - at);
        store.records.Shift(block, data_offset - RECORD_HEAD_SIZE, static_cast<int32_t>(kept_size));
        std::memcpy(base + at, kept.data(), kept_size);
        Used(block) += kept_size;
    }
    RecordView{base + data_offset - RECORD_HEAD_SIZE}.set_length(new_h);
    base[Used(block)] = 0;

    if (Used(block) > BLOCK_SPILL_LIMIT) return SpillBlock(block);
    return Error::None;
}

Error Engine::SpillBlock(int16_t a) {
    // The records that begin at or below the fill limit stay.
    RecordMap& map = store.records;
    uint32_t index = map.IndexAfter(a, BLOCK_FILL_LIMIT);
    const auto& heads = map.offsets[static_cast<std::size_t>(a)];
    uint32_t cut = index < heads.size() ? heads[index] : Used(a);
    if (cut >= Used(a)) return Error::None;
    int16_t unused_block = 0;
    uint32_t unused_offset = 0;
    return MoveRecordsOut(a, cut, UINT32_MAX, 0, &unused_block, &unused_offset);
}

void Engine::DeleteBytes(int16_t a, uint32_t position, uint32_t n) {
    uint8_t* base = Block(a);
    MoveBytes(base + position, base + position + n, Used(a) - position - n + 1);
    store.records.Shift(a, position, -static_cast<int32_t>(n));
}

void MoveBytes(uint8_t* destination, const uint8_t* source, uint32_t n) {
    if (n > 0) std::memmove(destination, source, n);
}

uint16_t FindCharacter(const uint8_t* character, const uint8_t* block_base, uint32_t data_offset, uint16_t length) {
    const uint8_t* data = block_base + data_offset;
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        if (data[i] == character[0] && data[i + 1] == character[1]) {
            return static_cast<uint16_t>(data_offset + i);
        }
    }
    return 0;
}

} // namespace table
