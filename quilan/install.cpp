// Binding the emulated resident to the interrupt vector, the segment memory
// and the video BIOS (see quilan.h).
#include "quilan/quilan.h"

#include "machine/interrupts.h"
#include "machine/memory.h"
#include "pc/video.h"
#include "quilan/data_area.h"
#include "quilan/services.h"
#include "quilan/state.h"

namespace platform::quilan {
namespace {

// The code-set setting high, as AH=91h gives it in DL bits 4-7.
uint8_t DisplayCodeSetting()
{
    const uint8_t* base = DataArea();
    if (base == nullptr || LoadByte(base, area::LOADED) == 0) {
        return 0;
    }
    return LoadByte(base, area::CODE_SET_HIGH) & 0x0F;
}

} // namespace

void Install()
{
    InterruptHandler below = SetInt10Handler({});
    SetInt10Handler([below](Regs& r) {
        if (!Int10(r) && below) {
            below(r);
        }
    });
    SetMemoryResolver([](uint16_t segment) -> uint8_t* {
        return segment == area::SEGMENT ? DataArea() : nullptr;
    });
    video::SetDisplayCodeSetSource(&DisplayCodeSetting);
}

} // namespace platform::quilan
