// SPDX-License-Identifier: Apache-2.0
// qldemo: draws a Big5 frame with a title and a reverse-video row on the
// full-screen console, reads one line and shows it. A check of the console,
// the renderer and the keyboard on a real terminal.
#include <cstdio>
#include <string>
#include <string_view>

#include "codesets/codesets.h"
#include "machine/interrupts.h"
#include "resident/code_set_switch.h"
#include "resident/resident.h"
#include "startup/startup.h"
#include "terminal/console.h"

namespace {

using machine::int10;
using machine::Regs;
namespace console = terminal::console;

// Frame characters (Big5).
constexpr std::string_view TOP_LEFT = "\xA2\x7E";
constexpr std::string_view TOP_RIGHT = "\xA2\xA1";
constexpr std::string_view BOTTOM_LEFT = "\xA2\xA2";
constexpr std::string_view BOTTOM_RIGHT = "\xA2\xA3";
constexpr std::string_view HORIZONTAL = "\xA2\x77";
constexpr std::string_view VERTICAL = "\xA2\x78";
constexpr std::string_view DOUBLE = "\xA2\xA4";
constexpr std::string_view DOUBLE_LEFT = "\xA2\xA5";
constexpr std::string_view DOUBLE_RIGHT = "\xA2\xA7";
constexpr std::string_view SEPARATOR_LEFT = "\xA2\x75";
constexpr std::string_view SEPARATOR_RIGHT = "\xA2\x74";

// "華文主控台示範", "這是一個以五大碼畫出的框", "反白列：整列以反白顯示",
// "請輸入一行文字後按 Enter：", "你輸入了：", "（輸入結束）".
constexpr std::string_view TITLE = "\xB5\xD8\xA4\xE5\xA5\x44\xB1\xB1\xA5\x78\xA5\xDC\xBD\x64";
constexpr std::string_view BODY =
    "\xB3\x6F\xAC\x4F\xA4\x40\xAD\xD3\xA5\x48\xA4\xAD\xA4\x6A\xBD\x58\xB5\x65\xA5\x58\xAA\xBA\xAE\xD8";
constexpr std::string_view REVERSE_ROW =
    "\xA4\xCF\xA5\xD5\xA6\x43\xA1\x47\xBE\xE3\xA6\x43\xA5\x48\xA4\xCF\xA5\xD5\xC5\xE3\xA5\xDC";
constexpr std::string_view PROMPT =
    "\xBD\xD0\xBF\xE9\xA4\x4A\xA4\x40\xA6\xE6\xA4\xE5\xA6\x72\xAB\xE1\xAB\xF6\x20\x45\x6E\x74\x65\x72\xA1\x47";
constexpr std::string_view TYPED = "\xA7\x41\xBF\xE9\xA4\x4A\xA4\x46\xA1\x47";
constexpr std::string_view END_OF_INPUT = "\xA1\x5D\xBF\xE9\xA4\x4A\xB5\xB2\xA7\xF4\xA1\x5E";

constexpr int FRAME_TOP = 2;
constexpr int FRAME_LEFT = 10;
constexpr int FRAME_CHARS = 30; // double-byte characters across, corners included

void LOCATE(int row, int column) {
    Regs r{};
    r.ax = 0x0200;
    r.bx = 0;
    r.set_dh(static_cast<uint8_t>(row));
    r.set_dl(static_cast<uint8_t>(column));
    int10(r);
}

void CLS() {
    LOCATE(0, 0);
    Regs r{};
    r.ax = 0x0920;
    r.bx = 0x0007;
    r.cx = 2000;
    int10(r);
}

void INVERSE_CHAR(int row, int column, int count) {
    for (int i = 0; i < count; ++i) {
        LOCATE(row, column + i);
        Regs read{};
        read.ax = 0x0800;
        int10(read);
        Regs write{};
        write.ax = static_cast<uint16_t>(0x0900 | read.al());
        write.bx = 0x0070;
        write.cx = 1;
        int10(write);
    }
}

// The display code set switched to Big5 for each text, as the programs do
// it (put back on every end, a signal included).
resident::CodeSetSwitch display_code_set{resident::RUN_CHANGES_HIGH};

// Big5 text with the resident's display code set at 0, restored after.
void printc(std::string_view text) {
    display_code_set.Switch(codesets::CODE_SET_BIG5);
    console::Write(text);
    display_code_set.Restore();
}

std::string Repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// An inner row: the bars and the text padded with blanks to the frame's width.
std::string InnerRow(std::string_view text) {
    int width = (FRAME_CHARS - 2) * 2;
    std::string row(VERTICAL);
    row += text;
    row += std::string(static_cast<std::size_t>(width - static_cast<int>(text.size())), ' ');
    row += VERTICAL;
    return row;
}

void DrawFrame() {
    int row = FRAME_TOP;
    LOCATE(row++, FRAME_LEFT);
    printc(std::string(TOP_LEFT) + Repeat(HORIZONTAL, FRAME_CHARS - 2) + std::string(TOP_RIGHT));
    int width = (FRAME_CHARS - 2) * 2;
    int title_left = (width - static_cast<int>(TITLE.size())) / 2;
    LOCATE(row++, FRAME_LEFT);
    printc(InnerRow(std::string(static_cast<std::size_t>(title_left), ' ') + std::string(TITLE)));
    LOCATE(row++, FRAME_LEFT);
    printc(std::string(DOUBLE_LEFT) + Repeat(DOUBLE, FRAME_CHARS - 2) + std::string(DOUBLE_RIGHT));
    LOCATE(row++, FRAME_LEFT);
    printc(InnerRow("  " + std::string(BODY)));
    LOCATE(row++, FRAME_LEFT);
    printc(std::string(SEPARATOR_LEFT) + Repeat(HORIZONTAL, FRAME_CHARS - 2) + std::string(SEPARATOR_RIGHT));
    int reverse_row = row;
    LOCATE(row++, FRAME_LEFT);
    printc(InnerRow("  " + std::string(REVERSE_ROW)));
    INVERSE_CHAR(reverse_row, FRAME_LEFT + 2, width);
    LOCATE(row++, FRAME_LEFT);
    printc(InnerRow("  ASCII: 0123456789 ABCDEFGHIJ"));
    LOCATE(row++, FRAME_LEFT);
    printc(std::string(BOTTOM_LEFT) + Repeat(HORIZONTAL, FRAME_CHARS - 2) + std::string(BOTTOM_RIGHT));
}

} // namespace

int main() {
    if (!startup::StartMachine("qldemo")) return 1;
    if (!console::Init(console::Layout::FullScreen)) {
        std::fputs("qldemo: the terminal must be at least 80 x 25\n", stderr);
        return 1;
    }
    CLS();
    DrawFrame();
    LOCATE(FRAME_TOP + 10, FRAME_LEFT);
    printc(PROMPT);

    uint8_t block[22] = {20};
    Regs r{};
    r.ax = 0x0A00;
    r.si = block;
    r.si_size = sizeof block;
    machine::int21(r);

    LOCATE(FRAME_TOP + 12, FRAME_LEFT);
    if (r.cf) {
        printc(END_OF_INPUT);
    } else {
        printc(TYPED);
        console::Write(std::string_view(reinterpret_cast<const char*>(block + 2), block[1]));
    }
    console::Write("\n");
    console::Shutdown();
    return 0;
}
