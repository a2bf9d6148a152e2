// SPDX-License-Identifier: Apache-2.0
// The key editors' shared parts in process: the words CtlkeyKey composes
// from a modifier group and a key-menu entry, the answers it refuses, and
// where PrintKey puts a word's names.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ctlkey/ctlkey.h"
#include "ctlkey/hotkeysu.h"
#include "ctlkey/texts.h"
#include "terminal/console.h"
#include "tests/support/fake_resident.h"

namespace {

using qltest::FakeResident;

class KeysTest : public ::testing::Test {
protected:
    // FillKeyNames has to run before anything prints a key, because the names shown come from the
    // tables it fills. CLS gives each test a blank screen with attribute 07h.
    void SetUp() override {
        ctlkey::FillKeyNames();
        ctlkey::CLS();
    }
    // The bytes of n cells from (row, column).
    std::string Cells(int row, int column, int n) const {
        // One byte is taken from each cell, so a double-byte character needs two cells and n
        // counts bytes, not characters.
        std::string out;
        const auto& screen = terminal::console::GetScreen();
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(screen.at(row, column + i).character));
        return out;
    }
    FakeResident resident{0, FakeResident::Input::Queued};
};

TEST_F(KeysTest, ComposesTheWordOfAModifierGroupAndAnEntry) {
    // The high byte is the scan code and the low byte holds the modifiers: 08h ALT, 04h CTRL, 03h
    // SHIFT. CTRL-SHIFT is 04h + 03h = 07h, and all three make 0Fh. The scan code depends on the
    // group too, as F1 is 68h with ALT and 5Eh with CTRL. Entry numbers count only the keys a
    // group offers, so 14 means different keys under groups 4 and 2.
    const struct {
        const char* modifier;
        const char* entry;
        uint16_t word;
    } cases[] = {
        {"1", "2", 0x6808},  // ALT Ｆ１
        {"2", "2", 0x5E04},  // CTRL Ｆ１
        {"5", "19", 0x9407}, // CTRL-SHIFT Tab
        {"6", "63", 0x2C0F}, // ALT-CTRL-SHIFT Ｚ
        {"1", "63", 0x2C08}, // ALT Ｚ: all 63 with ALT
        {"2", "48", 0x2C04}, // CTRL Ｚ: the last of 48
        {"3", "1", 0x010C},  // ALT-CTRL Esc
        {"4", "14", 0x780B}, // ALT-SHIFT １
        {"2", "14", 0x0304}, // CTRL ２: the CTRL list skips １
        {" 1", "2x", 0x6808},
    };
    for (const auto& c : cases) {
        resident.lines = {c.modifier, c.entry};
        EXPECT_EQ(ctlkey::CtlkeyKey(), c.word) << c.modifier << " " << c.entry;
    }
}

