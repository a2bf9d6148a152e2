// The table converter.
#include "lexvan/lexvan.h"
#include "pc/pc.h"
#include "quilan/quilan.h"
#include "terminal/console.h"

int main(int argc, char** argv) {
    if (!platform::console::ReserveStandardDescriptors()) return 1;
    platform::pc::Install();      // video BIOS on INT 10h, DOS keyboard on INT 21h
    platform::console::Install(); // the keyboard echoes through the console
    platform::quilan::Install();  // the emulated resident over INT 10h
    return lexvan::Run(argc, argv);
}
