// SPDX-License-Identifier: Apache-2.0
#include "host/reserve.h"

#include <cstdlib>
#include <new>

namespace host {

namespace {

constexpr std::size_t RESERVE_BYTES = 64 * 1024; // below the size malloc maps on its own
void* g_reserve = nullptr;

// The first failed allocation: the reserve given back, then the failure
// thrown (the exception itself and the unwinding then have room).
void OutOfMemory() {
    std::free(g_reserve);
    g_reserve = nullptr;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

} // namespace

bool KeepMemoryReserve() {
    if (g_reserve != nullptr) return true;
    g_reserve = std::malloc(RESERVE_BYTES);
    if (g_reserve == nullptr) return false;
    // Touched, so that its pages are there to give back.
    for (std::size_t i = 0; i < RESERVE_BYTES; i += 4096) static_cast<volatile char*>(g_reserve)[i] = 0;
    std::set_new_handler(&OutOfMemory);
    return true;
}

void ReleaseMemoryReserve() {
    std::free(g_reserve);
    g_reserve = nullptr;
}

} // namespace host
