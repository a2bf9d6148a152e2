// The machine behind the default interrupt handlers. Program code never
// includes this: it calls int10/int21 (platform/interrupts.h).
#pragma once

#include "platform/regs.h"

namespace platform::video {
// INT 10h AH=02h set cursor (BH page, DH row, DL column), 03h read cursor
// (DH row, DL column back), 08h read character and attribute at the cursor
// (AL character, AH attribute), 09h write character AL with attribute BL CX
// times from the cursor (the cursor does not move).
void Int10(Regs& r);
} // namespace platform::video

namespace platform::keyboard {
// INT 21h AH=07h, 08h: one key without echo in AL (CF set at end of input);
// AH=0Ah: buffered line input into SI (byte 0 capacity, byte 1 count back,
// characters from byte 2, ended by CR).
void Int21(Regs& r);
} // namespace platform::keyboard

namespace platform::quilan {
// The emulated resident's INT 10h services. Returns false (registers left as
// they were) when the resident is absent or the call is not one of its own.
bool Int10(Regs& r);
} // namespace platform::quilan
