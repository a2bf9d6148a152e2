// SPDX-License-Identifier: Apache-2.0
#include "tests/support/merge_model.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/merge_reference.h"

namespace qltest {

// Merges a line into a record by asking LiteralRepeats() which entries stay and which leave, then
// joining three pieces: bytes added before, the line's kept entries, and what remains of the older
// data. MergeModel::Add() sends a line here when its key already has a record.
void MergeLine(ModelRecord& record, const std::string& line, bool phrases) {
    // The record as a block holds it: a head before it (a data offset of 0
    // would read as "not found"), a key byte or the stop byte behind it.
    const std::string block = std::string(4, '\0') + record.data + std::string(2, '\0');
    table::Engine::MergeLook look;
    look.block = reinterpret_cast<const uint8_t*>(block.data());
    look.data_offset = 4;
    look.h = static_cast<uint32_t>(record.data.size());
    look.added = static_cast<uint32_t>(std::min(record.added, record.data.size()));
    look.entries = reinterpret_cast<const uint8_t*>(line.data());
    look.length = static_cast<uint32_t>(line.size());
    look.phrases = phrases;
    std::vector<uint8_t> kept;
    std::vector<table::Engine::MergeEntry> leaving;
    LiteralRepeats(look, kept, leaving);

    // Positions in leaving refer to the data before any removal, so bytes are marked first and
    // skipped afterwards.
    std::vector<bool> gone(record.data.size(), false);
    for (const table::Engine::MergeEntry& l : leaving) {
        for (uint32_t i = 0; i < l.size; ++i) gone[l.position + i] = true;
    }
    std::string earlier;
    for (std::size_t i = look.added; i < record.data.size(); ++i) {
        if (!gone[i]) earlier += record.data[i];
    }
    // With data AABBCC, added 2, line CCDD and phrases off, CC leaves the older part: the result
    // is AACCDDBB and added becomes 6.
    record.data = record.data.substr(0, look.added) + std::string(kept.begin(), kept.end()) + earlier;
    record.added = look.added + kept.size();
}

void MergeModel::Add(const std::string& key, const std::string& line) {
    for (ModelRecord& r : records_) {
        if (r.key == key) {
            MergeLine(r, line, phrases_);
            return;
        }
    }
    // A new record counts as added in full, so a later line's repeats of it are dropped from that
    // line.
    records_.push_back({key, line, line.size()});
}

// The pointer is good until the next Add() or Load(), which may move the records.
const ModelRecord* MergeModel::Find(const std::string& key) const {
    for (const ModelRecord& r : records_) {
        if (r.key == key) return &r;
    }
    return nullptr;
}

} // namespace qltest
