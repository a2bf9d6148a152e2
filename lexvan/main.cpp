// The table converter.
#include "lexvan/lexvan.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    if (!platform::console::ReserveStandardDescriptors()) return 1;
    return lexvan::Run(argc, argv);
}
