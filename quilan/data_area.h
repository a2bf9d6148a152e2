// SPDX-License-Identifier: Apache-2.0
// The emulated resident's data area: one 64 KiB segment, kept in the state
// file and mapped shared into every process that uses the resident.
//
//   offset  size  content
//   0000h     8   mark "QLEMU\x1A\x01\x00": a state file of this emulator
//   0008h     1   loaded flag: 1 loaded, 0 unloaded (the resident is absent)
//   0009h     1   message language (0-15)
//   000Ah     1   code-set setting high (display)
//   000Bh     1   code-set setting low
//   000Ch     2   available code sets: bit n = code set n can be converted
//   000Eh     2   version word returned in AX by AH=91h
//   0010h     1   Chinese-mode flag: set by AX=8061h
//   0080h     1   status byte: bit 0 asks programs to request the Chinese mode
//   03BEh     2   offset of the hotkey descriptor, 0 = no hotkey tables
//   0400h     8   hotkey descriptor: list1_offset, list1_count, list2_offset, list2_count
//   0410h    40   list 1: room for 20 hotkey words
//   0440h    40   list 2: room for 20 hotkey words
//   0800h  1056   code-set run record (AH=9Eh, runs.h):
//            0800h  4  lock of the earlier layout (the holder's pid alone): no
//                      longer taken; a value left there is waited for at most
//                      a second and cleared
//            0804h  1  state: 0 none, 1 runs recorded, 2 the last run restoring
//            0805h  1  settings the runs change: bit 0 high, bit 1 low
//            0806h  1  code-set setting high before the first run
//            0807h  1  code-set setting low before the first run
//            0808h  4  pid of the restoring run
//            0810h  8  start time of the restoring run (/proc/PID/stat field 22)
//            0818h  8  lock: holder's pid << 32 | low 32 bits of its start time; 0 = free
//            0820h 1024  64 slots of 16 bytes: pid (4), 0 (4), start time (8); pid 0 = free
//   everything else is 0
//
// Every 16-bit field is aligned, so that each store of a word is one atomic
// 16-bit store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/resident_calls.h"

