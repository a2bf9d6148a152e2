// SPDX-License-Identifier: Apache-2.0
// Keys of more than one byte: the key parser per terminal encoding, the
// display code set a typed character is entered in, the line editor's
// refusal and Backspace, and whole keys through the keyboard on a pty.
#include <gtest/gtest.h>
#include <termios.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/interrupts.h"
#include "pc/keyboard.h"
#include "terminal/charset.h"
#include "terminal/console.h"
#include "tests/platform/console_child.h"
#include "tests/platform/key_parsing.h"
#include "tests/support/environment.h"

namespace {

using machine::Regs;
using pc::keyboard::InDisplayCodeSet;
using pc::keyboard::Key;
using pc::keyboard::KeyKind;
using pc::keyboard::KeyParser;
using pc::keyboard::KeyShape;
using pc::keyboard::LineEditor;
using terminal::Charset;
namespace console = terminal::console;

using namespace qltest::keys;

// Builds the key expected for one character of several bytes: the second member gets the first
// byte alone, the third the whole sequence. For E4 B8 AD the code is E4h and the text is all three
// bytes.
Key Wide(const std::string& bytes) {
    return {KeyKind::Char, static_cast<uint8_t>(bytes[0]), bytes};
}

TEST(KeyParser, OneKeyPerCharacterOfTheEncoding) {
    struct Case {
        const char* name;
        KeyShape shape;
        std::string bytes;
        std::vector<Key> keys;
    };
    // Some literals are split, as in "\xAD" "b", because a hex escape takes every hex digit after
    // it and would swallow the b. In the broken UTF-8 case E4 asks for three bytes, B8 continues
    // it and x does not, so the first two bytes are dropped and x is still a key of its own. The
    // Alt cases drop the whole character: the trail byte of A4 6E is the letter n and must not
    // come out as a key.
    const std::vector<Case> cases = {
        {"UTF-8: three bytes one key",
         KeyShape::Utf8,
         "a\xE4\xB8\xAD"
         "b",
         {Char('a'), Wide("\xE4\xB8\xAD"), Char('b')}},
        {"UTF-8: full-width n", KeyShape::Utf8, "\xEF\xBD\x8E", {Wide("\xEF\xBD\x8E")}},
        {"UTF-8: two and four bytes",
         KeyShape::Utf8,
         "\xC3\xA9\xF0\x9F\x98\x80",
         {Wide("\xC3\xA9"), Wide("\xF0\x9F\x98\x80")}},
        {"UTF-8: a broken character is dropped", KeyShape::Utf8, "\xE4\xB8x\r", {Char('x'), ENTER}},
        {"UTF-8: a stray continuation byte", KeyShape::Utf8, "\x8Ey", {Wide("\x8E"), Char('y')}},
        {"UTF-8: an escape sequence inside", KeyShape::Utf8, "\xE4\x1b[Dz", {Char('z')}},
        {"UTF-8: Alt and a character of two bytes", KeyShape::Utf8, "\x1b\xC3\xA9n", {Char('n')}},
        {"UTF-8: Alt and a character of three bytes", KeyShape::Utf8, "\x1b\xEF\xBD\x8E\r", {ENTER}},
        {"Big5: Alt and a character whose trail byte is n", KeyShape::DoubleByte, "\x1b\xA4nq", {Char('q')}},
        {"GB18030: Alt and a character of four bytes", KeyShape::Gb18030, "\x1b\x81\x30\x81\x30y", {Char('y')}},
        {"Big5: lead and trail",
         KeyShape::DoubleByte,
         "\xA4\xA4\xA4\x40q",
         {Wide("\xA4\xA4"), Wide("\xA4\x40"), Char('q')}},
        {"Big5: a trail byte below 40h breaks it",
         KeyShape::DoubleByte,
         "\xA4"
         "1",
         {Char('1')}},
        {"GB18030: two and four bytes",
         KeyShape::Gb18030,
         "\xD6\xD0\x81\x30\x81\x30",
         {Wide("\xD6\xD0"), Wide("\x81\x30\x81\x30")}},
        {"bytes: each byte a key, as on a pipe", KeyShape::Bytes, "\xA4\xA4", {Char('\xA4'), Char('\xA4')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole lists are compared, so a key too many, one missing or one out of order fails the
        // case as well as wrong bytes do.
        EXPECT_EQ(Parse(c.shape, c.bytes), c.keys);
    }
}

TEST(KeyParser, PartOfACharacterIsForgottenOnReset) {
    KeyParser p(KeyShape::Utf8);
    // E4h opens a character of three bytes, so there is no key to report yet and the parser stays
    // in a sequence.
    EXPECT_EQ(p.Feed(0xE4).kind, KeyKind::None);
    EXPECT_TRUE(p.in_sequence());
    p.Reset();
    // This check shows the effect of Reset. The a below would be a key in either case, since a
    // byte that cannot continue a character drops what was collected and is then read by itself.
    EXPECT_FALSE(p.in_sequence());
    EXPECT_EQ(p.Feed('a'), Char('a'));
}

// Decode gives a scalar only for exactly one complete, valid character, and 0 otherwise: a
// truncated sequence, the overlong C0 80 and a lone lead byte all give 0. E4 B8 AD carries the
// bits 4h, 38h and 2Dh, which join to 4E2Dh, the scalar of 中.
TEST(Charset, DecodesOneTypedCharacter) {
    struct Case {
        const char* codeset;
        std::string bytes;
        char32_t scalar;
    };
    for (const Case& c :
         {Case{"UTF-8", "\xE4\xB8\xAD", U'中'}, Case{"UTF-8", "\xE4\xB8", 0}, Case{"UTF-8", "\xC0\x80", 0},
          Case{"BIG5", "\xA4\xA4", U'中'}, Case{"GB2312", "\xD6\xD0", U'中'},
          Case{"GB18030", "\x81\x30\x81\x30", U'\u0080'}, Case{"EUC-KR", "\xB0\xA1", U'가'}, Case{"BIG5", "\xA4", 0}}) {
        SCOPED_TRACE(std::string(c.codeset) + " " + std::to_string(c.bytes.size()));
        EXPECT_EQ(Charset::ForCodeset(c.codeset).Decode(c.bytes), c.scalar);
    }
}

// An empty result means that the character cannot be entered in that code set. 国 and 가 have no
// place in set 0, though set 11 holds 가; set 5 does not give even 中, and a control character such
// as Tab is refused too.
TEST(Keyboard, TypedCharacterInTheDisplayCodeSet) {
    struct Case {
        char32_t scalar;
        uint8_t code_set;
        std::string bytes;
    };
    for (const Case& c :
         {Case{U'中', 0, "\xA4\xA4"}, Case{U'中', 13, "\xD6\xD0"}, Case{U'가', 11, "\xB0\xA1"},
          Case{U'十', 0, "\xA4\x51"}, Case{U'ｎ', 0, "\xA2\xF6"}, Case{U'a', 0, "a"}, Case{U'国', 0, ""},
          Case{U'가', 0, ""}, Case{U'é', 13, "\xA8\xA6"}, Case{U'中', 5, ""}, Case{U'\t', 0, ""}}) {
        SCOPED_TRACE(static_cast<unsigned>(c.scalar));
        EXPECT_EQ(InDisplayCodeSet(c.scalar, c.code_set), c.bytes);
    }
}

TEST(LineEditor, DoubleByteCharactersWholeOrRefused) {
    const Key CHINESE = Wide("\xA4\xA4");
    // The limit of 19 counts bytes, not characters. It is odd on purpose for the steps below: nine
    // characters of two bytes fill 18 and leave a single byte free.
    LineEditor e(19);
    std::string echo;
    for (int i = 0; i < 9; ++i) e.Feed(CHINESE, echo, true);
    EXPECT_EQ(e.text().size(), 18u);
    echo.clear();
    e.Feed(CHINESE, echo, true); // one byte left: the character does not fit whole
    EXPECT_EQ(echo, "\a");
    e.Feed(Char('x'), echo, true);
    EXPECT_EQ(e.text().size(), 19u);
    echo.clear();
    e.Feed(BACKSPACE, echo, true);
    e.Feed(BACKSPACE, echo, true); // a whole character
    // The first Backspace takes back the x with one step left, a blank and one step left. The
    // second takes back two bytes and so two columns, with each part doubled. The text goes from
    // 19 bytes to 18 and then to 16.
    EXPECT_EQ(echo, "\b \b\b\b  \b\b");
    EXPECT_EQ(e.text().size(), 16u);
    // These are the three UTF-8 bytes of 国. With 16 of 19 bytes used they would just fit, so the
    // bell below comes from the flag and not from a lack of room.
    Key unheld = Wide("\xE5\x9B\xBD");
    unheld.unheld = true;
    echo.clear();
    e.Feed(unheld, echo, true); // the display code set cannot hold it
    EXPECT_EQ(echo, "\a");
    EXPECT_EQ(e.text().size(), 16u);
    // Feed returns true when Enter ends the line.
    EXPECT_TRUE(e.Feed(ENTER, echo, true));
}

// On a UTF-8 terminal: a line with Chinese, a refused character and
// Backspace, then one key without echo that is a full-width letter.
int WideKeysSession() {
    // Code set 0 makes the typed characters arrive as Big5 bytes, which is what the hex output
    // below is checked against.
    qltest::FakeResident resident(0);
    console::Init(console::Layout::Stream);
    console::Write("> ");
    const qltest::LineInput line = qltest::ReadLine();
    // Function 08h reads a key without echo. One call returns both bytes of a double-byte
    // character, the first in AL and the second in AH, so the second call already gets the next
    // key.
    Regs r{};
    r.ax = 0x0800;
    machine::int21(r);
    Regs n{};
    n.ax = 0x0800;
    machine::int21(n);
    char result[64] = {};
    std::snprintf(result, sizeof result, "\nline %d AL %02X AH %02X next %02X\n", line.count(), r.al(), r.ah(), n.al());
    std::string hex;
    // The bytes are taken as uint8_t because a signed char of A4h would be widened to a negative
    // int and printed as FFFFFFA4. Hex also keeps the result clear of the console's conversion to
    // the terminal's encoding.
    for (uint8_t b : line.text()) {
        char h[4] = {};
        std::snprintf(h, sizeof h, "%02X", b);
        hex += h;
    }
    console::Write(std::string(result) + "[" + hex + "]\n");
    console::Shutdown();
    return 0;
}

TEST(KeyboardTerminal, MultiByteKeysAreWholeKeys) {
    // An empty LC_ALL counts as unset in the locale lookup, so that LANG can choose the encoding.
    qltest::PtyChild child(WideKeysSession, 80, 25, {{"QL_DISPLAY", ""}, {"LANG", "C.UTF-8"}, {"LC_ALL", ""}});
    ASSERT_TRUE(child.WaitFor("> "));
    // Nothing may be typed before raw mode is on: until then the terminal's own line handling
    // could act on 7Fh and turn the carriage return into a line feed.
    ASSERT_TRUE(child.WaitForRawMode());
    // 中 文, 国 (not in Big5: the bell), a, Backspace twice (a, then 文 whole), Enter.
    child.Type("\xE4\xB8\xAD\xE6\x96\x87\xE5\x9B\xBD"
               "a\x7f\x7f\r");
    child.Type("\xEF\xBD\x8E"
               "y"); // ｎ is one key; y the next
    EXPECT_EQ(child.Wait(), 0);
    const std::string& out = child.output();
    // The count is 2 because 中 is the only character left and takes two bytes. A2 F6 is the
    // full-width n in Big5, and 79h is y.
    EXPECT_NE(out.find("line 2 AL A2 AH F6 next 79"), std::string::npos) << qltest::Visible(out);
    EXPECT_NE(out.find("[A4A4]"), std::string::npos) << qltest::Visible(out);
    EXPECT_NE(out.find("\a"), std::string::npos);
}

// In a legacy locale (made with localedef; skipped where it is missing):
// the screen is written in the locale's encoding and typed bytes of that
// encoding are one key each.
int LegacyLocaleSession() {
    qltest::FakeResident resident(0);
    console::Init(console::Layout::Stream);
    // The program writes Big5 whatever the locale is, because the code set is 0. Under a GBK
    // locale the same text must reach the terminal as D6 D0 CE C4.
    console::Write("\xA4\xA4\xA4\xE5> "); // 中文 in Big5
    const qltest::LineInput line = qltest::ReadLine();
    std::string hex;
    for (uint8_t b : line.text()) {
        char h[4] = {};
        std::snprintf(h, sizeof h, "%02X", b);
        hex += h;
    }
    console::Write("\n[" + hex + "]\n");
    console::Shutdown();
    return 0;
}

TEST(KeyboardTerminal, LegacyLocaleScreenAndKeys) {
    // Only the terminal's side differs between the cases. The line the program receives is the
    // Big5 A4 A4 in each of them.
    struct Case {
        const char* locale;
        std::string shown; // 中文 in the locale's encoding
        std::string typed; // 中 typed in it
    };
    int ran = 0;
    const qltest::LocaleGuard locale; // the probes below change it
    for (const Case& c :
         {Case{"zh_TW.BIG5", "\xA4\xA4\xA4\xE5", "\xA4\xA4"}, Case{"zh_CN.GBK", "\xD6\xD0\xCE\xC4", "\xD6\xD0"},
          Case{"zh_CN.GB18030", "\xD6\xD0\xCE\xC4", "\xD6\xD0"}}) {
        // This only probes whether the locale is installed; the child gets its locale through
        // LANG. A missing one skips its case and not the whole test.
        if (std::setlocale(LC_CTYPE, c.locale) == nullptr) continue;
        SCOPED_TRACE(c.locale);
        ++ran;
        qltest::PtyChild child(LegacyLocaleSession, 80, 25, {{"QL_DISPLAY", ""}, {"LANG", c.locale}, {"LC_ALL", ""}});
        ASSERT_TRUE(child.WaitFor("> "));
        ASSERT_TRUE(child.WaitForRawMode());
        child.Type(c.typed + "\r");
        EXPECT_EQ(child.Wait(), 0);
        // The echo of the typed character must follow the prompt directly and in the locale's
        // encoding, so the output is converted back from the Big5 the program holds.
        EXPECT_NE(child.output().find(c.shown + "> " + c.typed), std::string::npos) << qltest::Visible(child.output());
        EXPECT_NE(child.output().find("[A4A4]"), std::string::npos) << qltest::Visible(child.output());
    }
    // One installed locale is enough for the test to count as run.
    if (ran == 0) GTEST_SKIP() << "no legacy Chinese locale (localedef -i zh_TW -f BIG5 zh_TW.BIG5)";
}

} // namespace
