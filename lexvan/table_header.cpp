// SPDX-License-Identifier: Apache-2.0
// The table file's header check, and the choice of the code set in which an
// export writes its text.
//
// Header: the magic 'Q' 'L' 10h 00h, the table type (0 to 2), the code set
// of the text side (0 to 13, or 15 for none recorded), ten reserved bytes.
#include <algorithm>

#include "lexvan/catalogue.h"
#include "lexvan/lexvan.h"
#include "lexvan/report.h"
#include "lexvan/state.h"
#include "lexvan/stops.h"
#include "machine/interrupts.h"
#include "terminal/console.h"

namespace lexvan {

namespace {

constexpr uint8_t KEY_ENTER = 13;
constexpr std::size_t QUESTION_LIST_MAX = 10;

// DOS key without echo (INT 21h AH=08h); the end of input counts as Enter.
uint8_t ReadKey() {
    machine::Regs r;
    r.ax = 0x0800;
    machine::int21(r);
    if (r.cf) return KEY_ENTER;
    return r.al();
}

// Two columns to the left on page 0, onto the default between the brackets.
void CursorTwoLeft() {
    machine::Regs r;
    r.ax = 0x0300;
    machine::int10(r);
    const uint8_t row = r.dh();
    const uint8_t column = r.dl();
    machine::Regs s;
    s.ax = 0x0200;
    s.set_dh(row);
    s.set_dl(static_cast<uint8_t>(column >= 2 ? column - 2 : 0));
    machine::int10(s);
}

void AskOutputCodeSet() {
    for (std::size_t i = 0; i < QUESTION_LIST_MAX && state.available_code_sets[i] != CODE_SET_END; ++i) {
        PrintMessage("\n    %s", {CodeSetName(state.available_code_sets[i])});
    }
    PrintMessage(catalogue::CODE_SET_QUESTION, {static_cast<int>(state.table_code_set)});
    CursorTwoLeft();
    for (;;) {
        const uint8_t key = ReadKey();
        if (key == KEY_ENTER) break;
        const auto value = static_cast<uint8_t>(key - '0');
        if (IsCodeSetAvailable(value) == 1) {
            state.table_code_set = value;
            break;
        }
    }
    PrintMessage("%d\n\n", {static_cast<int>(state.table_code_set)});
}

} // namespace

int16_t OpenTableHeader(std::FILE* stream) {
    std::fill(state.line_buffer.begin(), state.line_buffer.begin() + TABLE_HEADER_SIZE, uint8_t{0});
    std::clearerr(stream);
    const std::size_t got = std::fread(state.line_buffer.data(), 1, TABLE_HEADER_SIZE, stream);
    std::clearerr(stream);
    std::fseek(stream, 0, SEEK_SET);
    if (got < TableMagic.size() || CompareBytes(state.line_buffer.data(), TableMagic.data(), TableMagic.size()) != 0) {
        return 0;
    }
    // A file that stops inside its header is a table cut short.
    if (got < TABLE_HEADER_SIZE || state.line_buffer[4] > TYPE_ARRAY) {
        StopTableFormat();
    }
    state.table_type = state.line_buffer[4];
    state.table_code_set = state.line_buffer[5];
    if (state.table_code_set != CODE_SET_NATIVE && IsCodeSetAvailable(state.table_code_set) == 0) {
        StopTableCode(state.table_code_set);
    }
    if (state.language < 0 || state.language > 2) {
        StopVersion();
    }
    if (state.merge_mode == 0) ResolveOutputCodeSet();
    return 1;
}

void ResolveOutputCodeSet() {
    switch (state.language) {
    case 0:
        if (state.table_code_set == CODE_SET_NATIVE) {
            state.table_code_set = state.saved_code_set_high;
            SetMemoryTypeName();
            return;
        }
        if (state.table_code_set == state.saved_code_set_low) return;
        AskOutputCodeSet();
        return;
    case 1:
        if (state.table_code_set == CODE_SET_NATIVE) {
            state.table_code_set = CODE_SET_GB;
            SetMemoryTypeName();
        }
        return;
    case 2:
        if (state.table_code_set == CODE_SET_NATIVE) {
            state.table_code_set = CODE_SET_KOREAN;
            SetMemoryTypeName();
        }
        return;
    default: return;
    }
}

} // namespace lexvan
