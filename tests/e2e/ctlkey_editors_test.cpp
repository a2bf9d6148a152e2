// SPDX-License-Identifier: Apache-2.0
// ctlkey end to end: the two key editors, the modifier menu, the key menu
// and the error box, with scripted answers; the words they make are read
// from the resident by this process, while ctlkey still runs.
//
// Plan:
//   screens      input-method editor with 15 keys, output control editor
//                (notice for 2000h and FFFFh, key for 1FFFh), modifier
//                menu, key menus for the ALT and CTRL columns, error box
//   key words    6808h, 9407h, 2C0Fh in list 1 with their columns; 5E04h in
//                list 2; slot 6 of list 2 behind the notice
//   refusals     7 and Enter at the modifier menu; Enter, 0, 64 (and 49
//                with CTRL) at the key menu; short lists
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/ctlkey_support.h"

namespace {

using ctlkey_e2e::AttributeLine;
using ctlkey_e2e::ColumnOf;
using ctlkey_e2e::ExpectGolden;
using ctlkey_e2e::ResidentList;
using ctlkey_e2e::RunCtlkey;
using ctlkey_e2e::ScreenLine;
using ctlkey_e2e::SetResidentList;
using ctlkey_e2e::TextAt;
using qltest::ResidentOptions;
using qltest::TempResident;

// Fifteen keys, every modifier combination and a few odd names among them.
const std::vector<uint16_t> KEYS1 = {0x6808, 0x5E04, 0x9407, 0x2C0F, 0x010C, 0x780B, 0x1C08, 0x0E04,
                                     0x2B08, 0x8C08, 0x8A04, 0x1E0C, 0x2808, 0x7908, 0x5403};
// These are CTRL with F1 to F8. Slot 6 holds 6304h, so a CTRL name on its row shows that no notice
// took the key's place.
const std::vector<uint16_t> KEYS2 = {0x5E04, 0x5F04, 0x6004, 0x6104, 0x6204, 0x6304, 0x6404, 0x6504};
// FFFFh marks an empty slot. The lengths 15 and 8 are those of the two full lists.
const std::vector<uint16_t> EMPTY1(15, 0xFFFF);
const std::vector<uint16_t> EMPTY2(8, 0xFFFF);

bool IsInputEditor(const std::string& screen) {
    return ScreenLine(screen, 1).find("設  定  輸  入  法  選  擇  鍵") != std::string::npos;
}

TEST(CtlkeyInputEditor, ShowsFifteenKeys) {
    TempResident resident;
    SetResidentList(1, KEYS1);
    // The answers open the input-method editor, leave it and end the program. That gives four
    // screens: main menu, editor, main menu again and the end.
    const auto run = RunCtlkey(resident, "1\n0\n0\n");
    EXPECT_EQ(run.result.status, 0);
    ASSERT_EQ(run.screens.size(), 4U);
    ExpectGolden("input_editor", run.screens[1]);
    // CTRL with its gap takes 10 columns and SHIFT takes 10 with no gap, so Tab follows directly
    // at column 38. The whole text is 10 + 10 + 3 = 23 columns.
    EXPECT_EQ(TextAt(run.screens[1], 6, 18, 23), "ＣＴＲＬ  ＳＨＩＦＴTab");
    EXPECT_EQ(TextAt(run.screens[1], 18, 18, 14), "ＳＨＩＦＴＦ１") << "a word with SHIFT only";
}

TEST(CtlkeyInputEditor, AnEmptySlotShowsNothingAfterItsColon) {
    TempResident resident;
    std::vector<uint16_t> keys = KEYS1;
    // Index 2 is slot 3, which stands on row 6 because slot 1 is on row 4.
    keys[2] = 0xFFFF;
    SetResidentList(1, keys);
    const auto run = RunCtlkey(resident, "1\n0\n0\n");
    ASSERT_GE(run.screens.size(), 2U);
    EXPECT_EQ(TextAt(run.screens[1], 6, 18, 32), std::string(32, ' '));
    EXPECT_EQ(TextAt(run.screens[1], 6, 0, 18), "│ ＜３＞ 注　音 ：");
}

TEST(CtlkeyInputEditor, ModifierMenuOverTheEditor) {
    TempResident resident;
    SetResidentList(1, KEYS1);
    // The 7 leaves the modifier menu without a change, and the two zeros then leave the editor and
    // the program. The menu is the third screen, after the main menu and the editor.
    const auto run = RunCtlkey(resident, "1\n1\n7\n0\n0\n");
    ASSERT_EQ(run.screens.size(), 6U);
    ExpectGolden("modifier_menu", run.screens[2]);
    EXPECT_EQ(TextAt(run.screens[2], 22, 25, 1), "1") << "the slot typed on the prompt row";
}

TEST(CtlkeyInputEditor, SevenOrEnterAtTheModifierMenuChangeNothingAndShowNothing) {
    // Enter reads as 0 and "-1" as FFFFh, so the answers fall on both sides of the valid range of
    // 1 to 6.
    for (const std::string answer : {"7", "", "0", "-1"}) {
        TempResident resident;
        SetResidentList(1, KEYS1);
        const auto run = RunCtlkey(resident, "1\n1\n" + answer + "\n0\n0\n");
        ASSERT_EQ(run.screens.size(), 6U) << answer;
        // The whole screens are compared, so the typed slot number and every trace of the modifier
        // menu must be gone as well.
        EXPECT_EQ(run.screens[3], run.screens[1]) << answer << ": the editor drawn again, no message";
        EXPECT_EQ(ResidentList(1), KEYS1);
    }
}

TEST(CtlkeyInputEditor, KeyMenus) {
    TempResident resident;
    SetResidentList(1, KEYS1);
    // ALT: 63 entries on rows 6 to 18.
    auto run = RunCtlkey(resident, "1\n1\n1\n\n\n0\n0\n");
    // The key menu is the fourth screen, after the main menu, the editor and the modifier menu.
    // The two Enters in the answers give it an invalid entry and then close the error box.
    ASSERT_GE(run.screens.size(), 4U);
    const std::string& alt = run.screens[3];
    ExpectGolden("key_menu_alt", alt);
    EXPECT_EQ(ColumnOf(alt, 6, "< 1> Esc"), 12);
    EXPECT_EQ(ColumnOf(alt, 6, "< 5> Ｆ４"), 64);
    EXPECT_EQ(ColumnOf(alt, 18, "<61> Ｘ"), 12);
    EXPECT_EQ(ColumnOf(alt, 18, "<63> Ｚ"), 38);
    // Entry 29 has 28 before it: 28 / 5 = 5 gives row 6 + 5 = 11, and the remainder 3 gives column
    // 12 + 3 * 13 = 51.
    EXPECT_EQ(ColumnOf(alt, 11, "<29> Tab"), 51);

    // CTRL: 48 entries on rows 6 to 15.
    run = RunCtlkey(resident, "1\n1\n2\n\n\n0\n0\n");
    ASSERT_GE(run.screens.size(), 4U);
    const std::string& ctrl = run.screens[3];
    ExpectGolden("key_menu_ctrl", ctrl);
    EXPECT_EQ(ColumnOf(ctrl, 8, "<14> ２"), 51) << "the digits but ２ and ６ not offered";
    EXPECT_EQ(ColumnOf(ctrl, 15, "<48> Ｚ"), 38);
    // ColumnOf gives -1 for a text that is not on the row, so no entry may follow number 48 on row
    // 15.
    EXPECT_EQ(ColumnOf(ctrl, 16, "<"), -1);
}

TEST(CtlkeyInputEditor, AnswersOutsideTheKeyMenuShowTheErrorBoxAndChangeNothing) {
    // 64 is one past the 63 keys offered with ALT, and 49 one past the 48 offered with CTRL,
    // whether or not SHIFT is held too.
    const struct {
        std::string modifier, entry;
    } cases[] = {{"1", ""}, {"1", "0"}, {"1", "64"}, {"2", "49"}, {"5", "49"}, {"3", "-1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modifier + " / \"" + c.entry + "\"");
        TempResident resident;
        SetResidentList(1, KEYS1);
        // The empty line after the entry is the Enter that closes the error box. Without it the
        // first 0 would be used up there and the program would still be waiting in the main menu.
        const auto run = RunCtlkey(resident, "1\n1\n" + c.modifier + "\n" + c.entry + "\n\n0\n0\n");
        ASSERT_EQ(run.screens.size(), 8U) << "menu, editor, modifier, key menu, error box, editor, menu, end";
        const std::string& box = run.screens[4];
        if (c.modifier == "1" && c.entry == "64") ExpectGolden("error_box", box);
        EXPECT_NE(ScreenLine(box, 17).find("（　錯　誤　）選 擇 超 過 合 理 範 圍"), std::string::npos);
        for (int row = 16; row <= 18; ++row) {
            // AttributeLine gives one character for each column, '#' for inverse and '.' for
            // normal. The three parts, 5 + 46 + 29, cover all 80 columns, so nothing beside the
            // box may be inverted.
            EXPECT_EQ(AttributeLine(box, row).substr(0, 5), ".....");
            EXPECT_EQ(AttributeLine(box, row).substr(5, 46), std::string(46, '#')) << "row " << row;
            EXPECT_EQ(AttributeLine(box, row).substr(51), std::string(29, '.'));
        }
        EXPECT_EQ(AttributeLine(box, 15), std::string(80, '.'));
        EXPECT_EQ(AttributeLine(box, 19), std::string(80, '.'));
        EXPECT_EQ(ResidentList(1), KEYS1);
        EXPECT_TRUE(IsInputEditor(run.screens[5]));
    }
}

// A key chosen in an editor is in the resident's list while ctlkey still
// runs, read here by another process; then the editor shows it.
struct KeyCase {
    const char* name;
    std::string main_answer, slot, modifier, entry;
    int list;
    // The index counts from 0 and the slot from 1: slot 15 is index 14, shown on row 4 + 14 = 18.
    std::size_t index;
    uint16_t word;
    int row;
    std::vector<std::pair<std::string, int>> shown; // text and column on the row
};

TEST(CtlkeyKeyWords, AChosenKeyIsInTheResidentAtOnceAndShownAtItsColumns) {
    const KeyCase cases[] = {
        {"ALT F1", "1", "1", "1", "2", 1, 0, 0x6808, 4, {{"ＡＬＴ", 18}, {"Ｆ１", 26}}},
        {"CTRL-SHIFT Tab", "1", "1", "5", "19", 1, 0, 0x9407, 4, {{"ＣＴＲＬ", 18}, {"ＳＨＩＦＴ", 28}, {"Tab", 38}}},
        {"ALT-CTRL-SHIFT Z",
         "1",
         "15",
         "6",
         "63",
         1,
         14,
         0x2C0F,
         18,
         {{"ＡＬＴ", 18}, {"ＣＴＲＬ", 26}, {"ＳＨＩＦＴ", 36}, {"Ｚ", 46}}},
        {"list 2 CTRL F1", "2", "1", "2", "2", 2, 0, 0x5E04, 4, {{"ＣＴＲＬ", 18}, {"Ｆ１", 28}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempResident resident;
        // Both lists start empty, so the comparison of the whole list further down finds any word
        // written besides the chosen one.
        SetResidentList(1, EMPTY1);
        SetResidentList(2, EMPTY2);
        {
            ctlkey_e2e::Interactive ctlkey(resident);
            ctlkey.Send(c.main_answer + "\n" + c.slot + "\n" + c.modifier + "\n" + c.entry + "\n");
            // ctlkey runs as a process of its own and writes at a moment this test cannot know, so
            // the word is waited for, not read once.
            EXPECT_TRUE(ctlkey.WaitFor([&] { return ResidentList(c.list)[c.index] == c.word; }));
            // This has to be checked before the zeros are sent, since a key written only on
            // leaving the editor would otherwise pass as well.
            EXPECT_TRUE(ctlkey.Running()) << "written before the editor's next answer";
            ctlkey.Send("0\n0\n");
            EXPECT_EQ(ctlkey.Finish(), 0);
        }
        auto expected = c.list == 1 ? EMPTY1 : EMPTY2;
        expected[c.index] = c.word;
        EXPECT_EQ(ResidentList(c.list), expected) << "only that slot changed";

        // A new run has no memory of the choice, so the key it shows must come from the resident's
        // list.
        const auto run = RunCtlkey(resident, c.main_answer + "\n0\n0\n");
        ASSERT_GE(run.screens.size(), 2U);
        for (const auto& [text, column] : c.shown) EXPECT_EQ(ColumnOf(run.screens[1], c.row, text), column) << text;
    }
}

TEST(CtlkeyOutputEditor, Slot6ShowsTheNoticeFromVersion2000h) {
    // 2000h is the first version with the notice and 1FFFh the last without it. FFFFh checks that
    // the word is compared as unsigned.
    for (const uint16_t version : {uint16_t{0x2000}, uint16_t{0xFFFF}, uint16_t{0x1FFF}}) {
        TempResident resident({.version = version});
        SetResidentList(2, KEYS2);
        const auto run = RunCtlkey(resident, "2\n0\n0\n");
        ASSERT_EQ(run.screens.size(), 4U);
        const bool notice = version >= 0x2000;
        ExpectGolden(notice ? "output_editor_notice" : "output_editor", run.screens[1]);
        // Slot 6 is on row 9. The notice takes the place of the key at column 18, so exactly one
        // of the two texts is found there.
        EXPECT_EQ(ColumnOf(run.screens[1], 9, "(本版中文不提供此功能)"), notice ? 18 : -1) << std::hex << version;
        EXPECT_EQ(ColumnOf(run.screens[1], 9, "ＣＴＲＬ"), notice ? -1 : 18);
    }
}

// The notice changes only what is shown. Answer 6 still opens the modifier menu, and group 1 with
// entry 2 puts 6808h at index 5 of the list.
TEST(CtlkeyOutputEditor, Slot6TakesAKeyBehindTheNotice) {
    TempResident resident({.version = 0x2000});
    SetResidentList(2, EMPTY2);
    ctlkey_e2e::Interactive ctlkey(resident);
    ctlkey.Send("2\n6\n1\n2\n");
    EXPECT_TRUE(ctlkey.WaitFor([] { return ResidentList(2)[5] == 0x6808; }));
    EXPECT_TRUE(ctlkey.Running());
    ctlkey.Send("0\n0\n");
    EXPECT_EQ(ctlkey.Finish(), 0);
    auto expected = EMPTY2;
    expected[5] = 0x6808;
    EXPECT_EQ(ResidentList(2), expected);
}

TEST(CtlkeyEditors, ShortListsMoveThePromptUpAndTheirExtraSlotsCannotBeChosen) {
    TempResident resident({.list1_count = 12, .list2_count = 6});
    SetResidentList(1, std::vector<uint16_t>(12, 0x6808));
    SetResidentList(2, std::vector<uint16_t>(6, 0x5E04));
    // List 1: prompt on row 19; slot 13 is not offered, slot 12 is.
    auto run = RunCtlkey(resident, "1\n13\n12\n0\n0\n0\n");
    ASSERT_EQ(run.screens.size(), 7U) << "menu, editor, editor again, modifier menu, editor, menu, end";
    ExpectGolden("input_editor_12", run.screens[1]);
    // The refused 13 leaves no mark, as the screen drawn again equals the first one.
    EXPECT_EQ(run.screens[2], run.screens[1]);
    EXPECT_EQ(TextAt(run.screens[3], 19, 25, 2), "12");
    // Slot 13 would be on row 16 and slot 12 is on row 15, so these two checks meet at the end of
    // the shortened list.
    EXPECT_EQ(TextAt(run.screens[1], 16, 18, 30), std::string(30, ' ')) << "slot 13 shows no key";
    EXPECT_EQ(TextAt(run.screens[1], 15, 18, 12), "ＡＬＴ  Ｆ１");
    // List 2 (its prompt row is under the modifier menu: see the in-process test).
    run = RunCtlkey(resident, "2\n7\n6\n0\n0\n0\n");
    ASSERT_EQ(run.screens.size(), 7U);
    EXPECT_EQ(run.screens[2], run.screens[1]);
    EXPECT_NE(ScreenLine(run.screens[3], 4).find("＜１＞ ＡＬＴ"), std::string::npos)
        << "slot 6 opens the modifier menu";
    // With six slots, slot 7 would be on row 10, the first row that must stay without a key.
    EXPECT_EQ(TextAt(run.screens[1], 10, 18, 30), std::string(30, ' ')) << "slot 7 shows no key";
    // Both runs answered 0 at the modifier menu, so neither list may have changed.
    EXPECT_EQ(ResidentList(1), std::vector<uint16_t>(12, 0x6808));
    EXPECT_EQ(ResidentList(2), std::vector<uint16_t>(6, 0x5E04));
}

} // namespace
