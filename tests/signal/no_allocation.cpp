// SPDX-License-Identifier: Apache-2.0
// See no_allocation.h. glibc exports its allocator as __libc_malloc and so
// on; the definitions here take the place of malloc for the whole process.
#include "tests/signal/no_allocation.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QL_NO_ALLOCATION_GUARD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QL_NO_ALLOCATION_GUARD 1
#endif
#endif

// Replaces the process's malloc family with wrappers that look at one flag and then forward to
// glibc. Forbid() sets that flag, and the next wrapper called ends the process through
// CheckAllowed(). Nothing here clears the flag again, so a test calls Forbid() in a child it can
// afford to lose.
extern char** environ;

namespace qltest {
namespace {

// Constant-initialised, so a malloc made before the static constructors run already reads false.
std::atomic<bool> g_forbidden{false};
char* g_empty_environment[] = {nullptr};

[[maybe_unused]] void CheckAllowed() // unused where the sanitizers keep the allocator
{
    if (g_forbidden.load()) {
        // Static text, write and _exit keep the report itself clear of the allocator; stdio could
        // call malloc and come back here.
        static const char text[] = "allocation where none is allowed\n";
        (void)::write(2, text, sizeof text - 1);
        ::_exit(ALLOCATION_STATUS);
    }
}

} // namespace

void Forbid() {
    // Changing the pointer needs no allocator call and leaves the old strings intact.
    environ = g_empty_environment;
    g_forbidden.store(true);
}

#ifdef QL_NO_ALLOCATION_GUARD
bool Available() {
    return false;
}
#else
bool Available() {
    return true;
}
#endif

} // namespace qltest

#ifndef QL_NO_ALLOCATION_GUARD
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
    qltest::CheckAllowed();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    qltest::CheckAllowed();
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
    qltest::CheckAllowed();
    return __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    qltest::CheckAllowed();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    qltest::CheckAllowed();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    qltest::CheckAllowed();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) {
        // The error is the return value, as POSIX has it; *out keeps its old value.
        return ENOMEM;
    }
    *out = p;
    return 0;
}

// Releasing counts as well, even free(nullptr): a handler that interrupted malloc must not enter
// the heap at all.
void free(void* p) {
    qltest::CheckAllowed();
    __libc_free(p);
}
}
#endif
