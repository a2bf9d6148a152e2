// SPDX-License-Identifier: Apache-2.0
// The tests' main: the harness's base environment, then the machine set up
// as the programs' mains set it up.
#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tests/support/install.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qltest::UseBaseEnvironment();
    qltest::InstallMachine();
    return RUN_ALL_TESTS();
}
