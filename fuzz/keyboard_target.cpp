// SPDX-License-Identifier: Apache-2.0
// The terminal input parser: the input is what the terminal sends, fed byte
// by byte to the key parser and the DOS line editor (19 characters, as the
// control-key setup reads a line, and 1).
//
// Checks: a character key is a byte of 20h or more other than 7Fh; inside an
// escape sequence no key comes out; the line never grows past its capacity;
// the echo is exactly what the keys make of the line.
#include <string>

#include "fuzz/support.h"
#include "pc/keyboard.h"

namespace qlfuzz {

namespace {

using pc::keyboard::Key;
using pc::keyboard::KeyKind;
using pc::keyboard::KeyParser;
using pc::keyboard::LineEditor;

void FeedLines(const uint8_t* data, std::size_t size, int capacity, bool bell) {
    KeyParser parser;
    LineEditor editor(capacity);
    std::string shown; // the line as the echo draws it
    for (std::size_t i = 0; i < size; ++i) {
        const bool in_sequence = parser.in_sequence();
        const Key key = parser.Feed(data[i]);
        if (in_sequence) Check(key.kind == KeyKind::None, "a key from inside an escape sequence");
        if (key.kind == KeyKind::Char) {
            Check(key.byte >= 0x20 && key.byte != 0x7F, "a control byte passed as a character");
            Check(key.byte == data[i], "a character key that is not the byte typed");
        }
        std::string echo;
        const bool done = editor.Feed(key, echo, bell);
        Check(static_cast<int>(editor.text().size()) <= capacity, "the line grew past its capacity");
        for (std::size_t e = 0; e < echo.size(); ++e) {
            if (echo.compare(e, 3, "\b \b") == 0) {
                Check(!shown.empty(), "a backspace echoed on an empty line");
                shown.pop_back();
                e += 2;
            } else if (echo[e] == '\r') {
                Check(done, "a carriage return echoed before the line ended");
            } else if (echo[e] != '\a') {
                shown += echo[e];
            }
        }
        Check(shown == editor.text(), "the echo does not show the line");
        if (done) {
            editor = LineEditor(capacity);
            shown.clear();
        }
    }
    parser.Reset();
    Check(!parser.in_sequence(), "Reset leaves the parser inside a sequence");
}

} // namespace

int FuzzKeyboard(const uint8_t* data, std::size_t size) {
    FeedLines(data, size, 19, true);
    FeedLines(data, size, 1, false);
    return 0;
}

} // namespace qlfuzz
