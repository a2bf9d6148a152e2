// SPDX-License-Identifier: Apache-2.0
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
// The repeat search is in repeats.cpp, the moves of records in
// record_moves.cpp.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "table/engine.h"
#include "table/record_moves.h"

namespace table {

Error Engine::StoreLine(TableType type, uint8_t* line, uint16_t& data_length) {
    if (const std::optional<Found> found = FindRecord(line)) {
        return MergeIntoRecord(*found, type != TableType::Characters, line, data_length);
    }
    return AppendLine(line, line + 2, data_length);
}

Error Engine::AppendLine(const uint8_t* key, const uint8_t* data, uint16_t data_length) {
    if (store.full) return Error::FileTooBig; // a new record would need a fourth block
    // Merges may have grown the last block past the fill limit without a
    // spill bringing it back (a long record across the limit).
    if (Error e = RoomInLastBlock(RECORD_HEAD_SIZE + data_length, [] {}); e != Error::None) return e;
    AppendRecord(key, data, data_length);
    return CheckLastBlock(Used(store.last_block));
}

std::optional<Engine::Found> Engine::FindRecord(const uint8_t* key) const {
    const auto k0 = static_cast<uint8_t>(key[0] & 0x7F);
    const uint8_t k1 = key[1];
    Found found;
    if (!store.records.Find(static_cast<uint16_t>(k0 << 8 | k1), found.block, found.offset)) return std::nullopt;
    found.index_pos = key_index.Find(k0, k1);
    if (found.index_pos >= 0) found.added = key_index.entries[static_cast<std::size_t>(found.index_pos)].count;
    return found;
}

// A new record at the end of the last block.
void Engine::AppendRecord(const uint8_t* key, const uint8_t* data, uint16_t data_length) {
    const int16_t block = store.last_block;
    const uint32_t offset = Used(block);
    const auto k0 = static_cast<uint8_t>(key[0] & 0x7F);
    const uint8_t k1 = key[1];
    key_index.Append(k0, k1, data_length);
    const RecordView record{Block(block) + offset};
    record.head[0] = k0;
    record.head[1] = k1;
    record.set_length(data_length);
    std::memcpy(record.data(), data, data_length);
    store.records.Add(block, offset, record.key());
    Used(block) = offset + record.size();
    Block(block)[Used(block)] = 0;
}

// The record's data becomes: its added part (the first `added` bytes), the
// line's entries that the added part lacks, then its earlier part without
// the entries the line holds. Each entry of the line is looked up in the
// record as it stands after the entries before it: found in the added part,
// it is dropped from the line; found in the earlier part, that entry leaves.
// The record is changed only once the whole line has been looked at and the
// record's room is settled, so that a failure before leaves the record as it
// was. The lookups go through an index of the record's entries when the
// same record takes line after line (the walks otherwise).
Error Engine::MergeIntoRecord(const Found& found, bool phrases, uint8_t* line, uint16_t& data_length) {
    int16_t block = found.block;
    uint32_t data_offset = found.offset + RECORD_HEAD_SIZE;
    uint16_t added = found.added;
    const int32_t index_entry = found.index_pos;
    const RecordView head{Block(block) + data_offset - RECORD_HEAD_SIZE};
    const uint32_t h = head.length();
    const uint16_t key = head.key();
    // A count beyond the data (a key held by several records of a table,
    // whose first record has moved) counts the whole data as added.
    if (added > h) added = static_cast<uint16_t>(h);
    const uint32_t length = data_length;

    std::vector<uint8_t>& kept = merge_kept;
    std::vector<MergeEntry>& leaving = merge_leaving;
    kept.clear();
    leaving.clear();

    const MergeLook look{Block(block), data_offset, h, added, line + 2, length, phrases};
    const uint64_t moves_before = store_moves;
    RepeatIndex& x = repeat_index;
    bool indexed = false;
    if (repeat_search != nullptr) {
        x.valid = false;
        repeat_search(look, kept, leaving);
    } else {
        indexed = x.valid && x.key == key && x.block == block && x.data_offset == data_offset && x.h == h &&
                  x.added == added && x.moves == store_moves && x.phrases == phrases;
        // An index pays when the record takes another line, or a long one.
        if (!indexed && (last_merge_key == key || static_cast<uint64_t>(length) * h > 65536)) {
            indexed = BuildRepeatIndex(look, key, block);
        }
        if (indexed) {
            x.valid = false; // until the merge is done
            IndexedRepeats(look);
        } else {
            x.valid = false;
            ScanRepeats(look);
        }
    }
    last_merge_key = key;
    uint32_t leaving_size = 0;
    for (const MergeEntry& l : leaving) leaving_size += l.size;

    const auto kept_size = static_cast<uint32_t>(kept.size());
    const uint32_t new_h = h - leaving_size + kept_size;
    data_length = static_cast<uint16_t>(kept_size);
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

    // In one pass: the earlier part closes over its leaving entries, the
    // rest of the block moves by the change of length, the earlier part
    // moves behind the kept entries, which go in after the added part.
    uint8_t* base = Block(block);
    uint8_t* data = base + data_offset;
    uint32_t earlier_end = h;
    if (!leaving.empty()) {
        std::sort(leaving.begin(), leaving.end(),
                  [](const MergeEntry& a, const MergeEntry& b) { return a.position < b.position; });
        uint32_t to = leaving.front().position;
        for (std::size_t n = 0; n < leaving.size(); ++n) {
            const uint32_t from = leaving[n].position + leaving[n].size;
            const uint32_t until = n + 1 < leaving.size() ? leaving[n + 1].position : h;
            MoveBytes(data + to, data + from, until - from);
            to += until - from;
        }
        earlier_end = to;
    }
    const uint32_t tail = Used(block) - (data_offset + h);
    if (new_h != h) MoveBytes(data + new_h, data + h, tail);
    if (kept_size > 0) {
        MoveBytes(data + added + kept_size, data + added, earlier_end - added);
        std::memcpy(data + added, kept.data(), kept_size);
    }
    Used(block) = data_offset + new_h + tail;
    if (new_h != h) {
        store.records.Shift(block, data_offset - RECORD_HEAD_SIZE,
                            static_cast<int32_t>(new_h) - static_cast<int32_t>(h));
    }
    RecordView{data - RECORD_HEAD_SIZE}.set_length(new_h);
    base[Used(block)] = 0;

    if (indexed && index_entry >= 0 && store_moves == moves_before) SettleRepeatIndex(look, block, data_offset);

    if (Used(block) > BLOCK_SPILL_LIMIT) return SpillBlock(block);
    return Error::None;
}

} // namespace table
