// SPDX-License-Identifier: Apache-2.0
// The hotkey setup.
#include "ctlkey/ctlkey.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
    if (!startup::StartMachine("ctlkey")) return 1;
    return ctlkey::Run(argc, argv);
}
