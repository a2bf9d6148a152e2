// SPDX-License-Identifier: Apache-2.0
// The terminal renderer. Golden files (tests/golden/platform/) hold the
// screen text and the terminal bytes; a small terminal of the tests' own
// (VtScreen, with glibc's widths) reads the bytes back, so that a test sees
// what a user would: the frame's columns straight, reverse video where the
// attribute is 70h, and each character in the code set it was written in.
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/interrupts.h"
#include "terminal/console.h"
#include "terminal/renderer.h"
#include "terminal/screen_text.h"
#include "tests/platform/console_child.h"
#include "tests/support/run.h"

namespace {

using pc::Screen;
using qltest::VtScreen;
using terminal::Renderer;
using terminal::console::Layout;

namespace big5 {
const std::string TL = "\xA2\x7E", TR = "\xA2\xA1", BL = "\xA2\xA2", BR = "\xA2\xA3";
const std::string H = "\xA2\x77", V = "\xA2\x78", D = "\xA2\xA4", DL = "\xA2\xA5", DR = "\xA2\xA7";
const std::string SL = "\xA2\x75", SR = "\xA2\x74";
const std::string TITLE = "\xB5\xD8\xA4\xE5\xA5\x44\xB1\xB1\xA5\x78"; // 華文主控台
const std::string REVERSE = "\xA4\xCF\xA5\xD5";                       // 反白
const std::string CHINESE = "\xA4\xA4\xA4\xE5";                       // 中文
} // namespace big5

const std::string GB_CHINA = "\xD6\xD0\xB9\xFA"; // 中国 in GB 2312

std::string Times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::vector<std::string> TextRows(const Screen& s) {
    std::vector<std::string> rows;
    std::string text = terminal::ScreenText(s);
    std::size_t start = 0;
    for (int i = 0; i < 25; ++i) {
        std::size_t nl = text.find('\n', start);
        rows.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return rows;
}

std::vector<std::string> ReverseRows(const Screen& s) {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) {
        std::string row;
        for (int c = 0; c < 80; ++c) row += s.at(r, c).attribute == 0x70 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// A screen and a renderer that follows it, as the console sets them up.
struct Rig {
    explicit Rig(Layout layout, terminal::Capabilities caps = terminal::Capabilities::Fixed(),
                 const terminal::Charset* charset = nullptr)
        : renderer(screen, layout, out, std::move(caps), charset) {
        screen.set_observer(&renderer);
    }
    void Print(const std::string& bytes, uint8_t code_set = 0) {
        for (char c : bytes) screen.Teletype(static_cast<uint8_t>(c), code_set);
        renderer.Text(bytes, code_set);
    }
    void Locate(int row, int column) { screen.SetCursor(row, column); }
    void Clear() {
        screen.SetCursor(0, 0);
        screen.WriteCells(' ', 0x07, 2000, 0);
    }
    void Inverse(int row, int column, int count) {
        for (int i = 0; i < count; ++i) {
            screen.SetCursor(row, column + i);
            screen.WriteCells(screen.at(row, column + i).character, 0x70, 1, 0);
        }
    }
    std::string Take() {
        std::string s;
        s.swap(out);
        return s;
    }
    Screen screen;
    std::string out;
    Renderer renderer;
};

// A Big5 frame with a title, a double line, a separator, a reverse row, and
// GB text beside Big5 text.
void DrawFrame(Rig& rig) {
    rig.Clear();
    rig.Locate(1, 4);
    rig.Print(big5::TL + Times(big5::H, 10) + big5::TR);
    rig.Locate(2, 4);
    rig.Print(big5::V + "     " + big5::TITLE + "     " + big5::V);
    rig.Locate(3, 4);
    rig.Print(big5::DL + Times(big5::D, 10) + big5::DR);
    rig.Locate(4, 4);
    rig.Print(big5::V + " 1 : " + big5::CHINESE + "           " + big5::V);
    rig.Locate(5, 4);
    rig.Print(big5::SL + Times(big5::H, 10) + big5::SR);
    rig.Locate(6, 4);
    rig.Print(big5::V + " " + big5::REVERSE + "               " + big5::V);
    rig.Inverse(6, 6, 20);
    rig.Locate(7, 4);
    rig.Print(big5::BL + Times(big5::H, 10) + big5::BR);
    rig.Locate(9, 4);
    rig.Print(GB_CHINA, 13);
    rig.Print(" " + big5::CHINESE, 0);
    rig.Locate(10, 0);
}

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qltest::HaveUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale for the test terminal";
    }
};

TEST_F(RendererTest, Big5FrameGolden) {
    Rig rig(Layout::FullScreen);
    DrawFrame(rig);
    rig.renderer.Present();
    qltest::ExpectGolden("frame_screen.txt", terminal::ScreenText(rig.screen));
    qltest::ExpectGolden("frame_terminal.txt", qltest::Visible(rig.out));

    VtScreen vt;
    vt.Feed(rig.out);
    EXPECT_EQ(vt.Rows(), TextRows(rig.screen));
    EXPECT_EQ(vt.ReverseRows(), ReverseRows(rig.screen));
    EXPECT_EQ(vt.row(), 10);
    EXPECT_EQ(vt.column(), 0);
    EXPECT_FALSE(vt.reverse());
    EXPECT_TRUE(vt.cursor_visible());
    // Corners and bars stand in the same terminal columns.
    std::vector<std::string> rows = vt.Rows();
    EXPECT_TRUE(rows[1].starts_with("    ╭────")) << rows[1];
    EXPECT_TRUE(rows[2].starts_with("    │      華文主控台     │ ")) << rows[2];
    EXPECT_TRUE(rows[9].starts_with("    中国 中文 ")) << rows[9];
}

TEST_F(RendererTest, RepaintsOnlyWhatChanged) {
    Rig rig(Layout::FullScreen);
    DrawFrame(rig);
    rig.renderer.Present();
    rig.Take();
    rig.renderer.Present();
    EXPECT_EQ(rig.Take(), ""); // nothing changed, the cursor is in place

    rig.Locate(4, 7);
    rig.Print("2");
    rig.Locate(10, 0);
    rig.renderer.Present();
    EXPECT_EQ(qltest::Visible(rig.Take()), "\\e[?25l\n\\e[5;8H2\n\\e[11;1H\\e[?25h\n");
}

TEST_F(RendererTest, DoubleByteCharacterRepaintedAsAPair) {
    Rig rig(Layout::FullScreen);
    DrawFrame(rig);
    rig.renderer.Present();
    VtScreen vt;
    vt.Feed(rig.Take());
    // Change only the trail byte of 中 (A4A4 to A4A5).
    rig.Locate(4, 12);
    rig.Print("\xA5");
    rig.Locate(10, 0);
    rig.renderer.Present();
    std::string update = rig.Take();
    EXPECT_NE(update.find("\x1b[5;12H"), std::string::npos) << qltest::Visible(update); // at the lead cell
    vt.Feed(update);
    EXPECT_EQ(vt.Rows(), TextRows(rig.screen));

    // A wide glyph broken into single bytes, then made whole again.
    rig.Locate(4, 11);
    rig.Print("ab");
    rig.renderer.Present();
    vt.Feed(rig.Take());
    EXPECT_EQ(vt.Rows(), TextRows(rig.screen));
    rig.Locate(4, 11);
    rig.Print(big5::CHINESE);
    rig.renderer.Present();
    vt.Feed(rig.Take());
    EXPECT_EQ(vt.Rows(), TextRows(rig.screen));

    // Scrolling the whole screen repaints it right.
    rig.Locate(24, 0);
    rig.Print("\n\n" + big5::TL + big5::H + big5::TR);
    rig.renderer.Present();
    vt.Feed(rig.Take());
    EXPECT_EQ(vt.Rows(), TextRows(rig.screen));
    EXPECT_EQ(vt.ReverseRows(), ReverseRows(rig.screen));
}

// A double-byte character with a one-column glyph (─) is drawn as the glyph
// and a filler, each with its own cell's attribute: reversing only the trail
// cell repaints the pair from its lead cell.
TEST_F(RendererTest, TrailCellAttributeAloneRepaintsThePair) {
    Rig rig(Layout::FullScreen);
    DrawFrame(rig);
    rig.renderer.Present();
    VtScreen vt;
    vt.Feed(rig.Take());
    rig.Inverse(1, 7, 1); // the trail half of the first ─ (lead at column 6)
    rig.Locate(10, 0);
    rig.renderer.Present();
    const std::string update = rig.Take();
    EXPECT_NE(update.find("\x1b[2;7H"), std::string::npos) << qltest::Visible(update);
    vt.Feed(update);
    EXPECT_EQ(vt.Rows(), TextRows(rig.screen));
    EXPECT_EQ(vt.ReverseRows(), ReverseRows(rig.screen));
}

TEST_F(RendererTest, InvalidateRepaintsEverything) {
    Rig rig(Layout::FullScreen);
    DrawFrame(rig);
    rig.renderer.Present();
    rig.Take();
    rig.renderer.Invalidate();
    rig.renderer.Present();
    VtScreen vt;
    vt.Feed(rig.Take());
    EXPECT_EQ(vt.Rows(), TextRows(rig.screen));
    EXPECT_EQ(vt.ReverseRows(), ReverseRows(rig.screen));
}

TEST_F(RendererTest, StreamTextCursorMovesAndBell) {
    Rig rig(Layout::Stream);
    rig.Print("\n    1 : ");
    rig.Print(big5::CHINESE + "\n\n");
    rig.Print("[0]");
    // The cursor two columns left, on the default (read cursor, set cursor).
    pc::Position p = rig.screen.cursor();
    rig.Locate(p.row, p.column - 2);
    rig.Print("13\n\n");
    rig.Print("\xA2", 0); // a lead byte in one write, its trail in the next
    rig.Print("\x77\a", 0);
    qltest::ExpectGolden("stream_terminal.txt", qltest::Visible(rig.out));

    VtScreen vt;
    vt.Feed(rig.out);
    std::vector<std::string> rows = vt.Rows();
    EXPECT_TRUE(rows[1].starts_with("    1 : 中文 ")) << rows[1];
    EXPECT_TRUE(rows[3].starts_with("[13 ")) << rows[3];
    EXPECT_TRUE(rows[5].starts_with("── ")) << rows[5];
    EXPECT_EQ(vt.bells(), 1);
    EXPECT_NE(rig.out.find("\x1b[2D"), std::string::npos);
}

TEST_F(RendererTest, StreamCellWriteShowsTheCellsAndGoesBack) {
    Rig rig(Layout::Stream);
    rig.Print("ab");
    rig.screen.WriteCells('x', 0x70, 3, 0);
    EXPECT_EQ(rig.Take(), "ab\x1b[7mxxx\x1b[0m\x1b[3D");
    EXPECT_FALSE(rig.renderer.full_screen_active());
}

TEST_F(RendererTest, FullScreenStreamsUntilTheFirstCellWrite) {
    Rig rig(Layout::FullScreen);
    rig.Print("message\n");
    EXPECT_EQ(rig.out, "message\r\n");
    EXPECT_FALSE(rig.renderer.full_screen_active());
    rig.Clear();
    EXPECT_TRUE(rig.renderer.full_screen_active());
    // The clear's cursor call still moves as in a stream; then home and clear.
    EXPECT_EQ(rig.Take(), "message\r\n\x1b[A\x1b[0m\x1b[H\x1b[2J");
}

TEST_F(RendererTest, FinishResetsAttributesAndShowsTheCursor) {
    Rig rig(Layout::FullScreen);
    DrawFrame(rig);
    rig.renderer.Finish();
    std::string out = rig.Take();
    EXPECT_EQ(out.substr(out.size() - 10), "\x1b[0m\x1b[?25h");
    VtScreen vt;
    vt.Feed(out);
    EXPECT_EQ(vt.Rows(), TextRows(rig.screen));
}

// Through the console and int10, with a resident played by the test: a cell
// written under code set 13 stays GB text after the code set becomes 0.
TEST_F(RendererTest, GbCellStaysGbAfterTheCodeSetChanges) {
    qltest::TempDir dir;
    std::string dump = dir.file("dump.txt");
    auto result = qltest::RunChild(
        [] {
            qltest::FakeResident resident(13);
            terminal::console::Init(Layout::FullScreen);
            machine::Regs r{};
            r.ax = 0x0200;
            machine::int10(r);
            r = {};
            r.ax = 0x0920;
            r.bx = 0x0007;
            r.cx = 2000;
            machine::int10(r);
            terminal::console::Write(GB_CHINA);
            resident.set_code_set(0);
            terminal::console::Write(" " + big5::CHINESE);
            terminal::console::Write("\n");
            terminal::console::Shutdown();
            return 0;
        },
        "", {{"QL_DISPLAY", "utf8"}, {"QL_SCREEN_DUMP", dump}});
    EXPECT_EQ(result.status, 0);
    VtScreen vt;
    vt.Feed(result.out);
    EXPECT_TRUE(vt.Rows()[0].starts_with("中国 中文 ")) << vt.Rows()[0];
    EXPECT_EQ(vt.row(), 1);
    qltest::ExpectGolden("codeset_dump.txt", qltest::ReadFile(dump));
}

// Terminal bytes for a golden file: Visible, with every byte of 80h or more as \xNN.
std::string Escaped(const std::string& bytes) {
    std::string out;
    for (char c : qltest::Visible(bytes)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
            continue;
        }
        char hex[8] = {};
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
    }
    return out;
}

