// SPDX-License-Identifier: Apache-2.0
// Putting a parsed text line into the store: the engine's rules
// (table/insert.cpp), each failure the converter's stop at the same point.
#include "lexvan/lexvan.h"
#include "lexvan/state.h"
#include "lexvan/stops.h"

namespace lexvan {

void StoreLine() {
    CheckEngine(state.StoreLine());
}

int16_t FindRecord() {
    return state.FindRecord();
}

void AppendRecord(int16_t block, uint32_t offset) {
    state.AppendRecord(block, offset);
}

void CheckLastBlock(uint32_t used) {
    CheckEngine(state.CheckLastBlock(used));
}

void MergeIntoRecord(int16_t block, uint32_t data_offset, uint16_t added, int32_t index_entry) {
    CheckEngine(state.MergeIntoRecord(block, data_offset, added, index_entry));
}

void SpillBlock(int16_t block) {
    CheckEngine(state.SpillBlock(block));
}

void DeleteBytes(int16_t block, uint32_t position, uint32_t n) {
    state.DeleteBytes(block, position, n);
}

void MoveBytes(uint8_t* destination, const uint8_t* source, uint32_t n) {
    table::MoveBytes(destination, source, n);
}

uint16_t FindCharacter(const uint8_t* character, const uint8_t* block_base, uint32_t data_offset, uint16_t length) {
    return table::FindCharacter(character, block_base, data_offset, length);
}

} // namespace lexvan
