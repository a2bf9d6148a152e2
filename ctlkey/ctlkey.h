// SPDX-License-Identifier: Apache-2.0
// The control-key setup: start-up, the main menu, the hotkey lists and the
// control file, and the two key editors.
//
// A hotkey word holds the modifier bits (key_flags, BIOS shift-state
// positions) in its low byte and the key's scan code (key_scan) in its high
// byte; FFFFh (NO_KEY) is an empty slot. The lists live in the resident's
// data area; the program's copies of them are in the state record
// (ctlkey/state.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ctlkey/state.h"
#include "keytable/keytable.h"

namespace ctlkey {

inline constexpr uint16_t NO_KEY = 0xFFFF;
inline constexpr uint8_t FLAG_SHIFT = 0x03;
inline constexpr uint8_t FLAG_CTRL = 0x04;
inline constexpr uint8_t FLAG_ALT = 0x08;

// Slot 6 of list 2 (重選, reselect): from NOTICE_VERSION on its editor line
// shows a notice in place of its key.
inline constexpr std::size_t RESELECT_SLOT = 5;
inline constexpr uint16_t NOTICE_VERSION = 0x2000;

// The KeyTable: 63 keys, each with its scan codes pressed with ALT, CTRL
// and SHIFT (0: not offered; keytable/keytable.h); the display names (asc,
// shift_asc in the state record) are filled in at the start of the menu path.
enum class ScanColumn : uint8_t { Alt = 0, Ctrl = 1, Shift = 2 };
inline constexpr const std::array<std::array<uint8_t, 3>, KEY_COUNT>& scan = keytable::SCAN;
void FillKeyNames();

// Start-up and the main menu.
uint16_t TEST_QUILAN();
// A menu answer as a number: leading blanks, one sign, digits up to the
// first other character, 16 bits with wrap-around; 0 without a number.
uint16_t AnswerNumber(const char* text);
int Run(int argc, char** argv);
void MainMenu();

// The lists and the control file.
void ReadHotkeyList(int list);
void WriteHotkeyList(int list);
// A descriptor whose counts the copies hold (at most 20 words a list).
bool HotkeyTablesUsable();
void SaveHotKey();
// true: loaded; false: the file could not be opened or does not fit.
bool LoadControlFile(const std::string& path);

// The key editors.
uint16_t CtlkeyKey();
void PrintKey(uint16_t key, uint16_t y, uint16_t x);
void SelectInput();
void SelectController();

} // namespace ctlkey
