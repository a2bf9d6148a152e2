#include "terminal/renderer.h"

#include <algorithm>
#include <cstdio>

#include "codesets/codesets.h"

namespace platform {

namespace {

void AppendNumber(std::string& out, int n) {
    char buf[16] = {};
    int len = std::snprintf(buf, sizeof buf, "%d", n);
    out.append(buf, static_cast<std::size_t>(len));
}

void AppendMove(std::string& out, int n, char direction) {
    if (n <= 0) return;
    out += "\x1b[";
    if (n != 1) AppendNumber(out, n);
    out += direction;
}

} // namespace

Renderer::Renderer(const Screen& screen, Layout layout, std::string& out) : screen_(screen), layout_(layout), out_(out) {}

void Renderer::SetReverse(bool reverse) {
    if (reverse == reverse_) return;
    out_ += reverse ? "\x1b[7m" : "\x1b[0m";
    reverse_ = reverse;
}

void Renderer::EmitGlyph(char32_t scalar, char32_t filler, uint8_t attribute, uint8_t filler_attribute) {
    SetReverse(attribute == ATTRIBUTE_REVERSE);
    AppendUtf8(out_, scalar);
    if (filler != 0) {
        SetReverse(filler_attribute == ATTRIBUTE_REVERSE);
        AppendUtf8(out_, filler);
    }
}

void Renderer::StreamByte(uint8_t byte, uint8_t code_set) {
    if (pending_lead_) {
        pending_lead_ = false;
        if (byte >= 0x40 && byte != 0x7F) {
            char32_t u = codesets::ToUnicode(lead_code_set_, static_cast<uint16_t>(lead_byte_ << 8 | byte));
            int w = u != 0 ? TerminalWidth(u) : 0;
            if (w >= 1) {
                EmitGlyph(u, w == 1 ? FillerAfter(u) : 0, ATTRIBUTE_NORMAL, ATTRIBUTE_NORMAL);
            } else {
                out_ += "??";
            }
            return;
        }
        out_ += '?'; // a lead byte without its trail byte
    }
    switch (byte) {
    case '\n':
        out_ += "\r\n";
        return;
    case '\r':
        out_ += '\r';
        return;
    case '\b':
        out_ += '\b';
        return;
    case '\a':
        out_ += '\a';
        return;
    default:
        break;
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
            Present();
            out_ += '\a';
        }
        return;
    }
    for (char c : bytes) StreamByte(static_cast<uint8_t>(c), code_set);
}

void Renderer::CursorSet(Position from, Position to) {
    if (active_) return; // placed at Present
    AppendMove(out_, from.row - to.row, 'A');
    AppendMove(out_, to.row - from.row, 'B');
    AppendMove(out_, to.column - from.column, 'C');
    AppendMove(out_, from.column - to.column, 'D');
}

void Renderer::CellsWritten(Position at, int count) {
    if (!active_ && layout_ == Layout::FullScreen) Activate();
    if (active_) return;
    // Stream: show the cells of the cursor's row, then go back to the cursor.
    int end = std::min(SCREEN_COLUMNS, at.column + count);
    std::array<Glyph, SCREEN_COLUMNS> glyphs{};
    std::array<Cell, SCREEN_COLUMNS> cells{};
    const Cell* row = screen_.row(at.row);
    std::copy(row + at.column, row + end, cells.begin());
    int n = DecodeRow(cells.data(), glyphs);
    int columns = 0;
    for (int i = 0; i < n && glyphs[i].column < end - at.column; ++i) {
        const Glyph& g = glyphs[i];
        uint8_t a = cells[g.column].attribute;
        uint8_t fa = g.column + 1 < SCREEN_COLUMNS ? cells[g.column + 1].attribute : a;
        EmitGlyph(g.scalar, g.filler, a, fa);
        columns += g.width;
    }
    SetReverse(false);
    AppendMove(out_, columns, 'D');
}

void Renderer::Activate() {
    pending_lead_ = false;
    active_ = true;
    TerminalDisturbed();
}

void Renderer::MoveTo(int row, int column) {
    if (terminal_cursor_known_ && terminal_cursor_ == Position{row, column}) return;
    out_ += "\x1b[";
    AppendNumber(out_, row + 1);
    out_ += ';';
    AppendNumber(out_, column + 1);
    out_ += 'H';
    terminal_cursor_ = {row, column};
    terminal_cursor_known_ = true;
}

void Renderer::Invalidate() {
    shown_valid_ = false;
}

void Renderer::TerminalDisturbed() {
    if (!active_) return;
    out_ += "\x1b[0m\x1b[H\x1b[2J";
    reverse_ = false;
    shown_.fill(Drawn{});
    shown_valid_ = true;
    terminal_cursor_ = {};
    terminal_cursor_known_ = true;
}

void Renderer::Present() {
    if (!active_) return;
    bool hidden = false;
    std::array<Glyph, SCREEN_COLUMNS> glyphs{};
    std::array<Drawn, SCREEN_COLUMNS> next{};
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        const Cell* row = screen_.row(r);
        int n = DecodeRow(row, glyphs);
        for (int i = 0; i < n; ++i) {
            const Glyph& g = glyphs[i];
            int c = g.column;
            if (g.width == 2 && g.filler != 0) {
                next[c] = {g.scalar, row[c].attribute, Kind::Narrow};
                next[c + 1] = {g.filler, row[c + 1].attribute, Kind::Continuation};
            } else if (g.width == 2) {
                next[c] = {g.scalar, row[c].attribute, Kind::Wide};
                next[c + 1] = {0, row[c].attribute, Kind::Continuation};
            } else {
                next[c] = {g.scalar, row[c].attribute, Kind::Narrow};
            }
        }
        Drawn* shown = &shown_[static_cast<std::size_t>(r) * SCREEN_COLUMNS];
        for (int i = 0; i < n; ++i) {
            const Glyph& g = glyphs[i];
            int c = g.column;
            bool changed = !shown_valid_ || !(shown[c] == next[c]) || (g.width == 2 && !(shown[c + 1] == next[c + 1]));
            if (!changed) continue;
            if (!hidden) {
                out_ += "\x1b[?25l";
                hidden = true;
            }
            MoveTo(r, c);
            uint8_t fa = g.width == 2 ? row[c + 1].attribute : row[c].attribute;
            EmitGlyph(g.scalar, g.filler, row[c].attribute, fa);
            shown[c] = next[c];
            if (g.width == 2) shown[c + 1] = next[c + 1];
            terminal_cursor_.column += g.width;
            // Past the last column the terminal waits to wrap: position unknown.
            if (terminal_cursor_.column >= SCREEN_COLUMNS) terminal_cursor_known_ = false;
        }
    }
    shown_valid_ = true;
    SetReverse(false);
    Position p = screen_.cursor();
    MoveTo(p.row, p.column);
    if (hidden) out_ += "\x1b[?25h";
}

void Renderer::Finish() {
    if (pending_lead_) {
        pending_lead_ = false;
        out_ += '?';
    }
    Present();
    out_ += "\x1b[0m\x1b[?25h";
    reverse_ = false;
}

} // namespace platform
