// The software interrupts: a replaceable handler per interrupt, and the
// default handlers that dispatch to the emulated machine.
#include "platform/interrupts.h"

#include <utility>

#include "platform/quilan/data_area.h"
#include "platform/quilan/state.h"
#include "platform/services.h"

namespace platform {
namespace {

InterruptHandler& Int10Handler()
{
    static InterruptHandler handler;
    return handler;
}

InterruptHandler& Int21Handler()
{
    static InterruptHandler handler;
    return handler;
}

MemoryResolver& Resolver()
{
    static MemoryResolver resolver;
    return resolver;
}

} // namespace

void int10(Regs& r)
{
    // A copy: the handler may replace itself while it runs.
    const InterruptHandler h = Int10Handler();
    if (h) {
        h(r);
    } else {
        DefaultInt10(r);
    }
}

void int21(Regs& r)
{
    // A copy: the handler may replace itself while it runs.
    const InterruptHandler h = Int21Handler();
    if (h) {
        h(r);
    } else {
        DefaultInt21(r);
    }
}

InterruptHandler SetInt10Handler(InterruptHandler h)
{
    return std::exchange(Int10Handler(), std::move(h));
}

bool DefaultInt10InForce()
{
    return !Int10Handler();
}

InterruptHandler SetInt21Handler(InterruptHandler h)
{
    return std::exchange(Int21Handler(), std::move(h));
}

void DefaultInt10(Regs& r)
{
    switch (r.ah()) {
    case 0x02: // set cursor
    case 0x03: // read cursor
    case 0x08: // read character and attribute
    case 0x09: // write character and attribute
        video::Int10(r);
        break;
    default: // the resident's services; anything else leaves the registers as they are
        quilan::Int10(r);
        break;
    }
}

void DefaultInt21(Regs& r)
{
    keyboard::Int21(r);
}

MemoryResolver SetMemoryResolver(MemoryResolver m)
{
    return std::exchange(Resolver(), std::move(m));
}

uint8_t* SegmentBase(uint16_t segment)
{
    const MemoryResolver& m = Resolver();
    if (m) {
        return m(segment);
    }
    return segment == quilan::area::SEGMENT ? quilan::DataArea() : nullptr;
}

} // namespace platform
