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
    if (!terminal::console::ReserveStandardDescriptors()) return false;
    if (!host::KeepMemoryReserve()) {
        std::fprintf(stderr, "%s: out of memory\n", program);
        return false;
    }
    if (const std::string error = terminal::console::DisplaySettingError(); !error.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return false;
    }
    terminal::console::SetStatePathSource(&quilan::StatePath);
    pc::Install();                // video BIOS on INT 10h, DOS keyboard on INT 21h
    terminal::console::Install(); // the keyboard echoes through the console
    quilan::Install();            // the emulated resident over INT 10h
    return true;
}

} // namespace startup
