// SPDX-License-Identifier: Apache-2.0
// The machine as every program sets it up at start (the programs' mains, the
// tools that reach the console, the tests' and benchmarks' processes).
#pragma once

namespace startup {

// In this order: every closed standard descriptor given /dev/null (no file
// opened later takes its number), the memory reserve set aside (out of
// memory ends the run as its program says, not by an abort), QL_DISPLAY
// checked, the resident's state path given to the console's absence hint,
// the PC's devices on INT 10h and 21h, the console as the keyboard's, and
// the emulated resident over INT 10h. False when the program must end now
// with status 1 (after "PROGRAM: message" on standard error where there is
// one to say).
[[nodiscard]] bool StartMachine(const char* program);

} // namespace startup
