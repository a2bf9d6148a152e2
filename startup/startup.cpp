// SPDX-License-Identifier: Apache-2.0
#include "startup/startup.h"

#include <cstdio>
#include <string>

#include "host/reserve.h"
#include "pc/pc.h"
#include "quilan/quilan.h"
#include "quilan/state.h"
#include "terminal/console.h"

namespace startup {

bool StartMachine(const char* program) {
    if (!platform::console::ReserveStandardDescriptors()) return false;
    if (!platform::KeepMemoryReserve()) {
        std::fprintf(stderr, "%s: out of memory\n", program);
        return false;
    }
    if (const std::string error = platform::console::DisplaySettingError(); !error.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return false;
    }
    platform::console::SetStatePathSource(&platform::quilan::StatePath);
    platform::pc::Install();      // video BIOS on INT 10h, DOS keyboard on INT 21h
    platform::console::Install(); // the keyboard echoes through the console
    platform::quilan::Install();  // the emulated resident over INT 10h
    return true;
}

} // namespace startup
