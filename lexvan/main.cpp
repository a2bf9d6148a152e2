// SPDX-License-Identifier: Apache-2.0
// The table converter.
#include "lexvan/lexvan.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
    if (!startup::StartMachine("lexvan")) return 1;
    return lexvan::Run(argc, argv);
}
