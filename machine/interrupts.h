// SPDX-License-Identifier: Apache-2.0
// Software interrupts as the programs call them.
//
// int10: the video BIOS (AH=02h, 03h, 08h, 09h on page 0) extended by the
// resident Chinese system (AH=91h, AX=804Eh, 8C07h, 8C08h, 9380h-9382h,
// 8061h). int21: the DOS console input calls (AH=07h, 08h, 0Ah).
//
// Each interrupt has two levels. The vector entry is bound at start-up by the
// install calls of main: the PC's video BIOS and DOS keyboard (pc/pc.h), then
// the resident, which passes the calls that are not its own on to the entry it
// replaced. Over it, tests install a handler of their own to play a resident
// that fails conversions, reports odd versions or lacks tables; a handler may
// pass calls it does not play on to the vector entry (DefaultInt10). An
// interrupt with neither leaves the registers as they are.
//
// int10 and int21 are async-signal-safe (the cleanup actions of a signal call
// the resident through them): the call neither copies a handler nor
// allocates. Replacing a handler is not; it is done outside signal handlers.
#pragma once

#include <functional>

#include "machine/regs.h"

namespace machine {

using InterruptHandler = std::function<void(Regs&)>;
using InterruptVector = void (*)(Regs&);

void int10(Regs& r);
void int21(Regs& r);

// Bind the vector entry; returns the one bound before (nullptr: none).
InterruptVector SetInt10Vector(InterruptVector v);
InterruptVector SetInt21Vector(InterruptVector v);

// Replace the handler over the vector entry; returns the one in force before
// (empty = the vector entry).
InterruptHandler SetInt10Handler(InterruptHandler h);
InterruptHandler SetInt21Handler(InterruptHandler h);

// Whether int10 goes to the vector entry (no handler installed over it). The
// host's own services (AH=9Eh) are only reached then: a handler installed by
// a test plays the documented services, and a host call comes back unchanged.
bool DefaultInt10InForce();

// The vector entry itself, for handlers that pass calls on.
void DefaultInt10(Regs& r);

} // namespace machine
