// SPDX-License-Identifier: Apache-2.0
// The table store of the converter: the engine's (table/table.h), with its
// errors turned into the converter's stops and the store written to the
// target's writer.
#include "lexvan/lexvan.h"
#include "lexvan/state.h"
#include "lexvan/stops.h"

namespace lexvan {

void LoadTable(std::FILE* stream) {
    CheckEngine(state.LoadTable(stream));
}

void LoadTableToRead(std::FILE* stream) {
    if (stream != nullptr && stream == state.source_memory_stream) {
        // The records stay where they were read (the run's own copy of the
        // source): the same checks and the same order as the store's, without
        // copying them into blocks.
        const auto* bytes = reinterpret_cast<const uint8_t*>(state.source_bytes.data());
        CheckEngine(state.ScanTable(std::span<const uint8_t>(bytes, state.source_bytes.size()), state.source_records));
        return;
    }
    CheckEngine(state.LoadTable(stream, false));
}

void AllocateBlock(int16_t n) {
    CheckEngine(state.AllocateBlock(n));
}

void FlushStore() {
    host::SafeFile* out = state.target_writer.get();
    if (state.target_is_table && out != nullptr && out->is_open() && !state.store_flushed) {
        state.FlushStore([out](const uint8_t* data, std::size_t n) { out->Write(data, n); });
        state.store_flushed = true;
    }
    state.ReleaseBlocks();
}

void WriteTableHeader() {
    host::SafeFile* out = state.target_writer.get();
    if (out == nullptr || !out->is_open()) return;
    state.WriteTableHeader([out](const uint8_t* data, std::size_t n) { out->Write(data, n); });
}

} // namespace lexvan
