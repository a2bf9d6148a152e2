// SPDX-License-Identifier: Apache-2.0
// The video BIOS: the screen of page 0, the display code set it is given,
// and the INT 10h dispatcher (see video.h).
#include <type_traits>
#include <utility>

#include "pc/video.h"

namespace pc::video {
namespace {

// Trivially destructible: still there for the cleanup actions at exit.
static_assert(std::is_trivially_destructible_v<Screen>);
Screen g_screen;

CodeSetSource& Source() {
    static CodeSetSource source;
    return source;
}

} // namespace

Screen& TheScreen() {
    return g_screen;
}

CodeSetSource SetDisplayCodeSetSource(CodeSetSource source) {
    return std::exchange(Source(), std::move(source));
}

uint8_t DisplayCodeSet() {
    const CodeSetSource& source = Source();
    return source ? source() : 0;
}

void Int10(machine::Regs& r) {
    Screen& screen = g_screen;
    switch (r.ah()) {
    case 0x02: // set cursor: BH page, DH row, DL column
        screen.SetCursor(r.dh(), r.dl());
        break;
    case 0x03: { // read cursor: DH row, DL column back
        Position p = screen.cursor();
        r.set_dh(static_cast<uint8_t>(p.row));
        r.set_dl(static_cast<uint8_t>(p.column));
        break;
    }
    case 0x08: { // read character and attribute at the cursor: AL, AH back
        Position p = screen.cursor();
        const Cell& cell = screen.at(p.row, p.column);
        r.set_al(cell.character);
        r.set_ah(cell.attribute);
        break;
    }
    case 0x09: { // write AL with attribute BL CX times from the cursor
        uint8_t character = r.al();
        uint8_t attribute = r.bl();
        int count = r.cx;
        uint8_t code_set = DisplayCodeSet();
        screen.WriteCells(character, attribute, count, code_set);
        break;
    }
    default: break;
    }
}

} // namespace pc::video
