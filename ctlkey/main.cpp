// The hotkey setup.
#include "ctlkey/ctlkey.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    if (!platform::console::ReserveStandardDescriptors()) return 1;
    return ctlkey::Run(argc, argv);
}
