// SPDX-License-Identifier: Apache-2.0
#include "tests/support/install.h"

#include "pc/pc.h"
#include "quilan/quilan.h"
#include "terminal/console.h"

namespace qltest {

// Runs the three installers in a fixed order: PC devices, console, then the resident.
void InstallMachine() {
    platform::pc::Install();
    platform::console::Install();
    platform::quilan::Install();
}

} // namespace qltest
