// SPDX-License-Identifier: Apache-2.0
// The repeat search of a merge step by step as documented, for comparison
// with the engine's own (which finds the same entries by other means).
#pragma once

#include <cstdint>
#include <vector>

#include "table/engine.h"

namespace qltest {

// Each entry of the line looked up in the record as it stands: a match in
// the added part is removed from the line, a match in the earlier part is
// deleted from the record at once (reported in `leaving` at its position in
// the record as it was). kept: the line as it is left.
void LiteralRepeats(const table::Engine::MergeLook& look, std::vector<uint8_t>& kept,
                    std::vector<table::Engine::MergeEntry>& leaving);

} // namespace qltest
