// SPDX-License-Identifier: Apache-2.0
// The segment memory: the resolver installed at start-up, and the atomic
// accesses (see memory.h).
#include "machine/memory.h"

#include <atomic>
#include <utility>

namespace machine {
namespace {

std::atomic<SegmentMemory> g_memory{nullptr};
MemoryResolver g_resolver; // empty: the bound memory

} // namespace

SegmentMemory SetSegmentMemory(SegmentMemory m) {
    return g_memory.exchange(m);
}

MemoryResolver SetMemoryResolver(MemoryResolver m) {
    return std::exchange(g_resolver, std::move(m));
}

uint8_t* SegmentBase(uint16_t segment) {
    if (g_resolver) {
        return g_resolver(segment);
    }
    const SegmentMemory m = g_memory.load();
    return m != nullptr ? m(segment) : nullptr;
}

uint8_t LoadByte(const uint8_t* base, uint16_t offset) {
    return __atomic_load_n(base + offset, __ATOMIC_SEQ_CST);
}

uint16_t LoadWord(const uint8_t* base, uint16_t offset) {
    if (offset % 2 != 0) {
        const uint8_t lo = LoadByte(base, offset);
        const uint8_t hi = LoadByte(base, static_cast<uint16_t>(offset + 1));
        return static_cast<uint16_t>(lo | (hi << 8));
    }
    // A segment base is word aligned (a mapped page), so an even offset is an aligned word.
    return __atomic_load_n(reinterpret_cast<const uint16_t*>(base + offset), __ATOMIC_SEQ_CST);
}

void StoreByte(uint8_t* base, uint16_t offset, uint8_t value) {
    __atomic_store_n(base + offset, value, __ATOMIC_SEQ_CST);
}

void StoreWord(uint8_t* base, uint16_t offset, uint16_t value) {
    if (offset % 2 != 0) {
        StoreByte(base, offset, static_cast<uint8_t>(value & 0xFF));
        StoreByte(base, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
        return;
    }
    __atomic_store_n(reinterpret_cast<uint16_t*>(base + offset), value, __ATOMIC_SEQ_CST);
}

} // namespace machine
