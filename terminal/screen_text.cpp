// SPDX-License-Identifier: Apache-2.0
// The screen as a terminal shows it (see screen_text.h).
#include "terminal/screen_text.h"

#include <algorithm>
#include <cstring>

#include "codesets/codesets.h"

namespace terminal {

namespace {

// Turns rows of screen cells into glyphs and glyphs into UTF-8. DecodeRow pairs lead and trail
// bytes, asks the code set for the character and uses TerminalWidth, a search in two range tables,
// to choose between a wide glyph, a narrow one with a filler from FillerAfter, and question marks.
// ScreenText runs this over the whole screen through WriteText and adds a plane of attribute
// marks. The functions keep no state between calls.
struct Range {
    char32_t first;
    char32_t last;
};

// East Asian Wide (W) and Fullwidth (F) ranges.
constexpr Range WIDE[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Combining marks that take no column of their own.
constexpr Range ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x200B, 0x200F}, {0x20D0, 0x20FF},
    {0x302A, 0x302D}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

template <std::size_t N>
bool InRanges(const Range (&ranges)[N], char32_t c) {
    // Finds the first range that starts after c; only the one before it can contain c. The tables
    // must therefore stay sorted and free of overlaps. For 2500h the search stops at 25FDh, and
    // the range before it ends at 23F3h, so the answer is false. If the search stops at the first
    // range, c lies below the whole table.
    const Range* end = ranges + N;
    const Range* it = std::upper_bound(ranges, end, c, [](char32_t v, const Range& r) { return v < r.first; });
    return it != ranges && c <= (it - 1)->last;
}

// Needs room for four bytes in out and returns how many were used, without a terminating zero.
// U+2500 takes the three-byte branch and gives E2h 94h 80h.
std::size_t EncodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

void WriteText(const pc::Screen& screen, std::string& out) {
    std::array<Glyph, pc::SCREEN_COLUMNS> glyphs{};
    for (int r = 0; r < pc::SCREEN_ROWS; ++r) {
        int n = DecodeRow(screen.row(r), glyphs);
        for (int i = 0; i < n; ++i) {
            const Glyph& g = glyphs[i];
            AppendUtf8(out, g.scalar);
            // Without the filler, a line with narrow glyphs of pairs would be shorter than 80
            // columns and no longer match the attribute plane below.
            if (g.filler != 0) AppendUtf8(out, g.filler);
        }
        out += '\n';
    }
    out.append(pc::SCREEN_COLUMNS, '-');
    out += '\n';
    for (int r = 0; r < pc::SCREEN_ROWS; ++r) {
        for (int c = 0; c < pc::SCREEN_COLUMNS; ++c) out += AttributeMark(screen.at(r, c).attribute);
        out += '\n';
    }
}

} // namespace

char32_t FillerAfter(char32_t glyph) {
    // Only the stroke to the right decides: ╟ has a double upright but a light arm and gets ─,
    // while ╞ gets ═. A glyph with no stroke to the right, such as ┐, gets a blank.
    switch (glyph) {
    // Light lines that go on to the right.
    case U'─':
    case U'┌':
    case U'└':
    case U'├':
    case U'┬':
    case U'┴':
    case U'┼':
    case U'╭':
    case U'╰':
    case U'╟':
    case U'╙':
    case U'╓': return U'─';
    // Double lines that go on to the right.
    case U'═':
    case U'╔':
    case U'╚':
    case U'╠':
    case U'╦':
    case U'╩':
    case U'╬':
    case U'╞':
    case U'╒':
    case U'╘':
    case U'╤':
    case U'╧':
    case U'╪': return U'═';
    default: return U' ';
    }
}

int TerminalWidth(char32_t c) {
    // Both tables start at 300h or above, so this shortcut skips the searches. Control characters
    // also count as 1 here.
    if (c < 0x300) return 1;
    // Must be tested before WIDE: 302Ah-302Dh and 3099h-309Ah also lie inside wide ranges and
    // would come out as 2.
    if (InRanges(ZERO_WIDTH, c)) return 0;
    if (InRanges(WIDE, c)) return 2;
    return 1;
}

void AppendUtf8(std::string& out, char32_t c) {
    char tmp[4] = {};
    std::size_t n = EncodeUtf8(c, tmp);
    out.append(tmp, n);
}

// Each turn of the loop takes one glyph and moves on by its width, so the glyphs cover all columns
// without gaps. None is narrower than one column, so the array cannot overflow.
int DecodeRow(const pc::Cell* row, std::array<Glyph, pc::SCREEN_COLUMNS>& glyphs) {
    int n = 0;
    int c = 0;
    while (c < pc::SCREEN_COLUMNS) {
        const pc::Cell& cell = row[c];
        Glyph g{};
        g.column = c;
        uint8_t b = cell.character;
        if (cell.half == pc::Half::Trail) {
            g.scalar = U' '; // its lead was overwritten: the half left of a character
        } else if (b >= 0x80 && codesets::IsLeadByte(cell.code_set, b)) {
            // A byte below 40h is no trail byte in any code set: the lead stands alone.
            if (c + 1 < pc::SCREEN_COLUMNS && row[c + 1].character >= 0x40 && row[c + 1].half == pc::Half::Lead) {
                g.scalar = U' '; // a character written over its trail begins next
            } else if (c + 1 < pc::SCREEN_COLUMNS && row[c + 1].character >= 0x40) {
                uint16_t code = static_cast<uint16_t>(b << 8 | row[c + 1].character);
                char32_t u = codesets::ToUnicode(cell.code_set, code);
                // A missing character (0) gets width 0 and so shares the last branch with
                // combining marks.
                int w = u != 0 ? TerminalWidth(u) : 0;
                g.width = 2;
                if (w == 2) {
                    g.scalar = u;
                } else if (w == 1) {
                    g.scalar = u;
                    g.filler = FillerAfter(u);
                } else {
                    // No character (or a combining mark alone): both cells are '?'.
                    g.width = 1;
                    g.scalar = U'?';
                    // Stores the first '?' here and lets the common code below store the second.
                    // For a pair at column 10 the glyphs get columns 10 and 11, and decoding goes
                    // on at 12.
                    glyphs[n++] = g;
                    g.column = c + 1;
                }
            } else {
                g.scalar = U'?'; // no trail byte after it in this row
            }
        } else if (b == 0x00) {
            g.scalar = U' ';
        } else if (b < 0x20 || b >= 0x7F) {
            g.scalar = U'?';
        } else {
            g.scalar = b;
        }
        glyphs[n++] = g;
        // Counts from g.column, not c, because the branch for a pair without a character has moved
        // it one cell on.
        c = g.column + g.width;
    }
    return n;
}

char AttributeMark(uint8_t attribute) {
    if (attribute == pc::ATTRIBUTE_NORMAL) return '.';
    if (attribute == pc::ATTRIBUTE_REVERSE) return '#';
    // 07h never gets here, as it was caught above; 0Fh gives 'F'.
    if (attribute < 0x10) return "0123456789ABCDEF"[attribute];
    return '*';
}

std::string ScreenText(const pc::Screen& screen) {
    std::string s;
    // Three bytes a cell is only a starting size; the string grows if the text needs more.
    s.reserve(pc::SCREEN_ROWS * pc::SCREEN_COLUMNS * 3);
    WriteText(screen, s);
    return s;
}

} // namespace terminal
