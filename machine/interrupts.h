// Software interrupts as the programs call them.
//
// int10: the video BIOS (AH=02h, 03h, 08h, 09h on page 0) extended by the
// resident Chinese system (AH=91h, AX=804Eh, 8C07h, 8C08h, 9380h-9382h,
// 8061h). int21: the DOS console input calls (AH=07h, 08h, 0Ah).
//
// The vector holds one handler per interrupt, bound at start-up: the PC's
// video BIOS and DOS keyboard (pc/pc.h), then the resident, which passes the
// calls that are not its own on to the handler it replaced. An interrupt
// without a handler leaves the registers as they are. Tests install their own
// handler to play a resident that fails conversions, reports odd versions or
// lacks tables; a handler may pass calls it does not play on to the previous
// one.
#pragma once

#include <functional>

#include "machine/regs.h"

namespace platform {

using InterruptHandler = std::function<void(Regs&)>;

void int10(Regs& r);
void int21(Regs& r);

// Replace the handler; returns the one in force before (empty = none).
InterruptHandler SetInt10Handler(InterruptHandler h);
InterruptHandler SetInt21Handler(InterruptHandler h);

} // namespace platform
