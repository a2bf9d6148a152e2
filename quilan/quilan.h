// SPDX-License-Identifier: Apache-2.0
// The emulated resident system bound to the machine, by one call at
// start-up (after the PC is installed): its services on INT 10h, passing on
// every other call to the handler they replace; its data area as segment
// C800h of the segment memory; its high code-set setting as the video
// BIOS's display code set (0 while the resident is absent).
#pragma once

namespace quilan {

void Install();

} // namespace quilan
