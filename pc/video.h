// SPDX-License-Identifier: Apache-2.0
// The video BIOS of the PC: it owns the text screen of display page 0 and
// serves INT 10h AH=02h set cursor (BH page, DH row, DL column), 03h read
// cursor (DH row, DL column back), 08h read character and attribute at the
// cursor (AL character, AH attribute), 09h write character AL with attribute
// BL CX times from the cursor (the cursor does not move).
//
// A byte is kept with the display code set in force when it is written. The
// video BIOS does not ask anyone for it: it is given a source at start-up
// (the resident's high code-set setting, or a test's own); without one the
// display code set is 0.
#pragma once

#include <cstdint>
#include <functional>

#include "machine/regs.h"
#include "pc/screen.h"

namespace pc::video {

// The emulated text screen (one per process).
Screen& TheScreen();

using CodeSetSource = std::function<uint8_t()>;
// Replace the source; returns the one in force before (empty: code set 0).
CodeSetSource SetDisplayCodeSetSource(CodeSetSource source);
// The display code set in force now.
uint8_t DisplayCodeSet();

// The INT 10h dispatcher; other calls leave the registers as they are.
void Int10(machine::Regs& r);

} // namespace pc::video
