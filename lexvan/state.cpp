// SPDX-License-Identifier: Apache-2.0
// The converter's one global state record and its reset.
#include "lexvan/state.h"

namespace lexvan {

ConverterState state;

void ResetState() {
    state.code_set_switch.Disarm();
    if (state.source_file != nullptr) std::fclose(state.source_file);
    if (state.target_file != nullptr) std::fclose(state.target_file);
    state = ConverterState{}; // the writer is dropped uncommitted: its temporary file goes
}

} // namespace lexvan
