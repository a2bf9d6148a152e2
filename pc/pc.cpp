// SPDX-License-Identifier: Apache-2.0
// Binding the PC's devices to the interrupt vector.
#include "pc/pc.h"

#include "machine/interrupts.h"
#include "pc/keyboard.h"
#include "pc/video.h"

namespace pc {

void Install() {
    machine::SetInt10Vector(&video::Int10);
    machine::SetInt21Vector(&keyboard::Int21);
}

} // namespace pc