// The bytes of one encoding as UTF-8 (what a converting terminal shows).
std::string ToUtf8(const std::string& bytes, const char* codeset) {
    iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(bytes.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(bytes.data());
    std::size_t left = bytes.size();
    char* dst = out.data();
    std::size_t room = out.size();
    iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    out.resize(out.size() - room);
    return left == 0 ? out : std::string();
}

// A row of UTF-8 with every character the encoding lacks as '?' per column.
std::string WithPlaceholders(const std::string& row, const terminal::Charset& charset) {
    std::string out;
    for (std::size_t i = 0; i < row.size();) {
        const auto b = static_cast<unsigned char>(row[i]);
        const std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        const std::string one = row.substr(i, len);
        const char32_t c = terminal::Charset().Decode(one);
        std::string encoded;
        if (charset.Encode(encoded, c))
            out += one;
        else
            out.append(static_cast<std::size_t>(terminal::TerminalWidth(c)), '?');
        i += len;
    }
    return out;
}

TEST_F(RendererTest, EachTerminalEncodingGolden) {
    VtScreen utf8_vt;
    {
        Rig rig(Layout::FullScreen);
        DrawFrame(rig);
        rig.renderer.Present();
        utf8_vt.Feed(rig.out);
    }
    struct Case {
        const char* codeset;
        const char* golden;
        int placeholders; // columns of '?' the encoding cannot show
    };
    for (const Case& c : {Case{"BIG5", "frame_big5.txt", 2}, Case{"BIG5-HKSCS", "frame_big5hkscs.txt", 0},
                          Case{"GB2312", "frame_gb2312.txt", 29}, Case{"GBK", "frame_gbk.txt", 0},
                          Case{"GB18030", "frame_gb18030.txt", 0}, Case{"EUC-KR", "frame_euckr.txt", 29}}) {
        SCOPED_TRACE(c.codeset);
        const terminal::Charset charset = terminal::Charset::ForCodeset(c.codeset);
        ASSERT_FALSE(charset.utf8()) << "iconv lacks " << c.codeset;
        Rig rig(Layout::FullScreen, terminal::Capabilities::Fixed(), &charset);
        DrawFrame(rig);
        rig.renderer.Present();
        qltest::ExpectGolden(c.golden, Escaped(rig.out));
        // Read back through a converting terminal: the same rows, with the
        // placeholders where the encoding has no character.
        VtScreen vt;
        vt.Feed(ToUtf8(rig.out, c.codeset));
        int marks = 0;
        for (int r = 0; r < 25; ++r) {
            const std::string expected = WithPlaceholders(utf8_vt.Rows()[static_cast<std::size_t>(r)], charset);
            EXPECT_EQ(vt.Rows()[static_cast<std::size_t>(r)], expected) << "row " << r;
            marks += static_cast<int>(std::count(expected.begin(), expected.end(), '?'));
        }
        EXPECT_EQ(marks, c.placeholders);
        EXPECT_EQ(vt.ReverseRows(), ReverseRows(rig.screen));
    }
}

TEST(Charset, PlaceholderOfTheCharactersWidth) {
    struct Case {
        const char* codeset;
        char32_t scalar;
        std::string bytes;
    };
    for (const Case& c : {Case{"BIG5", U'中', "\xA4\xA4"}, Case{"BIG5", U'国', "??"}, Case{"BIG5", U'─', "\xA2\x77"},
                          Case{"GB2312", U'╭', "?"}, Case{"EUC-KR", U'華', "\xFC\xA4"}, Case{"EUC-KR", U'华', "??"},
                          Case{"GB18030", U'가', "\x82\x37\xCF\x35"}, Case{"UTF-8", U'中', "\xE4\xB8\xAD"},
                          Case{"ANSI_X3.4-1968", U'中', "\xE4\xB8\xAD"}, Case{"BIG5", U'a', "a"}}) {
        SCOPED_TRACE(std::string(c.codeset) + " " + std::to_string(static_cast<unsigned>(c.scalar)));
        std::string out;
        terminal::Charset::ForCodeset(c.codeset).Append(out, c.scalar, terminal::TerminalWidth(c.scalar));
        EXPECT_EQ(out, c.bytes);
    }
}

// A terminfo entry of the tests' own, compiled with tic into a temporary
// TERMINFO: every sequence the renderer writes is the entry's.
class TerminfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tic >/dev/null 2>&1") != 0) GTEST_SKIP() << "tic not installed";
        const std::string source = dir_.file("qltest.src");
        qltest::WriteFile(source, "qltest|terminal of the tests,\n"
                                  "\tcols#80, lines#25,\n"
                                  "\tcup=<cup%i%p1%d;%p2%d>, cuu=<up%p1%d>, cud=<down%p1%d>, cuf=<right%p1%d>,\n"
                                  "\tcub=<left%p1%d>, cuu1=<up>, cub1=<left>, cuf1=<right>,\n"
                                  "\trev=<rev>, sgr0=<sgr0>, civis=<civis>, cnorm=<cnorm>, el=<el>, clear=<clear>,\n"
                                  "qlpad|delays after its sequences,\n"
                                  "\tcols#80, lines#25, cup=<cup%i%p1%d;%p2%d>$<5>, cub1=<left>$<2/>,\n"
                                  "\trev=<rev>$<2>, sgr0=<sgr0>$<1.5*>, civis=<civis>, cnorm=<cnorm>, el=<el>$<3>,\n"
                                  "qldumb|no cursor addressing,\n"
                                  "\tam, cols#80, bel=^G, cr=\\r, cud1=\\n, ind=\\n,\n");
        ASSERT_EQ(std::system(
                      ("tic -o " + qltest::ShellQuote(dir_.path()) + " " + qltest::ShellQuote(source) + " 2>/dev/null")
                          .c_str()),
                  0);
        const char* old_terminfo = std::getenv("TERMINFO");
        const char* old_term = std::getenv("TERM");
        saved_ = {old_terminfo ? old_terminfo : "", old_term ? old_term : ""};
        had_ = {old_terminfo != nullptr, old_term != nullptr};
        setenv("TERMINFO", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        if (had_.first)
            setenv("TERMINFO", saved_.first.c_str(), 1);
        else
            unsetenv("TERMINFO");
        if (had_.second)
            setenv("TERM", saved_.second.c_str(), 1);
        else
            unsetenv("TERM");
    }
    static terminal::Capabilities Entry(const char* term) {
        setenv("TERM", term, 1);
        std::optional<terminal::Capabilities> caps = terminal::Capabilities::FromTerminfo(2);
        EXPECT_TRUE(caps.has_value()) << term;
        return caps ? *caps : terminal::Capabilities::Fixed();
    }
    qltest::TempDir dir_;
    std::pair<std::string, std::string> saved_;
    std::pair<bool, bool> had_;
};

