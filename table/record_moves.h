// SPDX-License-Identifier: Apache-2.0
// The room in the last block of the store, which a new record and the
// records moved out of a block both make (record_moves.cpp).
#pragma once

#include <cstdint>

#include "table/engine.h"

namespace table {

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

} // namespace table
