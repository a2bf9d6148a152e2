// The software interrupts: a replaceable handler per interrupt, and the
// default handlers that dispatch to the emulated machine.
#include "platform/interrupts.h"

#include <atomic>
#include <utility>
#include <vector>

#include "platform/quilan/data_area.h"
#include "platform/quilan/state.h"
#include "platform/services.h"

namespace platform {
namespace {

// An installed handler lives on the heap until no call can still be running
// it: a handler may replace itself while it runs, and a signal handler may
// call in while a handler runs. The call path loads a pointer and calls
// through it (no copy, no allocation), so that it is async-signal-safe; the
// default handler needs no object at all. Replaced handlers are freed by a
// later replacement made while no call runs.
struct Slot {
    std::atomic<InterruptHandler*> current{nullptr}; // nullptr: the default
    std::atomic<int> running{0};
    std::vector<InterruptHandler*> retired;
};

Slot g_int10;
Slot g_int21;

void Call(Slot& slot, void (*fallback)(Regs&), Regs& r)
{
    slot.running.fetch_add(1);
    InterruptHandler* h = slot.current.load();
    if (h != nullptr) {
        (*h)(r);
    } else {
        fallback(r);
    }
    slot.running.fetch_sub(1);
}

InterruptHandler Replace(Slot& slot, InterruptHandler h)
{
    InterruptHandler* next = h ? new InterruptHandler(std::move(h)) : nullptr;
    InterruptHandler* old = slot.current.exchange(next);
    InterruptHandler previous = old != nullptr ? *old : InterruptHandler{};
    if (old != nullptr) {
        slot.retired.push_back(old);
    }
    if (slot.running.load() == 0) {
        for (InterruptHandler* r : slot.retired) {
            delete r;
        }
        slot.retired.clear();
    }
    return previous;
}

MemoryResolver g_resolver; // empty: the emulated resident

} // namespace

void int10(Regs& r)
{
    Call(g_int10, &DefaultInt10, r);
}

void int21(Regs& r)
{
    Call(g_int21, &DefaultInt21, r);
}

InterruptHandler SetInt10Handler(InterruptHandler h)
{
    return Replace(g_int10, std::move(h));
}

bool DefaultInt10InForce()
{
    return g_int10.current.load() == nullptr;
}

InterruptHandler SetInt21Handler(InterruptHandler h)
{
    return Replace(g_int21, std::move(h));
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
    return std::exchange(g_resolver, std::move(m));
}

uint8_t* SegmentBase(uint16_t segment)
{
    if (g_resolver) {
        return g_resolver(segment);
    }
    return segment == quilan::area::SEGMENT ? quilan::DataArea() : nullptr;
}

} // namespace platform
