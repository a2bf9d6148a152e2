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

// An entry starts a phrase of its own in any neighbourhood.
bool StartsPhrase(const uint8_t* p) {
    return (p[0] & 0x80) == 0;
}

// An entry's bytes behind the kept ones (an entry is a few bytes: no
// general range insert).
void Keep(std::vector<uint8_t>& kept, const uint8_t* entry, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) kept.push_back(entry[k]);
}

bool IsLeaving(const std::vector<Engine::MergeEntry>& leaving, uint32_t position) {
    for (const Engine::MergeEntry& l : leaving) {
        if (l.position == position) return true;
    }
    return false;
}

} // namespace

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
    NoteRecordsMoved(a, cut);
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

// The repeat search as the documented steps do it: each entry of the line
// looked up by a walk over the record.
void Engine::ScanRepeats(const MergeLook& look) {
    const uint8_t* data = look.block + look.data_offset;
    const uint32_t h = look.h;
    // While the line's entries are the record's own from its start, in
    // order (a text merged into the table it came from), the walk would
    // pass over the leaving entries before `in_order` and stop there: that
    // entry is compared alone. The first entry that differs ends the
    // shortcut for the rest of the line.
    bool shortcut = look.added == 0;
    // The whole line so (equal bytes split into the same entries, and the
    // record's entry at the line's end ends there too): every entry leaves
    // and is kept, as the shortcut finds them one by one.
    if (shortcut && look.length > 0 && look.length <= h && std::memcmp(data, look.entries, look.length) == 0 &&
        (look.length == h || !look.phrases || StartsPhrase(data + look.length))) {
        merge_leaving.push_back(MergeEntry{0, look.length});
        merge_kept.insert(merge_kept.end(), look.entries, look.entries + look.length);
        if (!look.phrases) match_offset = static_cast<uint16_t>(look.data_offset + look.length - 2);
        return;
    }
    uint32_t in_order = 0;
    for (uint32_t m = 0; m < look.length;) {
        const uint8_t* entry = look.entries + m;
        const uint32_t i = look.phrases ? PhraseLength(entry, look.entries + look.length + 1) : 2;
        m += i;
        if (shortcut) {
            if (!look.phrases) {
                shortcut = in_order + 2 <= h && data[in_order] == entry[0] && data[in_order + 1] == entry[1];
                if (shortcut) match_offset = static_cast<uint16_t>(look.data_offset + in_order);
            } else {
                shortcut = in_order < h && PhraseLength(data + in_order, data + h + 1) == i &&
                           CompareBytes(data + in_order, entry, static_cast<uint16_t>(i)) == 0;
            }
            if (shortcut) {
                merge_leaving.push_back(MergeEntry{in_order, i});
                Keep(merge_kept, entry, i);
                in_order += i;
                continue;
            }
        }
        // The first equal entry that is not leaving: 2-byte units for
        // characters (FindCharacter, its result in match_offset), whole
        // phrases for phrases.
        int64_t q = -1;
        if (!look.phrases) {
            uint32_t from = look.data_offset;
            while (from < look.data_offset + h) {
                match_offset =
                    FindCharacter(entry, look.block, from, static_cast<uint16_t>(look.data_offset + h - from));
                if (match_offset == 0) break;
                const uint32_t p = match_offset - look.data_offset;
                if (!IsLeaving(merge_leaving, p)) {
                    q = p;
                    break;
                }
                from = match_offset + 2u;
            }
        } else {
            for (uint32_t o = 0; o < h;) {
                const uint32_t j = PhraseLength(data + o, data + h + 1);
                if (j == i && !IsLeaving(merge_leaving, o) &&
                    CompareBytes(data + o, entry, static_cast<uint16_t>(i)) == 0) {
                    q = o;
                    break;
                }
                o += j;
            }
        }
        if (q >= 0 && q < look.added) continue; // already added in this run
        if (q >= 0) merge_leaving.push_back(MergeEntry{static_cast<uint32_t>(q), i});
        Keep(merge_kept, entry, i);
    }
}

namespace {

// Fenwick sums over the earlier entries' sizes that have left.
void FenwickAdd(std::vector<uint32_t>& tree, uint32_t k, uint32_t v) {
    for (std::size_t i = k + 1; i <= tree.size(); i += i & (~i + 1)) tree[i - 1] += v;
}

uint32_t FenwickBefore(const std::vector<uint32_t>& tree, uint32_t k) {
    uint32_t sum = 0;
    for (std::size_t i = k; i > 0; i -= i & (~i + 1)) sum += tree[i - 1];
    return sum;
}

} // namespace

