// SPDX-License-Identifier: Apache-2.0
#include "ctlkey/hotkeysu.h"

#include <algorithm>
#include <cstddef>

#include "ctlkey/state.h"
#include "machine/interrupts.h"
#include "machine/regs.h"
#include "protocol/resident_calls.h"
#include "resident/code_set_switch.h"
#include "resident/resident.h"
#include "terminal/console.h"

namespace ctlkey {

namespace {

// printc's switch of the display code set to Big5, with its cleanup action.
resident::CodeSetSwitch printc_switch{resident::RUN_CHANGES_HIGH};

constexpr uint16_t SCREEN_CELLS = 80 * 25;

// Clears the whole of BX, so callers must set the attribute in BL after this call, not before.
machine::Regs VideoCall(uint16_t ax) {
    machine::Regs r;
    r.ax = ax;
    r.bx = 0; // BH: display page 0
    return r;
}

} // namespace

void CLS() {
    // Function 09h writes from the cursor and does not move it, so this both starts the fill at
    // the corner and leaves the cursor there afterwards.
    LOCATE(0, 0);
    machine::Regs r = VideoCall(0x0920); // write AL=20h ...
    r.set_bl(ATTR_NORMAL);               // ... with attribute 07h ...
    r.cx = SCREEN_CELLS;                 // ... 2000 times from (0, 0)
    machine::int10(r);
}

void LOCATE(uint16_t row, uint16_t column) {
    machine::Regs r = VideoCall(0x0200); // set cursor: DH row, DL column
    r.set_dh(static_cast<uint8_t>(row & 0xFF));
    r.set_dl(static_cast<uint8_t>(column & 0xFF));
    machine::int10(r);
}

void INVERSE_CHAR(uint16_t row, uint16_t column, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        // Neither the read nor the write advances the cursor, so each cell has to be addressed
        // anew. The cursor ends on the last cell treated, and callers must place it again before
        // further output.
        LOCATE(row, static_cast<uint16_t>(column + i));
        machine::Regs read = VideoCall(0x0800); // read character: AL back
        machine::int10(read);
        // The character just read goes back in AL with AH=09h, so only the attribute of the cell
        // changes.
        machine::Regs write = VideoCall(static_cast<uint16_t>(0x0900 | read.al()));
        write.set_bl(ATTR_REVERSE);
        write.cx = 1;
        machine::int10(write);
    }
}

uint16_t INPUT_STRING() {
    auto& block = state.console_state.input_block;
    // Wipes the previous line, so a shorter answer leaves none of its characters behind. Typing
    // abc then gives 3 in byte 1 and the letters in bytes 2 to 4.
    block.fill(0);
    block[0] = INPUT_CAPACITY;
    machine::Regs r;
    r.ax = 0x0A00; // buffered input on DS:SI
    r.si = block.data();
    r.si_size = block.size();
    machine::int21(r);
    // The count cannot exceed the capacity; kept inside the block whatever comes back.
    block[1] = static_cast<uint8_t>(std::min<std::size_t>(block[1], INPUT_MAX));
    // Rewinds the reader past the capacity and count bytes, to the first character.
    state.console_state.input_position = 2;
    return block[1];
}

uint16_t GET_INPUT_STRING() {
    auto& block = state.console_state.input_block;
    // Guards only the end of the block, not the typed count: reading beyond the count yields
    // whatever the block holds there. Input therefore asks for exactly count characters.
    if (state.console_state.input_position >= block.size()) return 0;
    return block[state.console_state.input_position++];
}

void Input(InputText& text) {
    const uint16_t count = INPUT_STRING();
    std::size_t i = 0;
    // INPUT_STRING returns at most 19, so the closing zero lands at index 19 at the latest, the
    // last element of text.
    for (; i < count; ++i) text[i] = static_cast<char>(GET_INPUT_STRING());
    text[i] = '\0';
}

void SET_BIG5_STORE_OLD() {
    printc_switch.Switch(CODE_SET_BIG5);
    // Read after Switch, which does the saving. RESTORE_OLD_CODE works from printc_switch and does
    // not use this copy.
    state.console_state.old_code_set = printc_switch.saved_high();
}

void RESTORE_OLD_CODE() {
    printc_switch.Restore();
}

void printc(std::string_view text) {
    SET_BIG5_STORE_OLD();
    terminal::console::Write(text);
    RESTORE_OLD_CODE();
}

void RestoreCodeSetAtEnd() {
    printc_switch.RestoreAtEnd();
}

void ArmCodeSetRestore() {
    printc_switch.Arm();
}

void DisarmCodeSetRestore() {
    printc_switch.Disarm();
}

void SETBECHINESE() {
    const machine::Regs r = resident::ResidentInfo(protocol::INFO, 0);
    // BX is used as the resident's data segment, so the presence test must have succeeded before
    // this is called.
    if ((resident::PeekByte(r.bx, resident::STATUS_BYTE_OFFSET) & resident::STATUS_REQUEST_CHINESE) != 0)
        resident::SetChineseMode();
}

// Must run before the list routines below, which take the segment and descriptor offset from the
// state record. The descriptor lies in the same segment as the word that points to it.
uint16_t GET_HOT_KEY_PARA() {
    const machine::Regs r = resident::ResidentInfo(protocol::INFO, 0);
    state.hotkey_access.resident_segment = r.bx;
    state.hotkey_access.descriptor_offset = resident::PeekWord(r.bx, resident::HOTKEY_DESCRIPTOR_POINTER);
    return state.hotkey_access.descriptor_offset;
}

namespace {

// A field of the descriptor, read from the data area now.
uint16_t DescriptorWord(std::size_t field_offset) {
    // The sum is cut to 16 bits and stays an offset within the segment. With a descriptor at
    // 0500h, the count of list 2 is read from 0506h.
    return resident::PeekWord(state.hotkey_access.resident_segment,
                              static_cast<uint16_t>(state.hotkey_access.descriptor_offset + field_offset));
}

} // namespace

// Aims the cursor at the first word and returns how many words may be walked. Both lists share
// that one cursor, so finish one list before starting the other.
uint16_t GET_HOTKEY_1_INIT() {
    state.hotkey_access.hotkey_cursor = DescriptorWord(offsetof(HotkeyDescriptor, list1_offset));
    return DescriptorWord(offsetof(HotkeyDescriptor, list1_count));
}

uint16_t GET_HOTKEY_2_INIT() {
    state.hotkey_access.hotkey_cursor = DescriptorWord(offsetof(HotkeyDescriptor, list2_offset));
    return DescriptorWord(offsetof(HotkeyDescriptor, list2_count));
}

uint16_t GET_HOTKEY_NEXT() {
    const uint16_t key = resident::PeekWord(state.hotkey_access.resident_segment, state.hotkey_access.hotkey_cursor);
    // Offsets count bytes, hence 2 for each word. Nothing here detects the end of the list; the
    // caller must stop after the count the INIT routine returned.
    state.hotkey_access.hotkey_cursor = static_cast<uint16_t>(state.hotkey_access.hotkey_cursor + 2);
    return key;
}

// Writes at the cursor that reading also moves: after 15 words are read it stands 30 bytes further
// on, so call the INIT routine again before writing the list back.
void SET_HOTKEY_NEXT(uint16_t key) {
    resident::PokeWord(state.hotkey_access.resident_segment, state.hotkey_access.hotkey_cursor, key);
    state.hotkey_access.hotkey_cursor = static_cast<uint16_t>(state.hotkey_access.hotkey_cursor + 2);
}

} // namespace ctlkey
