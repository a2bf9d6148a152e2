// SPDX-License-Identifier: Apache-2.0
#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/run.h"

namespace qltest {

void ExpectGoldenFile(const std::string& relative_path, const std::string& actual) {
    const std::string path = std::string(QL_SOURCE_DIR) + "/tests/golden/" + relative_path;
    const char* update = std::getenv("QL_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        WriteFile(path, actual);
        return;
    }
    ASSERT_TRUE(FileExists(path)) << path << " is missing (QL_UPDATE_GOLDEN=1 writes it)";
    EXPECT_EQ(actual, ReadFile(path)) << "differs from golden " << path;
}

} // namespace qltest
