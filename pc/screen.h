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
// ToText() gives the whole screen as text, for tests and screen dumps:
//   25 lines of 80 columns decoded to UTF-8, each ended by "\n"; trailing
//     blanks are kept. A double-byte character whose glyph is two columns
//     wide fills its two columns; one whose glyph is one column wide (box
//     drawing, some punctuation) is followed by a filler, exactly as the
//     terminal renderer writes it: the line that leaves the glyph to the
//     right (─ after ─ ╭ ╰ ├, ═ after ═ ╞), so that frame lines stay whole
//     and corners meet, else a blank U+0020. The half that remains of a
//     pair whose other half a later teletype pair overwrote is a blank. A
//     cell that cannot be shown
//     is '?': a control byte (01h-1Fh, 7Fh), a byte of 80h or more that does
//     not begin a character of its code set, a lead byte in column 79 or
//     before a byte below 40h, and both cells of a lead and trail pair
//     without a character in its code set. A 00h cell is a blank.
//   a separator line of 80 '-' and "\n";
//   25 lines of 80 attribute marks, each ended by "\n": '.' 07h (normal),
//     '#' 70h (reverse), '0'-'9', 'A'-'F' the foreground digit of any other
//     attribute with a black background (00h-0Fh), '*' any other attribute.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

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

// One glyph of a decoded row: what is shown from `column` on, `width` columns.
struct Glyph {
    int column = 0;
    int width = 1;          // 1, or 2 for a double-byte character
    char32_t scalar = U' '; // the character shown
    char32_t filler = 0;    // one-column glyph of a pair: what follows it (0: none)
};

// The filler shown after a one-column glyph of a double-byte character: the
// stroke that leaves it to the right, or a blank.
char32_t FillerAfter(char32_t glyph);

// Columns a Unicode scalar takes in a terminal: 2 for East Asian wide and
// full-width characters, 0 for combining marks, 1 otherwise (ambiguous-width
// characters such as box drawing count as 1, as terminals show them).
int TerminalWidth(char32_t c);

// Appends the UTF-8 form of c.
void AppendUtf8(std::string& out, char32_t c);

// Decodes one row into glyphs, left to right; returns how many (at most 80).
int DecodeRow(const Cell* row, std::array<Glyph, SCREEN_COLUMNS>& glyphs);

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

    std::string ToText() const;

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

// The attribute mark of ToText's attribute plane.
char AttributeMark(uint8_t attribute);

} // namespace platform
