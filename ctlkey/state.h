// SPDX-License-Identifier: Apache-2.0
// CtlkeyState: the control-key setup's program state, one record for the run.
//
// hot_1 and hot_2 are short-lived copies of the resident's two hotkey lists,
// refreshed before every use and written back whole after every accepted
// change; asc and shift_asc are the key names of the KeyTable, filled in at
// the start of the menu path. The console primitives and the hotkey access
// routines (hotkeysu.h) keep their own records here too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "keytable/keytable.h"

namespace ctlkey {

inline constexpr std::size_t HOTKEY_COPY_WORDS = 20;          // words each copy holds
inline constexpr std::size_t KEY_COUNT = keytable::KEY_COUNT; // keys of the KeyTable

inline constexpr uint8_t INPUT_CAPACITY = 20; // the CR that ends a line included
inline constexpr std::size_t INPUT_MAX = INPUT_CAPACITY - 1;

// A typed line: at most 19 characters and a zero byte.
using InputText = std::array<char, INPUT_CAPACITY>;

// What the console primitives keep between calls.
struct ConsoleState {
    // DOS buffered-input block: capacity, count back, then the characters.
    std::array<uint8_t, 2 + INPUT_CAPACITY> input_block{};
    std::size_t input_position = 2;
    uint8_t old_code_set = 0;
};

// What the access routines keep between calls.
struct HotkeyAccess {
    uint16_t resident_segment = 0;
    uint16_t descriptor_offset = 0;
    uint16_t hotkey_cursor = 0;
};

struct CtlkeyState {
    uint16_t QlVersion = 0; // the presence test's version word
    std::array<uint16_t, HOTKEY_COPY_WORDS> hot_1{};
    std::array<uint16_t, HOTKEY_COPY_WORDS> hot_2{};
    uint16_t hot_1_num = 0; // the counts as last read from the descriptor
    uint16_t hot_2_num = 0;
    std::array<std::array<char, 8>, KEY_COUNT> asc{}; // name + LF + NUL
    std::array<std::array<char, 12>, 5> shift_asc{};  // ALT, CTRL, SHIFT (+ two spare)
    ConsoleState console_state;                       // kept by the console primitives between calls
    HotkeyAccess hotkey_access;                       // kept by the hotkey access routines between calls
};

extern CtlkeyState state;

} // namespace ctlkey
