// SPDX-License-Identifier: Apache-2.0
// The record of the runs that have switched the code-set settings, kept in
// the data area (data_area.h, RUNS), so that overlapping runs put the
// settings back once, as they were before the first of them began.
//
// INT 10h AH=9Eh (served by Int10, services.cpp):
//   AX=9E00h join:     BL = settings the run changes (bit 0 high, bit 1 low).
//                      AX=0000h recorded: BH = 1 when the caller is the first
//                      (the settings now are recorded), CL/CH = the recorded
//                      high/low settings. AX=0001h no free slot: not recorded.
//   AX=9E01h leave:    AX=0000h: BL = 1 when the caller was the last live run:
//                      it then sets BH's settings (bit 0 high, bit 1 low) to
//                      CL/CH and calls 9E02h; BL = 0: others live, nothing to
//                      do. AX=0002h: the caller was not recorded.
//   AX=9E02h restored: the last run has made its restoring calls; the record
//                      is cleared. AX=0000h.
// A run is its process id with its start time (/proc/PID/stat), so that a
// reused pid is not taken for a live run. Everything here is
// async-signal-safe (no allocation; open/read/close, kill, sigprocmask).
#pragma once

#include <cstdint>

#include "machine/regs.h"

namespace quilan {

// The AH=9Eh services on the data area at `base` (registers as above).
void RunService(uint8_t* base, machine::Regs& r);

// When every recorded run is dead: the recorded settings put back, the
// record cleared. Called for every mapping of a state file.
void RecoverRuns(uint8_t* base);

// Whether the process `pid` started at `start` (0: any start) is alive; a
// zombie counts as dead.
bool RunAlive(uint32_t pid, uint64_t start);

// The start time of this process (0 where it cannot be read).
uint64_t OwnStartTime();

} // namespace quilan
