// SPDX-License-Identifier: Apache-2.0
// Binding the emulated resident to the interrupt vector, the segment memory
// and the video BIOS (see quilan.h).
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "pc/video.h"
#include "quilan/data_area.h"
#include "quilan/quilan.h"
#include "quilan/services.h"
#include "quilan/state.h"

namespace quilan {
namespace {

// The code-set setting high, as AH=91h gives it in DL bits 4-7.
uint8_t DisplayCodeSetting() {
    const uint8_t* base = DataArea();
    if (base == nullptr || machine::LoadByte(base, area::LOADED) == 0) {
        return 0;
    }
    return machine::LoadByte(base, area::CODE_SET_HIGH) & 0x0F;
}

// The vector entry the resident replaced: the video BIOS.
machine::InterruptVector g_below = nullptr;

// The resident's own calls, every other one passed on.
void ResidentInt10(machine::Regs& r) {
    if (!Int10(r) && g_below != nullptr) {
        g_below(r);
    }
}

uint8_t* ResidentMemory(uint16_t segment) {
    return segment == area::SEGMENT ? DataArea() : nullptr;
}

} // namespace

void Install() {
    const machine::InterruptVector below = machine::SetInt10Vector(&ResidentInt10);
    if (below != &ResidentInt10) {
        g_below = below;
    }
    machine::SetSegmentMemory(&ResidentMemory);
    pc::video::SetDisplayCodeSetSource(&DisplayCodeSetting);
}

} // namespace quilan
