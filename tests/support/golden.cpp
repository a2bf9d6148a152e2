// SPDX-License-Identifier: Apache-2.0
#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tests/support/run.h"

namespace qltest {

void ExpectGoldenFile(const std::string& relative_path, const std::string& actual) {
    const std::string path = std::string(QL_SOURCE_DIR) + "/tests/golden/" + relative_path;
    if (UpdatingGoldens()) {
        // A rewritten golden fails this run, so that an update never passes
        // unseen: the next run compares with what was written.
        if (FileExists(path) && ReadFile(path) == actual) return;
        WriteFile(path, actual);
        ADD_FAILURE() << "rewrote golden " << path << " (QL_UPDATE_GOLDEN=1): look at the change, then run again";
        return;
    }
    ASSERT_TRUE(FileExists(path)) << path << " is missing (QL_UPDATE_GOLDEN=1 writes it)";
    EXPECT_EQ(actual, ReadFile(path)) << "differs from golden " << path;
}

} // namespace qltest
