// SPDX-License-Identifier: Apache-2.0
// The machine as a program's main sets it up: the PC's devices, the console
// as the keyboard's, the emulated resident over INT 10h.
#pragma once

namespace qltest {

void InstallMachine();

} // namespace qltest
