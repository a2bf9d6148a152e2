// SPDX-License-Identifier: Apache-2.0
// The table store of the converter: the engine's (table/engine.h), with its
// errors turned into the converter's stops and the store written to the
// target's writer.
#include "lexvan/lexvan.h"
#include "lexvan/state.h"
#include "lexvan/stops.h"

namespace lexvan {

void LoadTable(std::FILE* stream) {
    CheckEngine(state.engine.LoadTable(stream, static_cast<table::TableType>(state.table_type)));
}

void LoadTableToRead(std::FILE* stream) {
    const auto type = static_cast<table::TableType>(state.table_type);
    if (stream != nullptr && stream == state.source_memory_stream) {
        // The records stay where they were read (the run's own copy of the
        // source): the same checks and the same order as the store's, without
        // copying them into blocks.
        const auto* bytes = reinterpret_cast<const uint8_t*>(state.source_bytes.data());
        CheckEngine(state.engine.ScanTable(std::span<const uint8_t>(bytes, state.source_bytes.size()), type,
                                           state.source_records));
        return;
    }
    CheckEngine(state.engine.LoadTable(stream, type, false));
}

void AllocateBlock(int16_t n) {
    CheckEngine(state.engine.AllocateBlock(n));
}

void FlushStore() {
    host::SafeFile* out = state.target_writer.get();
    if (state.target_is_table && out != nullptr && out->is_open() && !state.store_flushed) {
        state.engine.FlushStore([out](const uint8_t* data, std::size_t n) { out->Write(data, n); });
        state.store_flushed = true;
    }
    state.engine.ReleaseBlocks();
}

void WriteTableHeader() {
    host::SafeFile* out = state.target_writer.get();
    if (out == nullptr || !out->is_open()) return;
    const auto header = table::TableHeaderBytes(state.text_table_type, state.text_code_set);
    out->Write(header.data(), header.size());
}

} // namespace lexvan
