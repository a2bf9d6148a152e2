// The software interrupts: a replaceable handler per interrupt.
#include "machine/interrupts.h"

#include <utility>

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

} // namespace

void int10(Regs& r)
{
    // A copy: the handler may replace itself while it runs.
    const InterruptHandler h = Int10Handler();
    if (h) {
        h(r);
    }
}

void int21(Regs& r)
{
    // A copy: the handler may replace itself while it runs.
    const InterruptHandler h = Int21Handler();
    if (h) {
        h(r);
    }
}

InterruptHandler SetInt10Handler(InterruptHandler h)
{
    return std::exchange(Int10Handler(), std::move(h));
}

InterruptHandler SetInt21Handler(InterruptHandler h)
{
    return std::exchange(Int21Handler(), std::move(h));
}

} // namespace platform
