// SPDX-License-Identifier: Apache-2.0
// Records moved within the store: the records of a block beyond a cut moved
// to the end of the last block (a spill), a new block opened once the last
// one reaches the fill limit.
#include "table/record_moves.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "table/engine.h"

namespace table {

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

Error Engine::CheckLastBlock(uint32_t used) {
    if (used < BLOCK_FILL_LIMIT) return Error::None;
    if (store.last_block + 1 < MAX_STORE_BLOCKS) {
        ++store.last_block;
        return AllocateBlock(store.last_block);
    }
    store.full = true; // the next record that needs a block is refused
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

void MoveBytes(uint8_t* destination, const uint8_t* source, uint32_t n) {
    if (n > 0) std::memmove(destination, source, n);
}

} // namespace table
