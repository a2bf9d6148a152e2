// SPDX-License-Identifier: Apache-2.0
// The table converter.
#include <cstdio>
#include <string>

#include "lexvan/lexvan.h"
#include "machine/reserve.h"
#include "pc/pc.h"
#include "quilan/quilan.h"
#include "quilan/state.h"
#include "terminal/console.h"

int main(int argc, char** argv) {
    if (!platform::console::ReserveStandardDescriptors()) return 1;
    platform::KeepMemoryReserve(); // out of memory is the out-of-memory stop, not an abort
    if (const std::string error = platform::console::DisplaySettingError(); !error.empty()) {
        std::fprintf(stderr, "%s: %s\n", "lexvan", error.c_str());
        return 1;
    }
    platform::console::SetStatePathSource(&platform::quilan::StatePath);
    platform::pc::Install();      // video BIOS on INT 10h, DOS keyboard on INT 21h
    platform::console::Install(); // the keyboard echoes through the console
    platform::quilan::Install();  // the emulated resident over INT 10h
    return lexvan::Run(argc, argv);
}