namespace quilan::area {

inline constexpr std::size_t SIZE = 0x10000;
inline constexpr uint16_t SEGMENT = 0xC800; // returned in BX by AH=91h

inline constexpr uint16_t MARK = 0x0000;
inline constexpr std::size_t MARK_SIZE = 8;
inline constexpr uint8_t MARK_BYTES[MARK_SIZE] = {'Q', 'L', 'E', 'M', 'U', 0x1A, 0x01, 0x00};
inline constexpr uint16_t LOADED = 0x0008;
inline constexpr uint16_t LANGUAGE = 0x0009;
inline constexpr uint16_t CODE_SET_HIGH = 0x000A;
inline constexpr uint16_t CODE_SET_LOW = 0x000B;
inline constexpr uint16_t AVAILABLE = 0x000C;
inline constexpr uint16_t VERSION = 0x000E;
inline constexpr uint16_t CHINESE_MODE = 0x0010;
inline constexpr uint16_t SETTINGS_END = 0x0011;

// The words that programs read: the call protocol's.
inline constexpr uint16_t STATUS_BYTE = protocol::STATUS_BYTE_OFFSET;
inline constexpr uint16_t DESCRIPTOR_POINTER = protocol::HOTKEY_DESCRIPTOR_POINTER;

inline constexpr uint16_t DESCRIPTOR = 0x0400; // HOTKEY_DESCRIPTOR_SIZE: four words
inline constexpr uint16_t LIST1 = 0x0410;
inline constexpr uint16_t LIST2 = 0x0440;
inline constexpr uint16_t LIST_ROOM = 20; // words per list
inline constexpr uint16_t LISTS_END = LIST2 + 2 * LIST_ROOM;

// The code-set run record (see the table above).
inline constexpr uint16_t RUNS = 0x0800;
inline constexpr uint16_t RUN_LOCK_EARLIER = RUNS + 0x00;
inline constexpr uint16_t RUN_STATE = RUNS + 0x04;
inline constexpr uint16_t RUN_MASK = RUNS + 0x05;
inline constexpr uint16_t RUN_SAVED_HIGH = RUNS + 0x06;
inline constexpr uint16_t RUN_SAVED_LOW = RUNS + 0x07;
inline constexpr uint16_t RUN_RESTORER_PID = RUNS + 0x08;
inline constexpr uint16_t RUN_RESTORER_START = RUNS + 0x10;
inline constexpr uint16_t RUN_LOCK = RUNS + 0x18;
inline constexpr uint16_t RUN_SLOTS = RUNS + 0x20;
inline constexpr uint16_t RUN_SLOT_SIZE = 16;
inline constexpr uint16_t RUN_SLOT_COUNT = 64;
inline constexpr uint16_t RUNS_END = RUN_SLOTS + RUN_SLOT_SIZE * RUN_SLOT_COUNT;

inline constexpr uint16_t DEFAULT_VERSION = 0x1F00; // below 2000h: output control slot 6 shows its key
inline constexpr uint16_t DEFAULT_AVAILABLE = (1u << 0) | (1u << 11) | (1u << 13);
inline constexpr uint16_t DEFAULT_LIST1_COUNT = 15;
inline constexpr uint16_t DEFAULT_LIST2_COUNT = 8;

// Default keys, key_scan << 8 | key_flags (08h ALT, 04h CTRL); FFFFh none.
// List 1: the input methods on ALT+F1 ... ALT+F11, the two reserved slots
// empty, the memory and association characters on ALT+F12 and CTRL+F12.
inline constexpr uint16_t DEFAULT_LIST1[DEFAULT_LIST1_COUNT] = {
    0x6808, 0x6908, 0x6A08, 0x6B08, 0x6C08, 0x6D08, 0x6E08, 0x6F08,
    0x7008, 0x7108, 0x8B08, 0xFFFF, 0xFFFF, 0x8C08, 0x8A04,
};
// List 2: the output controls on CTRL+F1 ... CTRL+F8.
inline constexpr uint16_t DEFAULT_LIST2[DEFAULT_LIST2_COUNT] = {
    0x5E04, 0x5F04, 0x6004, 0x6104, 0x6204, 0x6304, 0x6404, 0x6504,
};

static_assert(MARK + MARK_SIZE <= LOADED);
static_assert(AVAILABLE % 2 == 0 && VERSION % 2 == 0);
static_assert(SETTINGS_END <= STATUS_BYTE, "emulator settings stay below the status byte");
static_assert(DESCRIPTOR_POINTER % 2 == 0 && DESCRIPTOR_POINTER + 2 <= DESCRIPTOR);
static_assert(DESCRIPTOR % 2 == 0 && DESCRIPTOR + protocol::HOTKEY_DESCRIPTOR_SIZE <= LIST1);
static_assert(LIST1 % 2 == 0 && LIST1 + 2 * LIST_ROOM <= LIST2);
static_assert(LIST2 % 2 == 0 && LISTS_END <= SIZE);
static_assert(RUNS >= LISTS_END && RUNS > DESCRIPTOR_POINTER + 1, "the run record stays clear of the fixed offsets");
static_assert(RUN_LOCK_EARLIER % 4 == 0 && RUN_RESTORER_PID % 4 == 0 && RUN_RESTORER_START % 8 == 0);
static_assert(RUN_LOCK % 8 == 0 && RUN_RESTORER_START + 8 <= RUN_LOCK && RUN_LOCK + 8 <= RUN_SLOTS);
static_assert(RUN_SLOTS % 8 == 0 && RUN_SLOT_SIZE % 8 == 0);
static_assert(RUNS_END <= SIZE);
static_assert(DEFAULT_VERSION != 0x0000 && DEFAULT_VERSION != protocol::INFO && DEFAULT_VERSION < 0x2000);
static_assert(DEFAULT_LIST1_COUNT <= LIST_ROOM && DEFAULT_LIST2_COUNT <= LIST_ROOM);

} // namespace quilan::area
