// SPDX-License-Identifier: Apache-2.0
// The libFuzzer entry of one target (QL_FUZZ_TARGET names it).
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/support.h"

namespace {

int (*Entry())(const uint8_t*, std::size_t) {
    static const auto entry = [] {
        for (const qlfuzz::Target& t : qlfuzz::TARGETS) {
            if (std::string_view(t.name) == QL_FUZZ_TARGET) return t.entry;
        }
        std::fprintf(stderr, "no fuzz target %s\n", QL_FUZZ_TARGET);
        std::abort();
    }();
    return entry;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qlfuzz::ScratchDir(); // the scratch directory and the resident, once
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return Entry()(data, size);
}
