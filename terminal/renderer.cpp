// SPDX-License-Identifier: Apache-2.0
#include "terminal/renderer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "codesets/codesets.h"

namespace terminal {

// Turns teletype text, cursor calls and cell writes into terminal bytes appended to one output
// string, in one of two ways chosen by active_. While it is false, StreamByte echoes decoded bytes
// at once and cursor calls become relative moves. Once Activate has set it, those calls leave the
// drawing to Present, which compares the decoded screen with shown_ and writes the glyphs that
// differ. shown_, terminal_cursor_ and reverse_ mirror the terminal's state, so a method that
// writes to the terminal directly has to update or invalidate them.
Renderer::Renderer(const pc::Screen& screen, Layout layout, std::string& out, Capabilities caps, const Charset* charset)
    : screen_(screen), layout_(layout), out_(out), caps_(std::move(caps)), charset_(charset) {}

void Renderer::SetReverse(bool reverse) {
    if (reverse == reverse_) return;
    if (reverse)
        caps_.Reverse(out_);
    else
        caps_.Normal(out_);
    reverse_ = reverse;
}

void Renderer::Encode(char32_t scalar, int width) {
    if (charset_ == nullptr)
        AppendUtf8(out_, scalar);
    else
        charset_->Append(out_, scalar, width);
}

// The two cells of a pair can have different attributes, so the filler is written with its own. A
// wide glyph comes with filler 0 and is drawn with the first attribute alone. Reverse may still be
// on at return; callers that pass cell attributes end with SetReverse(false).
void Renderer::EmitGlyph(char32_t scalar, char32_t filler, uint8_t attribute, uint8_t filler_attribute) {
    SetReverse(attribute == pc::ATTRIBUTE_REVERSE);
    Encode(scalar, TerminalWidth(scalar));
    if (filler != 0) {
        SetReverse(filler_attribute == pc::ATTRIBUTE_REVERSE);
        Encode(filler, 1);
    }
}

// The pending lead lives in members, so a pair may be split between two Text calls. It is decoded
// with the code set that came with the lead, whatever the trail's call passes.
void Renderer::StreamByte(uint8_t byte, uint8_t code_set) {
    if (pending_lead_) {
        pending_lead_ = false;
        // A byte that cannot be a trail falls through and is handled for itself: a lead followed
        // by 0Ah gives '?' and then a line break.
        if (byte >= 0x40 && byte != 0x7F) {
            char32_t u = codesets::ToUnicode(lead_code_set_, static_cast<uint16_t>(lead_byte_ << 8 | byte));
            int w = u != 0 ? TerminalWidth(u) : 0;
            if (w >= 1) {
                EmitGlyph(u, w == 1 ? FillerAfter(u) : 0, pc::ATTRIBUTE_NORMAL, pc::ATTRIBUTE_NORMAL);
            } else {
                // One mark for each of the two cells the pair fills, so the columns after it still
                // line up.
                out_ += "??";
            }
            return;
        }
        out_ += '?'; // a lead byte without its trail byte
    }
    switch (byte) {
    case '\n': out_ += "\r\n"; return;
    case '\r': out_ += '\r'; return;
    case '\b': out_ += '\b'; return;
    case '\a': out_ += '\a'; return;
    default: break;
    }
    if (byte >= 0x80 && codesets::IsLeadByte(code_set, byte)) {
        pending_lead_ = true;
        lead_byte_ = byte;
        lead_code_set_ = code_set;
    } else if (byte == 0x00) {
        out_ += ' ';
    } else if (byte < 0x20 || byte >= 0x7F) {
        out_ += '?';
    } else {
        out_ += static_cast<char>(byte);
    }
}

void Renderer::Text(std::string_view bytes, uint8_t code_set) {
    if (active_) {
        // The cells are repainted at Present; a bell is passed on at once.
        if (bytes.find('\a') != std::string_view::npos) {
            // Cells written before the bell are shown before it sounds. Several bells in one call
            // give a single one.
            Present();
            out_ += '\a';
        }
        return;
    }
    for (char c : bytes) StreamByte(static_cast<uint8_t>(c), code_set);
}

void Renderer::CursorSet(pc::Position from, pc::Position to) {
    if (active_) return; // placed at Present
    // On each axis one count is the negative of the other: from row 5 to row 3, 'A' gets 2 and 'B'
    // gets -2. Move therefore has to treat counts below one as no move.
    caps_.Move(out_, from.row - to.row, 'A');
    caps_.Move(out_, to.row - from.row, 'B');
    caps_.Move(out_, to.column - from.column, 'C');
    caps_.Move(out_, from.column - to.column, 'D');
}

void Renderer::CellsWritten(pc::Position at, int count) {
    if (!active_ && layout_ == Layout::FullScreen) Activate();
    if (active_) return;
    // Stream: show the cells of the cursor's row, then go back to the cursor
    // (not on a terminal that cannot move it).
    if (!caps_.can_address()) return;
    // Clipped to the row: column 78 with count 5 ends at 80, so two cells are shown.
    int end = std::min(pc::SCREEN_COLUMNS, at.column + count);
    std::array<Glyph, pc::SCREEN_COLUMNS> glyphs{};
    std::array<pc::Cell, pc::SCREEN_COLUMNS> cells{};
    const pc::Cell* row = screen_.row(at.row);
    // DecodeRow reads a full row from its first cell, so the written cells are copied to the front
    // of a scratch row. Glyph columns are then relative to at.column, hence the loop's limit.
    std::copy(row + at.column, row + end, cells.begin());
    int n = DecodeRow(cells.data(), glyphs);
    int columns = 0;
    for (int i = 0; i < n && glyphs[i].column < end - at.column; ++i) {
        const Glyph& g = glyphs[i];
        uint8_t a = cells[g.column].attribute;
        uint8_t fa = g.column + 1 < pc::SCREEN_COLUMNS ? cells[g.column + 1].attribute : a;
        EmitGlyph(g.scalar, g.filler, a, fa);
        // Counts columns, not glyphs: two double-byte characters move the cursor back by 4.
        columns += g.width;
    }
    SetReverse(false);
    caps_.Move(out_, columns, 'D');
}

void Renderer::Activate() {
    // Text no longer reaches StreamByte from here on, so a waiting lead could never be completed
    // and Finish would add a stray '?'.
    pending_lead_ = false;
    // Must come before TerminalDisturbed, which returns at once while active_ is false.
    active_ = true;
    TerminalDisturbed();
}

void Renderer::MoveTo(int row, int column) {
    if (terminal_cursor_known_ && terminal_cursor_ == pc::Position{row, column}) return;
    caps_.MoveTo(out_, row, column);
    terminal_cursor_ = {row, column};
    terminal_cursor_known_ = true;
}

void Renderer::Invalidate() {
    shown_valid_ = false;
}

void Renderer::TerminalDisturbed() {
    if (!active_) return;
    caps_.Normal(out_);
    reverse_ = false;
    // A default Drawn is a normal blank, as a cleared cell shows, so Present skips the blank cells
    // after a clear.
    shown_.fill(Drawn{});
    shown_valid_ = true;
    if (!caps_.own_rows()) {
        caps_.ClearAll(out_);
        terminal_cursor_ = {};
        terminal_cursor_known_ = true;
        return;
    }
    // Only the screen's rows; without a way to clear them, every cell is drawn.
    terminal_cursor_known_ = false;
    if (!caps_.can_clear_to_end()) {
        shown_valid_ = false;
        return;
    }
    for (int r = 0; r < pc::SCREEN_ROWS; ++r) {
        caps_.MoveTo(out_, r, 0);
        caps_.ClearToEnd(out_);
    }
}

void Renderer::ShowTooSmall(std::string_view message, int columns) {
    caps_.Normal(out_);
    reverse_ = false;
    caps_.ClearAll(out_);
    // A cut message stops one short of the width: 40 columns allow 39 bytes, and 1 or less allows
    // none.
    out_ += message.substr(0, columns > 1 ? static_cast<std::size_t>(columns - 1) : 0);
    terminal_cursor_known_ = false;
    shown_valid_ = false;
}

void Renderer::Present() {
    if (!active_) return;
    bool hidden = false;
    std::array<Glyph, pc::SCREEN_COLUMNS> glyphs{};
    // Not reset between rows: the glyphs of a row cover every column, so each entry is set again
    // before it is compared.
    std::array<Drawn, pc::SCREEN_COLUMNS> next{};
    for (int r = 0; r < pc::SCREEN_ROWS; ++r) {
        const pc::Cell* row = screen_.row(r);
        int n = DecodeRow(row, glyphs);
        for (int i = 0; i < n; ++i) {
            const Glyph& g = glyphs[i];
            int c = g.column;
            if (g.width == 2 && g.filler != 0) {
                next[c] = {g.scalar, row[c].attribute, Kind::Narrow};
                next[c + 1] = {g.filler, row[c + 1].attribute, Kind::Continuation};
            } else if (g.width == 2) {
                next[c] = {g.scalar, row[c].attribute, Kind::Wide};
                // The terminal draws a wide character with one attribute, the lead's, so the trail
                // cell's own attribute is not recorded and a change in it alone repaints nothing.
                next[c + 1] = {0, row[c].attribute, Kind::Continuation};
            } else {
                next[c] = {g.scalar, row[c].attribute, Kind::Narrow};
            }
        }
        Drawn* shown = &shown_[static_cast<std::size_t>(r) * pc::SCREEN_COLUMNS];
        for (int i = 0; i < n; ++i) {
            const Glyph& g = glyphs[i];
            int c = g.column;
            // A pair is redrawn whole if either cell differs. A second half is kept as
            // Continuation, so it never equals a single glyph and is redrawn when the pair goes.
            bool changed = !shown_valid_ || !(shown[c] == next[c]) || (g.width == 2 && !(shown[c + 1] == next[c + 1]));
            if (!changed) continue;
            if (!hidden) {
                caps_.HideCursor(out_);
                hidden = true;
            }
            MoveTo(r, c);
            uint8_t fa = g.width == 2 ? row[c + 1].attribute : row[c].attribute;
            EmitGlyph(g.scalar, g.filler, row[c].attribute, fa);
            shown[c] = next[c];
            if (g.width == 2) shown[c + 1] = next[c + 1];
            // Follows the cursor past the glyph, so that MoveTo writes nothing before a changed
            // neighbour.
            terminal_cursor_.column += g.width;
            // Past the last column the terminal waits to wrap: position unknown.
            if (terminal_cursor_.column >= pc::SCREEN_COLUMNS) terminal_cursor_known_ = false;
        }
    }
    // Set only after the last row, because the loop reads it for every glyph; set earlier, it
    // would leave cells undrawn.
    shown_valid_ = true;
    SetReverse(false);
    pc::Position p = screen_.cursor();
    MoveTo(p.row, p.column);
    if (hidden) caps_.ShowCursor(out_);
}

void Renderer::Finish() {
    if (pending_lead_) {
        pending_lead_ = false;
        out_ += '?';
    }
    Present();
    EndSequence(out_);
    // EndSequence is const and sends Normal without SetReverse, so the record is brought up to
    // date here.
    reverse_ = false;
}

void Renderer::EndSequence(std::string& out) const {
    if (active_ && caps_.own_rows()) {
        // The line below what the screen shows, so that the shell's prompt
        // does not write over it.
        int last = -1; // the lowest row that shows anything
        for (int r = pc::SCREEN_ROWS - 1; r >= 0 && last < 0; --r) {
            const pc::Cell* row = screen_.row(r);
            for (int c = 0; c < pc::SCREEN_COLUMNS; ++c) {
                // A blank with another attribute than normal counts as shown, such as a reverse
                // bar.
                if ((row[c].character != ' ' && row[c].character != 0) || row[c].attribute != pc::ATTRIBUTE_NORMAL) {
                    last = r;
                    break;
                }
            }
        }
        // With content down to row 10 and the cursor in row 3 this is 11; with content down to row
        // 2 and the cursor in row 5 it is 5. On an empty screen last stays -1 and the cursor's row
        // is taken.
        const int end = std::max(screen_.cursor().row, last + 1);
        if (end < pc::SCREEN_ROWS) {
            caps_.MoveTo(out, end, 0);
        } else {
            // The bottom row is in use, so the line break makes the free line, scrolling if the
            // terminal ends there.
            caps_.MoveTo(out, pc::SCREEN_ROWS - 1, 0);
            out += "\r\n";
        }
    }
    caps_.Normal(out);
    caps_.ShowCursor(out);
}

} // namespace terminal
