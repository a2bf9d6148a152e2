// SPDX-License-Identifier: Apache-2.0
// The tests' main: the harness's base environment, then the machine set up
// as the programs' mains set it up.
#include <gtest/gtest.h>

#include "startup/startup.h"
#include "tests/support/environment.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qltest::UseBaseEnvironment();
    if (!startup::StartMachine("tests")) return 1;
    return RUN_ALL_TESTS();
}
