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

} // namespace lexvan
