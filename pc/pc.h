// SPDX-License-Identifier: Apache-2.0
// The PC's devices on the interrupt vector: the video BIOS on INT 10h and
// the DOS keyboard on INT 21h. Called once at start-up, before the resident
// is installed over INT 10h.
#pragma once

namespace pc {

void Install();

} // namespace pc
