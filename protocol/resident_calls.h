// SPDX-License-Identifier: Apache-2.0
// The resident's INT 10h services as both sides of the register boundary see
// them: the function numbers, what comes back, and the data-area words that
// programs read. The callers' wrappers (resident/) and the emulated
// resident (quilan/) use these names alone.
//
// A call that no resident answers comes back with AX unchanged: the function
// number itself (Unanswered).
#pragma once

#include <cstdint>

namespace protocol {

// Function numbers (AX; AH alone for the info and the run record).
inline constexpr uint8_t INFO_AH = 0x91;              // AX=9100h
inline constexpr uint16_t INFO = 0x9100;              // AX version, BX data segment, DL high << 4 | low
inline constexpr uint16_t LANGUAGE = 0x804E;          // DH bits 0-3: message language
inline constexpr uint16_t SET_CODE_SET_HIGH = 0x8C08; // BH code set
inline constexpr uint16_t SET_CODE_SET_LOW = 0x8C07;  // BH code set
inline constexpr uint16_t CONVERT_BYTES = 0x9380;     // BL from, BH to, SI, DI, CX count -> AX
inline constexpr uint16_t CONVERT_LINE = 0x9381;      // as 9380h, up to CR (CX=000Dh), LF or NUL -> AX
inline constexpr uint16_t CONVERT_CHAR = 0x9382;      // BL from, BH to, DL first, DH second -> AX
inline constexpr uint16_t CHINESE_MODE = 0x8061;      // request the Chinese mode
inline constexpr uint8_t RUNS_AH = 0x9E;              // the record of the runs that switch the settings
inline constexpr uint16_t RUN_JOIN = 0x9E00;          // BL RUN_CHANGES_* -> AX, BH 1 first, CL high, CH low
inline constexpr uint16_t RUN_LEAVE = 0x9E01;         // -> AX, BL 1 last (then BH changes, CL high, CH low)
inline constexpr uint16_t RUN_RESTORED = 0x9E02;      // the last run's restoring calls are made

// AX back equal to the function number: no resident answered the call.
constexpr bool Unanswered(uint16_t function, uint16_t ax) {
    return ax == function;
}

// The conversions' results (9380h, 9381h).
inline constexpr uint16_t CONVERTED = 0x0000;
inline constexpr uint16_t CONVERT_NO_TABLES = 0x0001; // a code set without tables, or marked unavailable
inline constexpr uint16_t CONVERT_BAD_INPUT = 0x0002; // not whole double-byte characters, or no buffer room
inline constexpr uint16_t CONVERT_NO_EQUIVALENT = 0x0003;
// 9382h: AL first and AH second byte, or one of these for no such character.
constexpr bool NoSuchCharacter(uint16_t ax) {
    return ax == 0x0000 || ax == 0xFFFF;
}
inline constexpr uint16_t NO_CHARACTER = 0x0000; // what the emulated resident returns

// The run record's results (AH=9Eh).
inline constexpr uint16_t RUN_RECORDED = 0x0000;
inline constexpr uint16_t RUN_NO_SLOT = 0x0001;  // join: every slot taken, no record kept
inline constexpr uint16_t RUN_NOT_KEPT = 0x0002; // leave: no record of this run (or its lock not had)
// The settings a run changes (BL of a join, BH of the last leave).
inline constexpr uint8_t RUN_CHANGES_HIGH = 0x01;
inline constexpr uint8_t RUN_CHANGES_LOW = 0x02;

// A code set as the settings take it: above this, no change.
inline constexpr uint8_t LAST_CODE_SET_SETTING = 15;

// The data area's words that programs read (BX of 9100h is its segment).
inline constexpr uint16_t STATUS_BYTE_OFFSET = 0x0080; // bit 0: request Chinese mode
inline constexpr uint8_t STATUS_REQUEST_CHINESE = 0x01;
inline constexpr uint16_t HOTKEY_DESCRIPTOR_POINTER = 0x03BE; // word: descriptor offset, 0 = none
inline constexpr uint16_t HOTKEY_DESCRIPTOR_SIZE = 8;         // four words

} // namespace protocol
