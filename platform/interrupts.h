// Software interrupts as the programs call them.
//
// int10: the video BIOS (AH=02h, 03h, 08h, 09h on page 0) extended by the
// resident Chinese system (AH=91h, AX=804Eh, 8C07h, 8C08h, 9380h-9382h,
// 8061h). int21: the DOS console input calls (AH=07h, 08h, 0Ah).
//
// The default handlers dispatch to the emulated text screen, the keyboard and
// the emulated resident system. Tests install their own handler to play a
// resident that fails conversions, reports odd versions or lacks tables; a
// handler may pass calls it does not play on to the previous one.
//
// int10 and int21 are async-signal-safe with the default handlers (the
// cleanup actions of a signal call the resident through them): the call
// neither copies the handler nor allocates. Replacing a handler is not; it
// is done outside signal handlers.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/regs.h"

namespace platform {

using InterruptHandler = std::function<void(Regs&)>;

void int10(Regs& r);
void int21(Regs& r);

// Replace the handler; returns the one in force before (empty = the default).
InterruptHandler SetInt10Handler(InterruptHandler h);
InterruptHandler SetInt21Handler(InterruptHandler h);

// Whether int10 goes to the default handler (no handler installed). The
// host's own services (AH=9Eh) are only reached then: a handler installed by
// a test plays the documented services, and a host call comes back unchanged.
bool DefaultInt10InForce();

// The default handlers themselves, for handlers that pass calls on.
void DefaultInt10(Regs& r);
void DefaultInt21(Regs& r);

// The resident's data area: 64 KiB addressed by (segment, offset).
// Returns the base of the segment's 64 KiB, or nullptr when nothing is there.
using MemoryResolver = std::function<uint8_t*(uint16_t segment)>;
MemoryResolver SetMemoryResolver(MemoryResolver m); // empty = the emulated resident
uint8_t* SegmentBase(uint16_t segment);

} // namespace platform
