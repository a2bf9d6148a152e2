// SPDX-License-Identifier: Apache-2.0
// Golden files under tests/golden/.
#pragma once

#include <string>

namespace qltest {

// Compares `actual` with tests/golden/<relative_path>. In a run started with
// QL_UPDATE_GOLDEN=1 a golden that differs (or is missing) is written
// instead, and the test fails saying so.
void ExpectGoldenFile(const std::string& relative_path, const std::string& actual);

} // namespace qltest
