// SPDX-License-Identifier: Apache-2.0
// The emulated text screen: teletype rules, the video BIOS calls of page 0
// through int10, and the text form of the screen (ScreenText, terminal/screen_text.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/interrupts.h"
#include "pc/screen.h"
#include "pc/video.h"
#include "terminal/console.h"
#include "terminal/screen_text.h"
#include "tests/platform/console_child.h"

namespace {

using machine::Regs;
using pc::Cell;
using pc::Position;
using pc::Screen;

void Type(Screen& s, const std::string& bytes, uint8_t code_set = 0) {
    for (char c : bytes) s.Teletype(static_cast<uint8_t>(c), code_set);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::string RowText(const Screen& s, int row) {
    return Lines(terminal::ScreenText(s))[static_cast<std::size_t>(row)];
}

// s followed by blanks up to 80 terminal columns.
std::string Padded(const std::string& s) {
    int columns = 0;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        char32_t c = len == 1 ? b : static_cast<char32_t>(b & (0xFF >> (len + 1)));
        for (int k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        columns += terminal::TerminalWidth(c);
        i += static_cast<std::size_t>(len);
    }
    return s + std::string(static_cast<std::size_t>(80 - columns), ' ');
}

struct TeletypeCase {
    const char* name;
    std::string bytes;
    Position cursor;
    std::string row0;
    std::string row1;
};

TEST(ScreenTeletype, ControlBytesAndWrapping) {
    const std::vector<TeletypeCase> cases = {
        {"line feed goes to column 0 of the next row", "ab\ncd", {1, 2}, "ab", "cd"},
        {"carriage return goes to column 0", "abc\rX", {0, 1}, "Xbc", ""},
        {"backspace moves one left without erasing", "abc\b\bX", {0, 2}, "aXc", ""},
        {"backspace stops at column 0", "\b\bA", {0, 1}, "A", ""},
        {"bell is not put in a cell", "a\ab", {0, 2}, "ab", ""},
        {"column 80 wraps to the next row", std::string(80, 'x') + "y", {1, 1}, std::string(80, 'x'), "y"},
        {"a full row leaves the cursor at the next row", std::string(80, 'x'), {1, 0}, std::string(80, 'x'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        Type(s, c.bytes);
        EXPECT_EQ(s.cursor(), c.cursor);
        EXPECT_EQ(RowText(s, 0), Padded(c.row0));
        EXPECT_EQ(RowText(s, 1), Padded(c.row1));
    }
}

TEST(ScreenTeletype, ScrollsAtTheBottomWithANormalNewRow) {
    Screen s;
    s.SetCursor(0, 0);
    s.WriteCells('r', 0x70, 80 * 25, 0); // every cell reverse
    for (int i = 0; i < 25; ++i) Type(s, "line " + std::to_string(i) + "\n");
    // 25 line feeds from row 0 scroll once: the first line is gone.
    EXPECT_EQ(s.cursor(), (Position{24, 0}));
    EXPECT_EQ(RowText(s, 0).substr(0, 7), "line 1r");
    EXPECT_EQ(RowText(s, 23).substr(0, 8), "line 24r");
    EXPECT_EQ(RowText(s, 24), Padded(""));
    EXPECT_EQ(s.at(24, 0), Cell{});
    EXPECT_EQ(s.at(24, 79).attribute, pc::ATTRIBUTE_NORMAL);
    EXPECT_EQ(s.at(23, 79).attribute, pc::ATTRIBUTE_REVERSE);
}

TEST(ScreenTeletype, KeepsTheCellAttribute) {
    Screen s;
    s.WriteCells(' ', 0x70, 3, 0);
    Type(s, "abcd");
    EXPECT_EQ(s.at(0, 0).attribute, 0x70);
    EXPECT_EQ(s.at(0, 2).attribute, 0x70);
    EXPECT_EQ(s.at(0, 3).attribute, 0x07);
    EXPECT_EQ(s.at(0, 0).character, 'a');
}

// The video BIOS calls go through int10 to the global screen.
class ScreenBios : public ::testing::Test {
protected:
    void SetUp() override { terminal::console::GetScreen().Reset(); }
    static Regs Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        Regs r{};
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        machine::int10(r);
        return r;
    }
    static void Locate(int row, int column) { Call(0x0200, 0, 0, static_cast<uint16_t>(row << 8 | column)); }
    qltest::FakeResident resident{0};
};

TEST_F(ScreenBios, CursorSetAndReadBack) {
    Locate(12, 34);
    Regs r = Call(0x0300);
    EXPECT_EQ(r.dh(), 12);
    EXPECT_EQ(r.dl(), 34);
}

TEST_F(ScreenBios, WrittenCellReadBackWithItsAttribute) {
    Locate(3, 5);
    Call(0x0941, 0x0070, 4); // 'A', reverse, 4 times
    Regs here = Call(0x0300);
    EXPECT_EQ(here.dh(), 3); // the cursor does not move
    EXPECT_EQ(here.dl(), 5);
    Locate(3, 8);
    Regs r = Call(0x0800);
    EXPECT_EQ(r.al(), 'A');
    EXPECT_EQ(r.ah(), 0x70);
    Locate(3, 9);
    r = Call(0x0800);
    EXPECT_EQ(r.al(), ' ');
    EXPECT_EQ(r.ah(), 0x07);
}

TEST_F(ScreenBios, WriteIsClippedAtTheEndOfTheScreen) {
    Locate(24, 78);
    Call(0x0958, 0x0007, 500);
    const Screen& s = terminal::console::GetScreen();
    EXPECT_EQ(s.at(24, 78).character, 'X');
    EXPECT_EQ(s.at(24, 79).character, 'X');
    EXPECT_EQ(s.at(0, 0).character, ' '); // nothing wrapped round
    EXPECT_EQ(s.cursor(), (Position{24, 78}));
}

TEST_F(ScreenBios, ClearScreenLeavesBlanksAndTheCursorAtHome) {
    Screen& s = terminal::console::GetScreen();
    Type(s, "some text\nmore");
    Locate(0, 0);
    Call(0x0920, 0x0007, 2000);
    Regs r = Call(0x0300);
    EXPECT_EQ(r.dx, 0);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(s.at(i / 80, i % 80), Cell{}) << i;
}

// INVERSE_CHAR over Big5 text: read each cell, write it back with 70h while
// the user's code set (13) is in force. The text stays Big5.
TEST_F(ScreenBios, InverseOverBig5KeepsTheText) {
    Screen& s = terminal::console::GetScreen();
    Type(s, "\xA4\xA4\xA4\xE5", 0); // 中文 in Big5
    resident.set_code_set(13);
    for (int c = 0; c < 4; ++c) {
        Locate(0, c);
        Regs ch = Call(0x0800);
        Call(static_cast<uint16_t>(0x0900 | ch.al()), 0x0070, 1);
    }
    EXPECT_EQ(RowText(s, 0), Padded("中文"));
    EXPECT_EQ(Lines(terminal::ScreenText(s))[26].substr(0, 5), "####.");
}

TEST_F(ScreenBios, CellWriteTakesTheDisplayCodeSet) {
    Screen& s = terminal::console::GetScreen();
    resident.set_code_set(13);
    Locate(0, 0);
    Call(0x09B9, 0x0007, 1);
    Locate(0, 1);
    Call(0x09FA, 0x0007, 1);
    EXPECT_EQ(s.at(0, 0).code_set, 13);
    EXPECT_EQ(RowText(s, 0), Padded("国")); // GB B9FA
    EXPECT_EQ(resident.info_calls(), 2);    // one question per call
}

// The video BIOS takes the display code set from the source it is given and
// never calls INT 10h itself.
TEST(VideoBios, TheDisplayCodeSetComesFromItsSourceNotFromInt10) {
    auto result = qltest::RunChild([] {
        int calls = 0;
        machine::SetInt10Handler([&calls](Regs& r) {
            ++calls;
            machine::DefaultInt10(r);
        });
        pc::video::SetDisplayCodeSetSource([] { return uint8_t{11}; });
        Regs at{};
        at.ax = 0x0200;
        at.dx = 0x1800; // row 24, column 0
        machine::int10(at);
        Regs write{};
        write.ax = 0x09B0;
        write.bx = 0x0007;
        write.cx = 1;
        machine::int10(write);
        const bool taken = pc::video::TheScreen().at(24, 0).code_set == 11;
        return (taken ? 0 : 1) | (calls == 2 ? 0 : 2); // 2: a call of the video BIOS's own
    });
    EXPECT_EQ(result.status, 0);
}

TEST(ScreenText, DoubleByteWrittenInTwoHalvesIsOneCharacter) {
    Screen s;
    s.Teletype(0xA4, 0);
    s.Teletype(0xA4, 0);
    EXPECT_EQ(RowText(s, 0), Padded("中"));
}

// A one-column glyph is followed by the line that leaves it to the right, so
// that frame lines stay whole, or by a blank.
TEST(ScreenText, OneColumnGlyphIsFollowedByItsLineOrABlank) {
    Screen s;
    Type(s, "\xA2\x7E\xA2\x77\xA2\xA1", 0);   // ╭─╮
    Type(s, "\n\xA2\x78\xA1\x40\xA2\x78", 0); // │　│
    Type(s, "\n\xA2\xA5\xA2\xA4\xA2\xA7", 0); // ╞═╡
    EXPECT_EQ(RowText(s, 0), Padded("╭───╮ "));
    EXPECT_EQ(RowText(s, 1), Padded("│ 　│ "));
    EXPECT_EQ(RowText(s, 2), Padded("╞═══╡ "));
}

// A character written over half of an older one is shown as written; the
// half left of the older one is a blank. A rewrite of the same bytes (the
// attribute change of AH=09h) keeps every pair.
TEST(ScreenText, CharacterWrittenOverHalfOfAnotherIsShownAsWritten) {
    struct Case {
        const char* name;
        std::string under;
        int column; // where `over` is written on row 0
        std::string over;
        std::string row;
    };
    const std::vector<Case> cases = {
        {"over the trail", "\xA2\x75\xA2\x77\xA2\x77", 3, "\xA2\x78", "├─ │  "}, // ├── then │ at column 3
        {"over the lead", "\xA4\xA4\xA4\xE5", 1, "\xA2\x78", " │  "},            // 中文 then │ at column 1
        {"over both halves of two", "\xA4\xA4\xA4\xE5", 1, "\xA4\xA4", " 中 "},  // 中文 then 中 at column 1
        {"an ASCII byte over the lead",
         "\xA4\xA4"
         "ab",
         0, "x", "x ab"},
        {"aligned: nothing left over", "\xA4\xA4\xA4\xE5", 2, "\xA4\xA4", "中中"},
        {"a cursor call between the halves", "\xA4", 1, "\xA4", "中"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        Type(s, c.under);
        s.SetCursor(0, c.column);
        Type(s, c.over);
        EXPECT_EQ(RowText(s, 0), Padded(c.row));
        for (int column = 0; column < 8; ++column) {
            s.SetCursor(0, column);
            s.WriteCells(s.at(0, column).character, pc::ATTRIBUTE_REVERSE, 1, 0);
        }
        EXPECT_EQ(RowText(s, 0), Padded(c.row)) << "after the attribute change";
    }
}

TEST(ScreenText, UndecodableBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        uint8_t code_set;
        std::string row;
    };
    const std::vector<Case> cases = {
        {"control bytes", std::string("a\x01\x1b\x7f", 4), 0, "a???"},
        {"zero byte is a blank", std::string("a\0b", 3), 0, "a b"},
        {"lead byte without a character",
         "\xA3\xFE"
         "b",
         0, "??b"},
        {"byte that begins no character",
         "\x80"
         "a",
         0, "?a"},
        {"lead byte before a byte below 40h",
         "\xA4"
         "1",
         0, "?1"},
        {"GB bytes read as GB", "\xD6\xD0", 13, "中"},
        {"the same bytes read as Big5", "\xD6\xD0", 0, "笢"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        Type(s, c.bytes, c.code_set);
        EXPECT_EQ(RowText(s, 0), Padded(c.row));
    }
}

TEST(ScreenText, LeadByteInTheLastColumn) {
    Screen s;
    s.SetCursor(0, 79);
    Type(s, "\xA4\xA4");
    EXPECT_EQ(RowText(s, 0), Padded("").substr(0, 79) + "?");
    // The trail byte on the next row is a lead byte before a blank: alone too.
    EXPECT_EQ(RowText(s, 1), Padded("?"));
}

TEST(ScreenText, LayoutAndAttributeMarks) {
    Screen s;
    s.SetCursor(5, 0);
    const std::vector<std::pair<uint8_t, char>> marks = {
        {0x07, '.'}, {0x70, '#'}, {0x00, '0'}, {0x0F, 'F'}, {0x01, '1'}, {0x17, '*'}, {0xF0, '*'},
    };
    for (const auto& [attribute, mark] : marks) {
        s.WriteCells('x', attribute, 1, 0);
        s.SetCursor(5, s.cursor().column + 1);
        EXPECT_EQ(terminal::AttributeMark(attribute), mark);
    }
    std::vector<std::string> lines = Lines(terminal::ScreenText(s));
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[25], std::string(80, '-'));
    for (int i = 26; i < 51; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)].size(), 80u);
    EXPECT_EQ(lines[26 + 5].substr(0, 8), ".#0F1**.");
    EXPECT_EQ(terminal::ScreenText(s).back(), '\n');
}

TEST(ScreenText, TerminalWidths) {
    EXPECT_EQ(terminal::TerminalWidth(U'a'), 1);
    EXPECT_EQ(terminal::TerminalWidth(U'中'), 2);
    EXPECT_EQ(terminal::TerminalWidth(U'　'), 2);
    EXPECT_EQ(terminal::TerminalWidth(U'，'), 2);
    EXPECT_EQ(terminal::TerminalWidth(U'─'), 1);
    EXPECT_EQ(terminal::TerminalWidth(U'○'), 1);
    EXPECT_EQ(terminal::TerminalWidth(U'가'), 2);
    EXPECT_EQ(terminal::TerminalWidth(0x0301), 0);
}

} // namespace
