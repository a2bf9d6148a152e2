// SPDX-License-Identifier: Apache-2.0
// The software interrupts: the vector entries bound at start-up and the
// replaceable handlers over them.
#include "machine/interrupts.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace machine {
namespace {

// An installed handler lives on the heap until no call can still be running
// it: a handler may replace itself while it runs, and a signal handler may
// call in while a handler runs. The call path loads a pointer and calls
// through it (no copy, no allocation), so that it is async-signal-safe; the
// vector entry is a plain function. Replaced handlers are freed by a later
// replacement made while no call runs.
struct Slot {
    std::atomic<InterruptVector> vector{nullptr};
    std::atomic<InterruptHandler*> current{nullptr}; // nullptr: the vector entry
    std::atomic<int> running{0};
    std::unique_ptr<InterruptHandler> installed;
    std::vector<std::unique_ptr<InterruptHandler>> retired;
};

Slot g_int10;
Slot g_int21;

void CallVector(Slot& slot, Regs& r) {
    const InterruptVector v = slot.vector.load();
    if (v != nullptr) {
        v(r);
    }
}

// The count of running calls is only changed by this thread and by signal
// handlers that interrupt it, which leave it as they found it: plain loads
// and stores, no locked instructions. Inlined into each interrupt, so that a
// call goes straight to its handler or vector entry.
[[gnu::always_inline]] inline void Call(Slot& slot, Regs& r) {
    const int running = slot.running.load(std::memory_order_relaxed);
    slot.running.store(running + 1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    InterruptHandler* h = slot.current.load(std::memory_order_relaxed);
    if (h != nullptr) {
        (*h)(r);
    } else if (const InterruptVector v = slot.vector.load(std::memory_order_relaxed); v != nullptr) {
        v(r); // the vector entry, called directly
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.running.store(running, std::memory_order_relaxed);
}

InterruptHandler Replace(Slot& slot, InterruptHandler h) {
    std::unique_ptr<InterruptHandler> next = h ? std::make_unique<InterruptHandler>(std::move(h)) : nullptr;
    slot.current.store(next.get());
    std::unique_ptr<InterruptHandler> old = std::exchange(slot.installed, std::move(next));
    InterruptHandler previous = old ? *old : InterruptHandler{};
    if (old) {
        slot.retired.push_back(std::move(old));
    }
    if (slot.running.load() == 0) {
        slot.retired.clear();
    }
    return previous;
}

} // namespace

void int10(Regs& r) {
    Call(g_int10, r);
}

void int21(Regs& r) {
    Call(g_int21, r);
}

InterruptVector SetInt10Vector(InterruptVector v) {
    return g_int10.vector.exchange(v);
}

InterruptVector SetInt21Vector(InterruptVector v) {
    return g_int21.vector.exchange(v);
}

InterruptHandler SetInt10Handler(InterruptHandler h) {
    return Replace(g_int10, std::move(h));
}

InterruptHandler SetInt21Handler(InterruptHandler h) {
    return Replace(g_int21, std::move(h));
}

bool DefaultInt10InForce() {
    return g_int10.current.load() == nullptr;
}

void DefaultInt10(Regs& r) {
    CallVector(g_int10, r);
}

} // namespace machine
