// SPDX-License-Identifier: Apache-2.0
// The tests' main: the machine set up as the programs' mains set it up.
#include <gtest/gtest.h>

#include "tests/support/install.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qltest::InstallMachine();
    return RUN_ALL_TESTS();
}