TEST_F(TerminfoTest, FullScreenWithTheEntrysSequences) {
    Rig rig(Layout::FullScreen, Entry("qltest"));
    rig.Print("message\n");
    rig.Clear(); // only the 25 rows are cleared, one by one
    rig.Locate(2, 3);
    rig.Print("ab " + big5::CHINESE);
    rig.Inverse(2, 3, 2);
    rig.Locate(3, 0);
    rig.renderer.Present();
    rig.renderer.Finish(); // the cursor on the line below the text
    qltest::ExpectGolden("terminfo_screen.txt", qltest::Visible(rig.out));
    const std::string& out = rig.out;
    EXPECT_EQ(out.find("\x1b"), std::string::npos) << qltest::Visible(out);
    EXPECT_NE(out.find("<sgr0><cup1;1><el><cup2;1><el>"), std::string::npos);
    EXPECT_NE(out.find("<cup25;1><el>"), std::string::npos);
    EXPECT_NE(out.find("<civis><cup3;4><rev>ab<cup3;7><sgr0>\xE4\xB8\xAD\xE6\x96\x87<cup4;1><cnorm>"),
              std::string::npos)
        << qltest::Visible(out);
    EXPECT_TRUE(out.ends_with("<cup4;1><sgr0><cnorm>")) << qltest::Visible(out);
}

