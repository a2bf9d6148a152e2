// SPDX-License-Identifier: Apache-2.0
// The key editors: the KeyTable's names, the composition of a hotkey from a
// modifier group and a key (CtlkeyKey), its display (PrintKey), and the
// editors of list 1 (SelectInput) and list 2 (SelectController).
#include <cstdio>
#include <cstring>

#include "ctlkey/ctlkey.h"
#include "ctlkey/hotkeysu.h"
#include "ctlkey/texts.h"
#include "terminal/console.h"

namespace ctlkey {

namespace {

// The six modifier groups of the modifier menu, choices 1 to 6.
constexpr std::array<uint8_t, 6> MODIFIER_GROUP_FLAGS = {FLAG_ALT,
                                                         FLAG_CTRL,
                                                         FLAG_ALT | FLAG_CTRL,
                                                         FLAG_ALT | FLAG_SHIFT,
                                                         FLAG_CTRL | FLAG_SHIFT,
                                                         FLAG_ALT | FLAG_CTRL | FLAG_SHIFT};

template <std::size_t N>
void StoreName(std::array<char, N>& slot, std::string_view name) {
    slot.fill('\0');
    const std::size_t n = name.size() < N - 2 ? name.size() : N - 2;
    std::memcpy(slot.data(), name.data(), n);
    slot[n] = '\n';
}

template <std::size_t N>
std::string_view Name(const std::array<char, N>& slot) {
    return std::string_view(slot.data(), std::strlen(slot.data()));
}

// Write the text at (row, column) without the code-set switch of printc.
void WritePlainAt(uint16_t row, uint16_t column, std::string_view text) {
    LOCATE(row, column);
    terminal::console::Write(text);
}

void ShowErrorBox() {
    uint16_t row = texts::ERROR_BOX_ROW;
    for (const auto line : texts::ERROR_BOX) {
        LOCATE(row++, texts::ERROR_BOX_COLUMN);
        printc(line);
    }
    for (uint16_t i = 0; i < texts::ERROR_BOX_INVERSE_ROWS; ++i) {
        INVERSE_CHAR(texts::ERROR_BOX_INVERSE_ROW + i, texts::ERROR_BOX_INVERSE_COLUMN, texts::ERROR_BOX_INVERSE_WIDTH);
    }
    LOCATE(texts::ERROR_BOX_PROMPT_ROW, texts::ERROR_BOX_PROMPT_COLUMN);
    InputText ignored{};
    Input(ignored); // waits for Enter
}

// Slot i of an editor's list (0-based) from its menu answer; -1: none.
int ChosenSlot(uint16_t answer, uint16_t count) {
    return answer >= 1 && answer <= count ? answer - 1 : -1;
}

// The prompt of an editor, under its box: reads the answer; false for 0 (back
// to the main menu). A slot chosen gets the key composed in CtlkeyKey, in the
// copy and at once in the resident's list.
bool AnswerAndEdit(int list, std::array<uint16_t, HOTKEY_COPY_WORDS>& hot, uint16_t count) {
    LOCATE(static_cast<uint16_t>(texts::EDITOR_SLOT_ROW + count + texts::EDITOR_PROMPT_BELOW_SLOTS),
           texts::EDITOR_PROMPT_COLUMN);
    InputText answer{};
    Input(answer);
    printc(texts::NEWLINE);
    const uint16_t number = AnswerNumber(answer.data());
    if (number == 0) return false;
    const int slot = ChosenSlot(number, count);
    if (slot < 0) return true;
    const uint16_t key = CtlkeyKey();
    if (key != 0) {
        hot[static_cast<std::size_t>(slot)] = key;
        WriteHotkeyList(list);
    }
    return true;
}

} // namespace

void FillKeyNames() {
    for (std::size_t i = 0; i < KEY_COUNT; ++i) StoreName(state.asc[i], texts::KEY_NAMES[i]);
    for (auto& slot : state.shift_asc) slot.fill('\0');
    for (std::size_t i = 0; i < texts::MODIFIER_NAMES.size(); ++i)
        StoreName(state.shift_asc[i], texts::MODIFIER_NAMES[i]);
}

uint16_t CtlkeyKey() {
    uint8_t key_flags = 0;
    uint8_t key_scan = 0;

    uint16_t row = texts::MODIFIER_MENU_BOX_ROW;
    for (const auto line : texts::MODIFIER_MENU_BOX) {
        LOCATE(row++, texts::MODIFIER_MENU_BOX_COLUMN);
        printc(line);
    }
    LOCATE(texts::MODIFIER_MENU_PROMPT_ROW, texts::MODIFIER_MENU_PROMPT_COLUMN);
    InputText answer{};
    Input(answer);
    printc(texts::NEWLINE);
    const uint16_t group = AnswerNumber(answer.data());
    if (group < 1 || group > MODIFIER_GROUP_FLAGS.size()) return 0; // ＜０＞ 離開 and every other answer

    key_flags = MODIFIER_GROUP_FLAGS[group - 1];
    const auto column = static_cast<std::size_t>((key_flags & FLAG_ALT) != 0 ? ScanColumn::Alt : ScanColumn::Ctrl);

    row = texts::KEY_MENU_BOX_ROW;
    for (const auto line : texts::KEY_MENU_BOX) {
        LOCATE(row++, texts::KEY_MENU_BOX_COLUMN);
        printc(line);
    }

    // Five entries to a row, KEY_MENU_ENTRY_STEP columns apart.
    std::array<std::size_t, KEY_COUNT> entry_row{};
    uint16_t entries = 0;
    uint16_t r = texts::KEY_MENU_ENTRY_ROW;
    uint16_t c = texts::KEY_MENU_ENTRY_COLUMN;
    for (std::size_t k = 0; k < KEY_COUNT; ++k) {
        if (scan[k][column] == 0) continue;
        entry_row[entries++] = k;
        WritePlainAt(r, c, "<  >");
        char number[8] = {};
        std::snprintf(number, sizeof number, "%2d", entries);
        WritePlainAt(r, static_cast<uint16_t>(c + 1), number);
        LOCATE(r, static_cast<uint16_t>(c + 5));
        printc(Name(state.asc[k]));
        c = static_cast<uint16_t>(c + texts::KEY_MENU_ENTRY_STEP);
        if (c >= texts::KEY_MENU_ENTRY_END) {
            c = texts::KEY_MENU_ENTRY_COLUMN;
            ++r;
        }
    }

    LOCATE(texts::KEY_MENU_PROMPT_ROW, texts::KEY_MENU_PROMPT_COLUMN);
    Input(answer);
    const uint16_t entry = AnswerNumber(answer.data());
    if (entry == 0 || entry > entries) {
        ShowErrorBox();
        return 0;
    }
    key_scan = scan[entry_row[entry - 1]][column];
    return static_cast<uint16_t>(key_scan * 256 + key_flags);
}

void PrintKey(uint16_t key, uint16_t y, uint16_t x) {
    LOCATE(y, x);
    if (key == NO_KEY) return; // an empty slot shows nothing
    if ((key & FLAG_ALT) != 0) {
        printc(Name(state.shift_asc[0]));
        x = static_cast<uint16_t>(x + 8);
        LOCATE(y, x);
    }
    if ((key & FLAG_CTRL) != 0) {
        printc(Name(state.shift_asc[1]));
        x = static_cast<uint16_t>(x + 10);
        LOCATE(y, x);
    }
    if ((key & FLAG_SHIFT) != 0) {
        printc(Name(state.shift_asc[2]));
        x = static_cast<uint16_t>(x + 10);
        LOCATE(y, x);
    }
    const uint8_t key_scan = static_cast<uint8_t>(key >> 8);
    if (key_scan == 0) return; // 0 marks a combination not offered, never a key
    for (std::size_t k = 0; k < KEY_COUNT; ++k) {
        for (const uint8_t code : scan[k]) {
            if (code == key_scan) {
                printc(Name(state.asc[k]));
                return;
            }
        }
    }
}

void SelectInput() {
    for (;;) {
        ReadHotkeyList(1);
        CLS();
        LOCATE(texts::EDITOR_BOX_ROW, texts::EDITOR_BOX_COLUMN);
        for (const auto line : texts::INPUT_EDITOR_BOX) printc(line);
        for (uint16_t i = 0; i < state.hot_1_num; ++i) {
            PrintKey(state.hot_1[i], static_cast<uint16_t>(texts::EDITOR_SLOT_ROW + i), texts::EDITOR_SLOT_COLUMN);
        }
        if (!AnswerAndEdit(1, state.hot_1, state.hot_1_num)) return;
    }
}

void SelectController() {
    for (;;) {
        ReadHotkeyList(2);
        CLS();
        LOCATE(texts::EDITOR_BOX_ROW, texts::EDITOR_BOX_COLUMN);
        for (const auto line : texts::CONTROLLER_EDITOR_BOX) printc(line);
        for (uint16_t i = 0; i < state.hot_2_num; ++i) {
            const auto row = static_cast<uint16_t>(texts::EDITOR_SLOT_ROW + i);
            if (i == RESELECT_SLOT && state.QlVersion >= NOTICE_VERSION) {
                // Only the display: the slot keeps its key and can be chosen.
                LOCATE(row, texts::EDITOR_SLOT_COLUMN);
                printc(texts::NOT_IN_THIS_VERSION);
            } else {
                PrintKey(state.hot_2[i], row, texts::EDITOR_SLOT_COLUMN);
            }
        }
        if (!AnswerAndEdit(2, state.hot_2, state.hot_2_num)) return;
    }
}

} // namespace ctlkey
