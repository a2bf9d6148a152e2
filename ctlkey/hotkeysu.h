// SPDX-License-Identifier: Apache-2.0
// HOTKEYSU: the console primitives and the access routines of the hotkey
// lists in the resident's data area.
//
// The console primitives work on page 0 of the 80 x 25 text screen through
// the video BIOS (int10) and read lines through DOS (int21 AH=0Ah). Every
// Chinese text goes out through printc, which switches the resident's
// display code set to Big5 for exactly one text.
//
// The access routines keep a cursor into the data area: GET_HOT_KEY_PARA
// finds the segment and the descriptor, GET_HOTKEY_1_INIT / _2_INIT aim the
// cursor at a list, GET_HOTKEY_NEXT / SET_HOTKEY_NEXT move it word by word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codesets/codesets.h"
#include "ctlkey/state.h"

namespace ctlkey {

using codesets::CODE_SET_BIG5; // the code set of every text printc writes
inline constexpr uint8_t ATTR_NORMAL = 0x07;
inline constexpr uint8_t ATTR_REVERSE = 0x70;
// The four words that the word at 03BEh of the data area points to.
struct HotkeyDescriptor {
    uint16_t list1_offset = 0;
    uint16_t list1_count = 0;
    uint16_t list2_offset = 0;
    uint16_t list2_count = 0;
};
static_assert(sizeof(HotkeyDescriptor) == 8);

// Console primitives.
void CLS();
void LOCATE(uint16_t row, uint16_t column);
void INVERSE_CHAR(uint16_t row, uint16_t column, uint16_t count);
uint16_t INPUT_STRING();
uint16_t GET_INPUT_STRING();
void Input(InputText& text);
void printc(std::string_view text);
void SET_BIG5_STORE_OLD();
void RESTORE_OLD_CODE();
void SETBECHINESE();

// Restore the code set saved by a printc that a signal interrupted: the
// cleanup action's work; async-signal-safe.
void RestoreCodeSetAtEnd();
// Register (and unregister) the cleanup action for a run of the program.
void ArmCodeSetRestore();
void DisarmCodeSetRestore();

// Hotkey access routines.
uint16_t GET_HOT_KEY_PARA();
uint16_t GET_HOTKEY_1_INIT();
uint16_t GET_HOTKEY_2_INIT();
uint16_t GET_HOTKEY_NEXT();
void SET_HOTKEY_NEXT(uint16_t key);

} // namespace ctlkey