// The record's entries by content. False when the record's split would not
// survive a merge (odd lengths, phrases not marked at their start, an added
// part that ends inside an entry): then every line walks the record.
bool Engine::BuildRepeatIndex(const MergeLook& look, uint16_t key, int16_t block) {
    RepeatIndex& x = repeat_index;
    x.valid = false;
    x.slots.clear();
    x.earlier_offset.clear();
    const uint8_t* data = look.block + look.data_offset;
    const uint32_t h = look.h;
    if (h == 0 || h % 2 != 0 || look.added % 2 != 0) return false;
    bool boundary = look.added == 0 || look.added == h;
    for (uint32_t o = 0; o < h;) {
        uint32_t j = 2;
        if (look.phrases) {
            j = PhraseLength(data + o, data + h + 1);
            if (!StartsPhrase(data + o) || o + j > h) return false;
        }
        if (o == look.added) boundary = true;
        if (o < look.added && o + j > look.added) return false;
        RepeatIndex::Slot& slot = x.slots[std::string(reinterpret_cast<const char*>(data + o), j)];
        if (o < look.added) {
            if (!slot.in_added) {
                slot.in_added = true;
                slot.first_added = o;
            }
        } else {
            slot.earlier.push_back(static_cast<uint32_t>(x.earlier_offset.size()));
            x.earlier_offset.push_back(o - look.added);
        }
        o += j;
    }
    if (!boundary) return false;
    x.removed.assign(x.earlier_offset.size(), 0);
    x.key = key;
    x.phrases = look.phrases;
    x.block = block;
    x.data_offset = look.data_offset;
    x.h = h;
    x.added = look.added;
    x.moves = store_moves;
    x.valid = true;
    return true;
}

// The repeat search by the index: the same results as the walks.
void Engine::IndexedRepeats(const MergeLook& look) {
    RepeatIndex& x = repeat_index;
    const uint8_t* data = look.block + look.data_offset;
    x.line_slots.clear();
    x.kept_sizes.clear();
    merge_leaving_ids.clear();
    for (uint32_t m = 0; m < look.length;) {
        const uint8_t* entry = look.entries + m;
        const uint32_t i = look.phrases ? PhraseLength(entry, look.entries + look.length + 1) : 2;
        m += i;
        RepeatIndex::Slot& slot = x.slots[std::string(reinterpret_cast<const char*>(entry), i)];
        if (slot.in_added) {
            if (!look.phrases) match_offset = static_cast<uint16_t>(look.data_offset + slot.first_added);
            continue; // already added in this run
        }
        if (slot.front < slot.earlier.size()) {
            const uint32_t k = slot.earlier[slot.front++];
            const uint32_t q = x.added + x.earlier_offset[k] - FenwickBefore(x.removed, k);
            if (!look.phrases) match_offset = static_cast<uint16_t>(look.data_offset + q);
            merge_leaving.push_back(MergeEntry{q, i});
            merge_leaving_ids.push_back(k);
            merge_leaving_ids.push_back(i);
        } else if (!look.phrases) {
            // Every equal unit is leaving: the walk's last call found the
            // record's last unit, or nothing.
            const bool last = look.h >= 2 && data[look.h - 2] == entry[0] && data[look.h - 1] == entry[1];
            match_offset = last ? static_cast<uint16_t>(look.data_offset + look.h - 2) : 0;
        }
        x.line_slots.push_back(&slot);
        x.kept_sizes.push_back(i);
        Keep(merge_kept, entry, i);
    }
}

// After a merge by the index: the kept entries are in the added part, the
// leaving ones are gone.
void Engine::SettleRepeatIndex(const MergeLook& look, int16_t block, uint32_t data_offset) {
    RepeatIndex& x = repeat_index;
    for (std::size_t n = 0; n + 1 < merge_leaving_ids.size(); n += 2) {
        FenwickAdd(x.removed, merge_leaving_ids[n], merge_leaving_ids[n + 1]);
    }
    uint32_t at = look.added;
    const auto kept_size = static_cast<uint32_t>(merge_kept.size());
    bool clean = true;
    for (std::size_t n = 0; n < x.line_slots.size(); ++n) {
        const uint32_t i = x.kept_sizes[n];
        if (look.phrases && (!StartsPhrase(merge_kept.data() + (at - look.added)) || i % 2 != 0)) clean = false;
        RepeatIndex::Slot& slot = *x.line_slots[n];
        if (!slot.in_added) {
            slot.in_added = true;
            slot.first_added = at;
        }
        at += i;
    }
    x.added = look.added + kept_size;
    x.h = look.h + kept_size;
    for (const MergeEntry& l : merge_leaving) x.h -= l.size;
    x.block = block;
    x.data_offset = data_offset;
    x.valid = clean && at == look.added + kept_size;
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
Error Engine::MergeIntoRecord(int16_t block, uint32_t data_offset, uint16_t added, int32_t index_entry) {
    uint8_t* line = line_buffer.data();
    const RecordView head{Block(block) + data_offset - RECORD_HEAD_SIZE};
    const uint32_t h = head.length();
    const uint16_t key = head.key();
    // A count beyond the data (a key held by several records of a table,
    // whose first record has moved) counts the whole data as added.
    if (added > h) added = static_cast<uint16_t>(h);
    const uint32_t length = line_data_length;
    const bool phrases = text_table_type != TYPE_CHARACTERS;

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
        repeat_search(look, kept, leaving, match_offset);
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