TEST_F(TerminfoTest, StreamMovesWithTheEntryAndNotAtAllWithoutCursorAddressing) {
    {
        Rig rig(Layout::Stream, Entry("qltest"));
        rig.Print("abc");
        rig.Locate(0, 1);
        rig.Locate(1, 0);
        rig.screen.WriteCells('x', 0x70, 2, 0);
        EXPECT_EQ(rig.Take(), "abc<left2><down1><left><rev>xx<sgr0><left2>");
    }
    Rig plain(Layout::Stream, Entry("qldumb"));
    plain.Print("abc\n");
    plain.Locate(0, 1);
    plain.screen.WriteCells('x', 0x70, 2, 0);
    plain.renderer.Finish();
    EXPECT_EQ(plain.out, "abc\r\n");
    EXPECT_FALSE(Entry("qldumb").can_address());
}

// Padding ($<5>, as vt100's entry has) is a delay for the terminal, never text on it.
TEST_F(TerminfoTest, PaddingIsNotWritten) {
    Rig rig(Layout::FullScreen, Entry("qlpad"));
    rig.Clear();
    rig.Locate(2, 3);
    rig.Print("ab");
    rig.Inverse(2, 3, 1);
    rig.renderer.Present();
    rig.Locate(2, 2);
    rig.renderer.Present();
    rig.renderer.Finish();
    EXPECT_EQ(rig.out.find("$<"), std::string::npos) << qltest::Visible(rig.out);
    EXPECT_NE(rig.out.find("<cup3;4><rev>a<sgr0>b"), std::string::npos) << qltest::Visible(rig.out);
    EXPECT_NE(rig.out.find("<cup25;1><el>"), std::string::npos) << qltest::Visible(rig.out);
}

} // namespace
