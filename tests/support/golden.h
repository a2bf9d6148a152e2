// SPDX-License-Identifier: Apache-2.0
// Golden files under tests/golden/.
#pragma once

#include <string>

namespace qltest {

// Compares `actual` with tests/golden/<relative_path>; with QL_UPDATE_GOLDEN=1
// in the environment it writes the file instead.
void ExpectGoldenFile(const std::string& relative_path, const std::string& actual);

} // namespace qltest
