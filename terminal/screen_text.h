// SPDX-License-Identifier: Apache-2.0
// The screen as a terminal shows it: the columns a glyph takes (East Asian
// wide and full-width characters two, combining marks none), the fillers
// after a one-column glyph of a double-byte character, the decoding of a
// row into glyphs, and the text form of the whole screen.
//
// ScreenText(screen) gives the whole screen as text, for tests and screen
// dumps:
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
#include <cstdint>
#include <string>

#include "pc/screen.h"

namespace terminal {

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
int DecodeRow(const pc::Cell* row, std::array<Glyph, pc::SCREEN_COLUMNS>& glyphs);

// The attribute mark of ScreenText's attribute plane.
char AttributeMark(uint8_t attribute);

// The screen as text (above).
std::string ScreenText(const pc::Screen& screen);

} // namespace terminal
