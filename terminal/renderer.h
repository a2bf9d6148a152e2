// SPDX-License-Identifier: Apache-2.0
// Shows the emulated text screen on a terminal, in its character set (UTF-8
// unless a Charset says otherwise) with its sequences (Capabilities: the
// fixed ANSI ones unless given).
//
// The renderer is separate from the model: it is told what the programs do
// (teletype text, cursor calls, cell writes) and appends terminal bytes to an
// output string that its owner writes out.
//
// Stream layout: teletype text is decoded as it comes, with the code set it
// was written in, and appears where the terminal's cursor is; a cursor call
// becomes a relative move (ESC[nA/B/C/D); a cell write shows the cells on
// the cursor's row and moves back.
//
// FullScreen layout: behaves as Stream until the first cell write (INT 10h
// AH=09h: the clear screen); then it takes the top 25 rows of the terminal
// (ESC[H ESC[2J, no alternate screen) and from then on Present() repaints
// the glyphs that differ from what the terminal shows, a double-byte
// character always as a whole, and leaves the terminal cursor at the
// screen's cursor.
//
// With the terminal's own capabilities (own_rows), the full screen clears
// only its 25 rows, and Finish leaves the cursor on the line below the
// lowest row that shows anything (or below the cursor's row).
//
// A double-byte character fills two terminal columns: a glyph that is one
// column wide is followed by a blank. Attribute 70h is reverse video
// (ESC[7m ... ESC[0m); every other attribute is shown as normal text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/screen.h"
#include "terminal/capabilities.h"
#include "terminal/charset.h"
#include "terminal/screen_text.h"

namespace terminal {

// How the program uses the terminal: lexvan streams its text where the
// terminal's cursor is; ctlkey takes the top 25 rows from its first clear
// screen.
enum class Layout { Stream, FullScreen };

class Renderer : public pc::ScreenObserver {
public:
    // `charset` (nullptr: UTF-8) must outlive the renderer.
    Renderer(const pc::Screen& screen, Layout layout, std::string& out, Capabilities caps = Capabilities::Fixed(),
             const Charset* charset = nullptr);

    // Teletype bytes just written to the screen with this code set.
    void Text(std::string_view bytes, uint8_t code_set);

    void CursorSet(pc::Position from, pc::Position to) override;
    void CellsWritten(pc::Position at, int count) override;

    // FullScreen: repaint what changed and place the cursor. Stream: nothing.
    void Present();
    // Repaint every cell at the next Present.
    void Invalidate();
    // The terminal was used by someone else: FullScreen clears it and
    // repaints every cell at the next Present.
    void TerminalDisturbed();

    // The window is smaller than the screen: it is cleared and shows
    // `message` alone (cut to `columns`); the next TerminalDisturbed and
    // Present draw the screen again.
    void ShowTooSmall(std::string_view message, int columns);

    // At the end: pending output shown, attributes reset, cursor visible.
    void Finish();
    // What Finish writes after the last Present (for a cleanup at a signal).
    void EndSequence(std::string& out) const;

    bool full_screen_active() const { return active_; }

private:
    enum class Kind : uint8_t { Narrow, Wide, Continuation };
    struct Drawn {
        char32_t scalar = U' ';
        uint8_t attribute = pc::ATTRIBUTE_NORMAL;
        Kind kind = Kind::Narrow;
        bool operator==(const Drawn&) const = default;
    };

    void Activate();
    void SetReverse(bool reverse);
    void MoveTo(int row, int column);
    void Encode(char32_t scalar, int width);
    void EmitGlyph(char32_t scalar, char32_t filler, uint8_t attribute, uint8_t filler_attribute);
    void StreamByte(uint8_t byte, uint8_t code_set);

    const pc::Screen& screen_;
    Layout layout_;
    std::string& out_;
    Capabilities caps_;
    const Charset* charset_ = nullptr;
    bool active_ = false;

    // Stream: a lead byte waiting for its trail byte.
    bool pending_lead_ = false;
    uint8_t lead_byte_ = 0;
    uint8_t lead_code_set_ = 0;

    // FullScreen: what the terminal shows, and where its cursor is.
    std::array<Drawn, pc::SCREEN_CELLS> shown_{};
    bool shown_valid_ = false;
    bool reverse_ = false;
    pc::Position terminal_cursor_{};
    bool terminal_cursor_known_ = false;
};

} // namespace terminal
