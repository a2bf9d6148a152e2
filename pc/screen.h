// SPDX-License-Identifier: Apache-2.0
// The emulated 80 x 25 text screen of display page 0.
//
// Each of the 2,000 cells holds a character byte, an attribute byte and the
// display code set that was in force when the byte was written, so that a
// double-byte character keeps its meaning when the code set changes later.
// A double-byte character is a lead byte in one cell and its trail byte in
// the next cell of the same row; it is decoded with the code set of the lead
// cell. Teletype output marks the two cells of each pair it writes, so that a
// character written over half of an older one is shown as written, and the
// half left of the older one as a blank.
//
// The model knows nothing of terminals: an observer (the renderer) is told of
// the cursor calls and cell writes of the video BIOS, and reads the cells.
//
// The text form of the screen, with the glyphs' widths in a terminal, is
// the terminal layer's (terminal/screen_text.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_CELLS = SCREEN_ROWS * SCREEN_COLUMNS;

inline constexpr uint8_t ATTRIBUTE_NORMAL = 0x07;
inline constexpr uint8_t ATTRIBUTE_REVERSE = 0x70;

// How teletype output wrote a cell: as the lead or the trail byte of a
// double-byte character, or neither (also every cell written by AH=09h).
enum class Half : uint8_t { None, Lead, Trail };

struct Cell {
    uint8_t character = 0x20;
    uint8_t attribute = ATTRIBUTE_NORMAL;
    uint8_t code_set = 0;
    Half half = Half::None;
    bool operator==(const Cell&) const = default;
};

struct Position {
    int row = 0;
    int column = 0;
    bool operator==(const Position&) const = default;
};

// Told of the video BIOS calls that the renderer must follow.
class ScreenObserver {
public:
    virtual ~ScreenObserver() = default;
    virtual void CursorSet(Position from, Position to) = 0;
    // count cells written from `at` (already clipped to the screen).
    virtual void CellsWritten(Position at, int count) = 0;
};

class Screen {
public:
    Screen() = default;

    const Cell& at(int row, int column) const { return cells_[Place(Index(row, column))]; }
    const Cell* row(int r) const { return &cells_[Place(Index(r, 0))]; }
    Position cursor() const { return cursor_; }

    // Every cell blank (20h, 07h), cursor at (0, 0).
    void Reset();

    // Teletype output of one byte written with the given display code set:
    // LF to column 0 of the next row, CR to column 0, BS one column left (not
    // past column 0), BEL not stored (the caller passes it on), any other byte
    // stored at the cursor (keeping the cell's attribute), which advances,
    // wrapping at column 80; beyond the last row the screen scrolls up one row
    // and the new row is blank with attribute 07h.
    void Teletype(uint8_t byte, uint8_t code_set);

    // AH=02h. Rows and columns beyond the screen are clamped to it.
    void SetCursor(int row, int column);

    // AH=09h: `character` with `attribute` `count` times from the cursor,
    // clipped at the end of the screen; the cursor does not move. A cell that
    // already holds the same character byte keeps its code set and its half
    // (an attribute change leaves the text as it was), other cells take
    // `code_set` and no half.
    // Returns the number of cells written.
    int WriteCells(uint8_t character, uint8_t attribute, int count, uint8_t code_set);

    void set_observer(ScreenObserver* o) { observer_ = o; }
    ScreenObserver* observer() const { return observer_; }

private:
    static int Index(int row, int column) { return row * SCREEN_COLUMNS + column; }
    // The cells are a ring of rows (a scroll moves its first row): the
    // place of the cell at a screen index.
    int Place(int index) const {
        const int p = index + top_ * SCREEN_COLUMNS;
        return p >= SCREEN_CELLS ? p - SCREEN_CELLS : p;
    }
    void ScrollUp();

    std::array<Cell, SCREEN_CELLS> cells_{};
    Position cursor_{};
    int top_ = 0;            // the row of cells_ shown first
    int teletype_lead_ = -1; // cell of the lead byte teletype wrote last, awaiting its trail
    ScreenObserver* observer_ = nullptr;
};

} // namespace pc
