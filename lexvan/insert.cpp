// SPDX-License-Identifier: Apache-2.0
// Putting a parsed text line into the store: the engine's rules
// (table/insert.cpp), each failure the converter's stop at the same point.
#include "lexvan/lexvan.h"
#include "lexvan/state.h"
#include "lexvan/stops.h"

namespace lexvan {

void StoreLine() {
    CheckEngine(state.engine.StoreLine(static_cast<table::TableType>(state.text_table_type), state.line_buffer.data(),
                                       state.line_data_length));
}

int16_t FindRecord() {
    return state.engine.FindRecord(state.line_buffer.data()) ? 1 : 0;
}

} // namespace lexvan