// A refused modifier ends the call after one read and shows nothing. A refused entry brings up the
// error box, which waits for Enter and so makes a third read. Both return 0.
TEST_F(KeysTest, RefusedAnswersGiveNoKey) {
    const struct {
        std::vector<std::string> lines;
        bool error_box;
    } cases[] = {
        {{"7"}, false},     {{""}, false},       {{"0"}, false},      {{"-1"}, false},     {{"1", ""}, true},
        {{"1", "0"}, true}, {{"1", "64"}, true}, {{"2", "49"}, true}, {{"5", "49"}, true}, {{"6", "-1"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front() + " " + (c.lines.size() > 1 ? c.lines[1] : ""));
        ctlkey::CLS();
        resident.lines.assign(c.lines.begin(), c.lines.end());
        // This line is queued for every case. After a refused modifier it stays unread, which the
        // count of 1 below confirms.
        resident.lines.push_back(""); // Enter at the error box
        // The resident serves all the cases, so its read counter has to start again for each one.
        resident.reads = 0;
        EXPECT_EQ(ctlkey::CtlkeyKey(), 0);
        EXPECT_EQ(resident.reads, c.error_box ? 3U : 1U);
        const auto& screen = terminal::console::GetScreen();
        for (int row = 16; row <= 18; ++row) {
            for (int col = 5; col < 51; ++col) {
                // ASSERT_EQ stops at the first wrong cell, where EXPECT_EQ could report all 138
                // cells of the area.
                ASSERT_EQ(screen.at(row, col).attribute, c.error_box ? 0x70 : 0x07) << row << "," << col;
            }
            EXPECT_EQ(screen.at(row, 4).attribute, 0x07);
            EXPECT_EQ(screen.at(row, 51).attribute, 0x07);
        }
    }
}

TEST_F(KeysTest, KeyMenuNumbersAreWrittenDirectlyAndTheNamesThroughPrintc) {
    resident.code_set_high = 11; // the user's code set: what a direct write is shown in
    resident.lines = {"1", "2"};
    ASSERT_EQ(ctlkey::CtlkeyKey(), 0x6808);
    const auto& screen = terminal::console::GetScreen();
    // Entries run five to a row in steps of 13 columns from row 6, column 12. Entry 63 has 62
    // before it: 62 / 5 = 12 gives row 18, and the remainder 2 gives column 12 + 26 = 38.
    EXPECT_EQ(Cells(6, 12, 8), "< 1> Esc");
    EXPECT_EQ(Cells(18, 38, 7), "<63> \xA2\xE8");
    for (const int column : {12, 13, 14, 15})
        EXPECT_EQ(screen.at(6, column).code_set, 11) << "\"< 1>\" column " << column;
    // Each cell keeps the code set in force when it was written, so 0 marks bytes sent through
    // printc and 11 marks direct writes. Column 16, the blank between number and name, is not
    // checked.
    for (const int column : {17, 18, 19}) EXPECT_EQ(screen.at(6, column).code_set, 0) << "\"Esc\" column " << column;
    EXPECT_EQ(resident.code_set_high, 11);
}

TEST_F(KeysTest, ModifierNamesAndTheKeyStandAtTheirColumns) {
    const std::string ALT = "\xA2\xCF\xA2\xDA\xA2\xE2", CTRL = "\xA2\xD1\xA2\xE2\xA2\xE0\xA2\xDA",
                      SHIFT = "\xA2\xE1\xA2\xD6\xA2\xD7\xA2\xD4\xA2\xE2", F1 = "\xA2\xD4\xA2\xB0", Z = "\xA2\xE8";
    // ALT takes 8 columns, CTRL 10 and SHIFT 10, and a modifier that is not held takes none. With
    // all three held from column 18, CTRL starts at 26, SHIFT at 36 and the key at 46.
    const struct {
        uint16_t key;
        std::vector<std::pair<int, std::string>> at;
    } cases[] = {
        {0x6808, {{18, ALT}, {26, F1}}},
        {0x5E04, {{18, CTRL}, {28, F1}}},
        {0x9407, {{18, CTRL}, {28, SHIFT}, {38, "Tab"}}},
        {0x2C0F, {{18, ALT}, {26, CTRL}, {36, SHIFT}, {46, Z}}},
        {0x2C01, {{18, SHIFT}, {28, Z}}},  // one shift bit is enough
        {0x0008, {{18, ALT}, {26, "  "}}}, // no key of that scan code: no name
    };
    for (const auto& c : cases) {
        // The columns differ from case to case, so names left from the previous word could
        // otherwise be taken for this one's.
        ctlkey::CLS();
        ctlkey::PrintKey(c.key, 4, 18);
        for (const auto& [column, bytes] : c.at) {
            EXPECT_EQ(Cells(4, column, static_cast<int>(bytes.size())), bytes)
                << std::hex << c.key << " col " << std::dec << column;
        }
    }
}

TEST_F(KeysTest, AnEmptySlotShowsNothing) {
    // The calls made by SetUp are dropped, so the empty log below speaks for PrintKey alone.
    resident.calls.clear();
    ctlkey::PrintKey(ctlkey::NO_KEY, 4, 18);
    EXPECT_EQ(Cells(4, 0, 80), std::string(80, ' '));
    EXPECT_TRUE(resident.ResidentCalls().empty()) << "no printc";
}

// A scan code is turned back into a key name, so it must not occur in two rows. The same code may
// stand in several columns of one row, which is why a row is not compared with itself. Zero means
// the key is not offered with that modifier and is skipped.
TEST(KeyTable, EveryScanCodeNamesOneRowAndTheColumnsOfferTheirCounts) {
    std::set<uint8_t> seen_alt, seen_ctrl;
    std::size_t alt = 0, ctrl = 0, shift = 0;
    for (std::size_t k = 0; k < ctlkey::KEY_COUNT; ++k) {
        for (std::size_t other = 0; other < ctlkey::KEY_COUNT; ++other) {
            if (other == k) continue;
            for (const uint8_t code : ctlkey::scan[k]) {
                if (code == 0) continue;
                for (const uint8_t o : ctlkey::scan[other]) ASSERT_NE(code, o) << "rows " << k << " and " << other;
            }
        }
        alt += ctlkey::scan[k][0] != 0;
        ctrl += ctlkey::scan[k][1] != 0;
        shift += ctlkey::scan[k][2] != 0;
    }
    // These counts are the highest entries the key menu accepts: 63 with ALT or SHIFT alone, and
    // 48 as soon as CTRL is held.
    EXPECT_EQ(alt, 63U);
    EXPECT_EQ(ctrl, 48U);
    EXPECT_EQ(shift, 63U);
}

} // namespace

namespace {

TEST(Editors, ThePromptStandsThreeRowsBelowTheLastSlotAndExtraSlotsAreRefused) {
    // Slot 1 is on row 4, so the prompt row is the count plus 7: 15 slots give row 22, and one
    // slot gives row 8.
    const struct {
        int list;
        uint16_t count;
        int prompt_row;
    } cases[] = {{1, 15, 22}, {1, 12, 19}, {1, 1, 8}, {2, 8, 15}, {2, 6, 13}, {2, 3, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE("list " + std::to_string(c.list) + " of " + std::to_string(c.count));
        FakeResident resident(0, FakeResident::Input::Queued);
        ctlkey::FillKeyNames();
        // Only the list under test is shortened. The other keeps its full length of 15 or 8 words.
        resident.SetLists(std::vector<uint16_t>(c.list == 1 ? c.count : 15, 0x6808),
                          std::vector<uint16_t>(c.list == 2 ? c.count : 8, 0x5E04));
        // The slot past the count redraws the editor; the last slot opens the modifier menu.
        resident.lines = {std::to_string(c.count + 1), std::to_string(c.count), "", "0"};
        if (c.list == 1)
            ctlkey::SelectInput();
        else
            ctlkey::SelectController();
        // The four reads are the refused slot, the accepted slot, Enter at the modifier menu and
        // the 0 that leaves the editor. Enter there is refused without an error box, so there is
        // no fifth read.
        ASSERT_EQ(resident.read_at.size(), 4U);
        EXPECT_EQ(resident.read_at[0], (pc::Position{c.prompt_row, 25}));
        EXPECT_EQ(resident.read_at[1], (pc::Position{c.prompt_row, 25})) << "drawn again, no modifier menu";
        EXPECT_EQ(resident.read_at[2], (pc::Position{13, 29})) << "the modifier menu's answer";
        EXPECT_EQ(resident.read_at[3], (pc::Position{c.prompt_row, 25}));
    }
}

} // namespace
