// SPDX-License-Identifier: Apache-2.0
// The text screen model (see screen.h).
#include "pc/screen.h"

#include <algorithm>
#include <cstring>

#include "codesets/codesets.h"

namespace pc {

void Screen::Reset() {
    cells_.fill(Cell{});
    top_ = 0;
    cursor_ = {};
    teletype_lead_ = -1;
}

// Moving top_ turns the old first row into the new last one, so no cells are copied; from 24 it
// returns to 0.
void Screen::ScrollUp() {
    // The pending lead is a screen index, which names a different cell once the rows shift.
    teletype_lead_ = -1;
    top_ = top_ + 1 == SCREEN_ROWS ? 0 : top_ + 1;
    // Computed after top_ has moved, so it finds the recycled row; rows are contiguous in the
    // ring, so the fill cannot wrap.
    const int last = Place(Index(SCREEN_ROWS - 1, 0));
    std::fill(cells_.begin() + last, cells_.begin() + last + SCREEN_COLUMNS, Cell{});
}

void Screen::Teletype(uint8_t byte, uint8_t code_set) {
    if (byte == '\n' || byte == '\r' || byte == '\b') teletype_lead_ = -1;
    switch (byte) {
    case '\n':
        cursor_.column = 0;
        ++cursor_.row;
        break;
    case '\r': cursor_.column = 0; break;
    case '\b':
        if (cursor_.column > 0) --cursor_.column;
        break;
    case '\a': break;
    default: {
        const int at = Index(cursor_.row, cursor_.column);
        Cell& cell = cells_[Place(at)];
        cell.character = byte;
        cell.code_set = code_set;
        // The column test keeps a lead at index 79, the end of row 0, from pairing with index 80
        // on the next row.
        if (cursor_.column > 0 && teletype_lead_ == at - 1 && byte >= 0x40) {
            cell.half = Half::Trail;
            teletype_lead_ = -1;
        } else if (byte >= 0x80 && codesets::IsLeadByte(code_set, byte)) {
            cell.half = Half::Lead;
            teletype_lead_ = at;
        } else {
            cell.half = Half::None;
            teletype_lead_ = -1;
        }
        if (++cursor_.column == SCREEN_COLUMNS) {
            cursor_.column = 0;
            ++cursor_.row;
        }
        break;
    }
    }
    // One byte adds at most one row, so a single scroll is enough.
    if (cursor_.row == SCREEN_ROWS) {
        ScrollUp();
        cursor_.row = SCREEN_ROWS - 1;
    }
}

void Screen::SetCursor(int row, int column) {
    Position from = cursor_;
    cursor_.row = std::clamp(row, 0, SCREEN_ROWS - 1);
    cursor_.column = std::clamp(column, 0, SCREEN_COLUMNS - 1);
    if (observer_ != nullptr) observer_->CursorSet(from, cursor_);
}

int Screen::WriteCells(uint8_t character, uint8_t attribute, int count, uint8_t code_set) {
    int start = Index(cursor_.row, cursor_.column);
    // From row 24, column 70, start is 1990 and at most 10 cells are written; a negative count
    // gives 0.
    int n = std::clamp(count, 0, SCREEN_CELLS - start);
    for (int i = 0; i < n; ++i) {
        Cell& cell = cells_[Place(start + i)];
        // Must be tested before the new character is stored, or the cell would always seem
        // unchanged.
        if (cell.character != character) {
            cell.code_set = code_set;
            cell.half = Half::None;
        }
        cell.character = character;
        cell.attribute = attribute;
    }
    if (observer_ != nullptr && n > 0) observer_->CellsWritten(cursor_, n);
    return n;
}

} // namespace pc
