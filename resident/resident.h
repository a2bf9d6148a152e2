// SPDX-License-Identifier: Apache-2.0
// The calls into the resident Chinese system, one typed wrapper per service.
//
// Each wrapper fills the registers exactly as the service is defined and
// calls int10; the results are returned as the callers rely on them. The
// raw Regs are returned where callers read registers themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/regs.h"
#include "protocol/resident_calls.h"

namespace resident {

using protocol::HOTKEY_DESCRIPTOR_POINTER;
using protocol::HOTKEY_DESCRIPTOR_SIZE;
using protocol::STATUS_BYTE_OFFSET;
using protocol::STATUS_REQUEST_CHINESE;
// The region at the start of the segment that the resident keeps for itself
// (its mark, its loaded flag, its settings, the status byte at 0080h); no
// hotkey list may lie in it, nor on the descriptor pointer word.
inline constexpr uint16_t RESIDENT_LOW_FIRST = 0x0000;
inline constexpr uint16_t RESIDENT_LOW_LAST = STATUS_BYTE_OFFSET; // inclusive

// AH=91h. The lexvan presence test passes AX=9100h (absent: AX back 9100h);
// ctlkey sets BX=0 first (absent: BX back 0). Present: AX version word,
// BX data-area segment, DL bits 4-7 high code set, bits 0-3 low code set.
machine::Regs ResidentInfo(uint16_t ax = protocol::INFO, uint16_t bx = 0);

// AX=804Eh: DH bits 0-3 = message language.
machine::Regs ResidentLanguage();

// AX=8C08h / 8C07h, BH = code set.
void SetCodeSetHigh(uint8_t code_set);
void SetCodeSetLow(uint8_t code_set);

// AX=9380h: convert count bytes in place from one code set to another.
// Returns AX (0 = converted).
uint16_t ConvertBytes(uint8_t from, uint8_t to, uint8_t* buffer, std::size_t buffer_size, uint16_t count);

// AX=9381h: convert a line in place up to its CR (CX=000Dh), LF or NUL.
// Returns AX (0 = converted).
uint16_t ConvertLine(uint8_t from, uint8_t to, uint8_t* buffer, std::size_t buffer_size);

// AX=9382h: convert one character (first, second byte). Returns AX:
// 0000h or FFFFh = no such character, else AL first and AH second byte.
uint16_t ConvertChar(uint8_t from, uint8_t to, uint8_t first, uint8_t second);

// AX=8061h: request the Chinese mode.
void SetChineseMode();

// The emulated resident's record of the runs that switch the code-set
// settings (AH=9Eh), so that overlapping runs put them back once, as they
// were before the first run. Reached only through the default int10 (a
// resident played by a test has no such service: `recorded` false). Callable
// from a signal handler.
using protocol::RUN_CHANGES_HIGH;
using protocol::RUN_CHANGES_LOW;

struct CodeSetRun {
    bool recorded = false; // false: no record kept; the caller restores its own settings
    bool edge = false;     // join: the first run; leave: the last live run, which restores
    uint8_t changed = 0;   // leave, last: RUN_CHANGES_* to put back
    uint8_t high = 0;      // the settings before the first run
    uint8_t low = 0;
};

// AX=9E00h, BL = RUN_CHANGES_* this run will change.
CodeSetRun JoinCodeSetRun(uint8_t changes);
// AX=9E01h. When `edge`, set `changed` to high/low, then CodeSetRunRestored.
CodeSetRun LeaveCodeSetRun();
// AX=9E02h: the last run's restoring calls are made.
void CodeSetRunRestored();
// Leave the record; the last live run makes the restoring calls (SetCodeSetHigh,
// SetCodeSetLow with what the first run saved) and says so. False when no
// record was kept: the caller restores its own settings.
bool FinishCodeSetRun();

// The data area. Word stores are single atomic 16-bit stores. Accesses to a
// segment with nothing behind it read 0 and write nothing.
uint8_t PeekByte(uint16_t segment, uint16_t offset);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);

} // namespace resident
