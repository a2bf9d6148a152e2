// SPDX-License-Identifier: Apache-2.0
// HOTKEYSU in process, against a resident played by the test: the register
// contracts of the console primitives, printc's code-set round trip,
// SETBECHINESE's status bit, and the access routines on a data area with
// canaries around the lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctlkey/ctlkey.h"
#include "ctlkey/hotkeysu.h"
#include "terminal/console.h"
#include "tests/support/fake_resident.h"

namespace {

using qltest::Call;
using qltest::FakeResident;

// User code set 0 is Big5 itself, so that round expects the switches {0, 0}: both calls are made
// even when neither changes anything. The low byte, 3 here, has to come through untouched because
// only the high byte is switched.
TEST(Printc, SwitchesToBig5ForOneTextAndRestoresTheUsersCodeSet) {
    for (const uint8_t user : {uint8_t{0}, uint8_t{11}, uint8_t{13}}) {
        SCOPED_TRACE("code set " + std::to_string(user));
        FakeResident resident(0, FakeResident::Input::Queued);
        resident.code_set_high = user;
        resident.code_set_low = 3;
        ctlkey::LOCATE(2, 0);
        ctlkey::printc("\xA4\xA4");
        EXPECT_EQ(resident.code_set_high, user);
        EXPECT_EQ(resident.code_set_low, 3);
        std::vector<int> switches;
        for (const Call& c : resident.ResidentCalls()) {
            // AX 8C08h sets the code set from BH, so shifting BX right by 8 gives the value asked
            // for.
            if (c.ax == 0x8C08) switches.push_back(c.bx >> 8);
        }
        EXPECT_EQ(switches, (std::vector<int>{0, user}));
        // If the first switch came before this read, the saved value would be 0 and the user's 11
        // or 13 would be lost.
        EXPECT_EQ(resident.ResidentCalls().front().ax, 0x9100) << "the code set read first";
        // The text reached the screen while Big5 was in force.
        const auto& screen = terminal::console::GetScreen();
        EXPECT_EQ(screen.at(2, 0).character, 0xA4);
        EXPECT_EQ(screen.at(2, 0).code_set, 0);
    }
}

// A code set saved once and reused would put 11 back after the second text and undo the user's
// change to 13.
TEST(Printc, ReadsTheCodeSetAfreshForEveryText) {
    FakeResident resident(0, FakeResident::Input::Queued);
    resident.code_set_high = 11;
    ctlkey::printc("a");
    resident.code_set_high = 13; // the user switched in between
    ctlkey::printc("b");
    EXPECT_EQ(resident.code_set_high, 13);
}

TEST(Printc, AnEndInsideATextRestoresTheSavedCodeSet) {
    FakeResident resident(0, FakeResident::Input::Queued);
    resident.code_set_high = 11;
    // Calling only the first half of printc leaves the state as it is while a text is being
    // written: Big5 in force and 11 saved.
    ctlkey::SET_BIG5_STORE_OLD(); // a signal comes while the text is written
    ASSERT_EQ(resident.code_set_high, 0);
    ctlkey::RestoreCodeSetAtEnd();
    EXPECT_EQ(resident.code_set_high, 11);
    // The first restore used up the saved code set. If it were still pending, the second call
    // would put 11 over the user's 13.
    resident.code_set_high = 13; // outside printc the end changes nothing
    ctlkey::RestoreCodeSetAtEnd();
    EXPECT_EQ(resident.code_set_high, 13);
}

// FEh has every bit but bit 0 set, which rules out a test for nonzero. FFh and 81h rule out a
// comparison with exactly 1.
TEST(SetBeChinese, RequestsTheChineseModeOnlyWhenBit0IsSet) {
    const struct {
        uint8_t status;
        bool requested;
    } cases[] = {{0x00, false}, {0x01, true}, {0x02, false}, {0xFE, false}, {0xFF, true}, {0x81, true}};
    for (const auto& c : cases) {
        FakeResident resident(0, FakeResident::Input::Queued);
        resident.memory[0x0080] = c.status;
        ctlkey::SETBECHINESE();
        EXPECT_EQ(resident.chinese_mode, c.requested) << "status byte " << int{c.status};
    }
}

TEST(ConsolePrimitives, ClsBlanksEveryCellAndLeavesTheCursorHome) {
    FakeResident resident(0, FakeResident::Input::Queued);
    // The cursor is moved and text written first, so that blank cells and a home cursor can only
    // come from CLS.
    ctlkey::LOCATE(7, 9);
    terminal::console::Write("dirt");
    resident.calls.clear();
    ctlkey::CLS();
    std::vector<Call> video;
    for (const Call& c : resident.calls) {
        // Only AH 02h (set cursor) and AH 09h (write character and attribute) are kept, so the
        // count of two below says nothing about other calls in the log.
        if (c.ax >> 8 == 0x02 || c.ax >> 8 == 0x09) video.push_back(c);
    }
    resident.calls = video;
    ASSERT_EQ(resident.calls.size(), 2U);
    EXPECT_EQ(resident.calls[0].ax >> 8, 0x02);
    EXPECT_EQ(resident.calls[0].dx, 0x0000);
    EXPECT_EQ(resident.calls[0].bx >> 8, 0) << "page 0";
    // AL 20h is the blank, BL 07h the normal attribute, and CX 2000 is 25 rows of 80 cells.
    // Function 09h does not move the cursor, so it has to be sent home first for the fill to begin
    // at cell 0,0.
    EXPECT_EQ(resident.calls[1].ax, 0x0920);
    EXPECT_EQ(resident.calls[1].bx, 0x0007);
    EXPECT_EQ(resident.calls[1].cx, 2000);
    const pc::Screen& screen = terminal::console::GetScreen();
    for (int row = 0; row < pc::SCREEN_ROWS; ++row) {
        for (int col = 0; col < pc::SCREEN_COLUMNS; ++col) {
            ASSERT_EQ(screen.at(row, col).character, 0x20);
            ASSERT_EQ(screen.at(row, col).attribute, 0x07);
        }
    }
    EXPECT_EQ(screen.cursor(), (pc::Position{0, 0}));
}

TEST(ConsolePrimitives, InverseCharKeepsBig5BytesAndChangesOnlyAttributes) {
    FakeResident resident(0, FakeResident::Input::Queued);
    ctlkey::CLS();
    ctlkey::LOCATE(5, 10);
    // The literal is split because a hex escape takes every hex digit after it: written in one
    // piece, "\xE5ab" would be read as a single escape.
    const std::string text = "\xA4\xA4\xA4\xE5"
                             "ab"; // 中文ab
    terminal::console::Write(text);
    // The length counts cells, which are bytes: two double-byte characters and two letters make 6,
    // columns 10 to 15. Columns 9 and 16 are checked below as the untouched neighbours.
    ctlkey::INVERSE_CHAR(5, 10, 6);
    const pc::Screen& screen = terminal::console::GetScreen();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(screen.at(5, 10 + i).character, static_cast<uint8_t>(text[i]));
        EXPECT_EQ(screen.at(5, 10 + i).attribute, 0x70);
    }
    EXPECT_EQ(screen.at(5, 9).attribute, 0x07);
    EXPECT_EQ(screen.at(5, 16).attribute, 0x07);
    EXPECT_EQ(screen.cursor(), (pc::Position{5, 15})) << "left on the last cell";
}

TEST(ConsolePrimitives, LocateAndInverseCharCallTheVideoBiosAsDefined) {
    FakeResident resident(0, FakeResident::Input::Queued);
    ctlkey::CLS();
    ctlkey::LOCATE(16, 5);
    terminal::console::Write("\xA2\x78");
    resident.calls.clear();
    // 0113h keeps 13h as the row and 0216h keeps 16h as the column, which gives DX 1316h in the
    // first expected call.
    ctlkey::LOCATE(0x0113, 0x0216); // only the low bytes are used
    ctlkey::INVERSE_CHAR(16, 5, 2);
    // INVERSE_CHAR makes three calls for each cell: set the cursor, read the character there,
    // write it back with attribute 70h. Row 16 and column 5 give DX 1005h, and the next cell is
    // 1006h. The bytes A2h and 78h come back in AL of the two writes.
    const struct {
        uint16_t ax, bx, cx, dx;
    } want[] = {
        {0x0200, 0x0000, 0, 0x1316}, // LOCATE: DH row, DL column, page 0
        {0x0200, 0x0000, 0, 0x1005}, {0x0800, 0x0000, 0, 0},
        {0x09A2, 0x0070, 1, 0}, // cell 1: set, read, write AL with 70h once
        {0x0200, 0x0000, 0, 0x1006}, {0x0800, 0x0000, 0, 0},
        {0x0978, 0x0070, 1, 0}, // cell 2
    };
    std::vector<Call> video;
    for (const Call& c : resident.calls) {
        if (c.ax >> 8 == 0x02 || c.ax >> 8 == 0x08 || c.ax >> 8 == 0x09) video.push_back(c);
    }
    ASSERT_EQ(video.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(video[i].ax, want[i].ax);
        EXPECT_EQ(video[i].bx, want[i].bx);
        // CX is the repeat count and matters only to function 09h, as DX matters only to function
        // 02h. The zeros in the other rows of the table are fillers and are not compared.
        if (video[i].ax >> 8 == 0x09) {
            EXPECT_EQ(video[i].cx, want[i].cx);
        }
        if (video[i].ax >> 8 == 0x02) {
            EXPECT_EQ(video[i].dx, want[i].dx);
        }
    }
}

TEST(ConsolePrimitives, InputTakesAtMost19CharactersAndNeverTheCarriageReturn) {
    FakeResident resident(0, FakeResident::Input::Queued);
    // The lengths are 0, 2, exactly the limit of 19, and 25, which has to come back cut to 19.
    resident.lines = {"", "12", std::string(19, 'x'), std::string(25, 'y')};
    ctlkey::InputText text{};
    ctlkey::Input(text);
    EXPECT_STREQ(text.data(), "");
    ctlkey::Input(text);
    EXPECT_STREQ(text.data(), "12");
    ctlkey::Input(text);
    EXPECT_EQ(std::string(text.data()), std::string(19, 'x'));
    EXPECT_EQ(ctlkey::state.console_state.input_block[0], 20) << "capacity with the CR";
    ctlkey::Input(text);
    EXPECT_EQ(std::string(text.data()), std::string(19, 'y'));
}

TEST(ConsolePrimitives, InputStaysInsideItsBlockWhateverCountComesBack) {
    FakeResident resident(0, FakeResident::Input::Queued);
    // A keyboard that reports more characters than the block holds.
    auto previous = machine::SetInt21Handler([](machine::Regs& r) {
        // The 22 bytes are one for the capacity, one for the count and 20 for the characters with
        // their carriage return. ASSERT_EQ leaves the handler when the size differs, so the count
        // byte is not written then.
        ASSERT_EQ(r.si_size, 22U);
        r.si[1] = 0xFF;
    });
    // The reported count of 255 is limited to 19, the most characters that leave room for the
    // carriage return.
    EXPECT_EQ(ctlkey::INPUT_STRING(), 19);
    // The handler is set for the whole process, so the earlier one is put back before the next
    // test runs.
    machine::SetInt21Handler(previous);
}

TEST(AnswerNumber, ReadsADecimalNumberAsTheMenusDo) {
    // One sign may stand directly before the digits, so "-1" becomes FFFFh while "--1" and "- 1"
    // give 0. Reading stops at the first character that is not a digit. The result keeps 16 bits:
    // 65537 is 10001h and leaves 1. Leading zeros do not make a number octal.
    const struct {
        const char* text;
        uint16_t value;
    } cases[] = {
        {"", 0},        {"0", 0},   {"x", 0},   {"1", 1},   {" 2", 2},   {"2x", 2},    {"\t3", 3}, {"+4", 4},
        {"-1", 0xFFFF}, {"--1", 0}, {"- 1", 0}, {"15", 15}, {"0009", 9}, {"65537", 1}, {"1 2", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ctlkey::AnswerNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(TestQuilan, GivesTheVersionWordOrZeroWhenBxComesBackZero) {
    FakeResident resident(0, FakeResident::Input::Queued);
    // FFFFh is the largest version word and must come back as it is, not be taken for an error.
    // Only 0 stands for an absent resident.
    resident.version = 0xFFFF;
    EXPECT_EQ(ctlkey::TEST_QUILAN(), 0xFFFF);
    resident.present = false;
    EXPECT_EQ(ctlkey::TEST_QUILAN(), 0);
}

// The data area with canaries on both sides of each list.
class HotkeyAccessTest : public ::testing::Test {
protected:
    // Three words fill 6 bytes and two words fill 4, so the canaries at LIST1 + 6 and LIST2 + 4
    // sit directly behind the last entries. A change in the list lengths has to move them too.
    void SetUp() override {
        resident.SetLists({0x6808, 0x6908, 0xFFFF}, {0x5E04, 0x1234});
        resident.SetWord(FakeResident::LIST1 - 2, 0xC1C1);
        resident.SetWord(FakeResident::LIST1 + 6, 0xC2C2);
        resident.SetWord(FakeResident::LIST2 - 2, 0xC3C3);
        resident.SetWord(FakeResident::LIST2 + 4, 0xC4C4);
    }
    // Each canary has its own value, so a failure shows which end of which list was overrun.
    void ExpectCanaries() {
        EXPECT_EQ(resident.Word(FakeResident::LIST1 - 2), 0xC1C1);
        EXPECT_EQ(resident.Word(FakeResident::LIST1 + 6), 0xC2C2);
        EXPECT_EQ(resident.Word(FakeResident::LIST2 - 2), 0xC3C3);
        EXPECT_EQ(resident.Word(FakeResident::LIST2 + 4), 0xC4C4);
    }
    // GoogleTest builds a new fixture object for each test, so what one test writes to the lists
    // does not reach the next.
    FakeResident resident{0, FakeResident::Input::Queued};
};

// GET_HOT_KEY_PARA comes first because it stores the resident's segment. An INIT call then returns
// a list's count and puts the cursor on its first word, and each NEXT call handles one word and
// moves the cursor on by 2 bytes.
TEST_F(HotkeyAccessTest, CursorRoutinesFollowTheDescriptor) {
    EXPECT_EQ(ctlkey::GET_HOT_KEY_PARA(), FakeResident::DESCRIPTOR);
    EXPECT_EQ(ctlkey::state.hotkey_access.resident_segment, FakeResident::SEGMENT);
    EXPECT_EQ(ctlkey::GET_HOTKEY_2_INIT(), 2);
    EXPECT_EQ(ctlkey::state.hotkey_access.hotkey_cursor, FakeResident::LIST2);
    EXPECT_EQ(ctlkey::GET_HOTKEY_NEXT(), 0x5E04);
    EXPECT_EQ(ctlkey::GET_HOTKEY_NEXT(), 0x1234);
    // A second INIT drops the old cursor, which stood behind the end of list 2, and starts at list
    // 1.
    EXPECT_EQ(ctlkey::GET_HOTKEY_1_INIT(), 3);
    ctlkey::SET_HOTKEY_NEXT(0xABCD);
    EXPECT_EQ(ctlkey::state.hotkey_access.hotkey_cursor, FakeResident::LIST1 + 2);
    EXPECT_EQ(resident.Word(FakeResident::LIST1), 0xABCD);
    ExpectCanaries();
}

TEST_F(HotkeyAccessTest, ListsAreReadAndWrittenWholeAndNoFurther) {
    ctlkey::ReadHotkeyList(1);
    ctlkey::ReadHotkeyList(2);
    ASSERT_EQ(ctlkey::state.hot_1_num, 3);
    ASSERT_EQ(ctlkey::state.hot_2_num, 2);
    EXPECT_EQ(ctlkey::state.hot_1[2], 0xFFFF);
    EXPECT_EQ(ctlkey::state.hot_2[1], 0x1234);
    // The copies hold one word more than the counts of 3 and 2. Writing 4444h or 7777h as well
    // would overwrite the canary behind the list.
    ctlkey::state.hot_1 = {0x1111, 0x2222, 0x3333, 0x4444};
    ctlkey::state.hot_2 = {0x5555, 0x6666, 0x7777};
    ctlkey::WriteHotkeyList(1);
    ctlkey::WriteHotkeyList(2);
    EXPECT_EQ(resident.List(1, 3), (std::vector<uint16_t>{0x1111, 0x2222, 0x3333}));
    EXPECT_EQ(resident.List(2, 2), (std::vector<uint16_t>{0x5555, 0x6666}));
    ExpectCanaries();
}

TEST_F(HotkeyAccessTest, CountsBeyondTheCopiesAreNoUsableTables) {
    // 20 is the last count accepted, for either list. FFFFh must be compared as unsigned, since as
    // a signed value it would be -1 and pass. The last case has good counts, so the zero
    // descriptor alone makes it unusable.
    const struct {
        uint16_t descriptor, count1, count2;
        bool usable;
    } cases[] = {
        {FakeResident::DESCRIPTOR, 15, 8, true},      {FakeResident::DESCRIPTOR, 20, 20, true},
        {FakeResident::DESCRIPTOR, 21, 8, false},     {FakeResident::DESCRIPTOR, 15, 21, false},
        {FakeResident::DESCRIPTOR, 0xFFFF, 8, false}, {0, 15, 8, false},
    };
    for (const auto& c : cases) {
        resident.SetWord(0x03BE, c.descriptor);
        resident.SetCounts(c.count1, c.count2);
        EXPECT_EQ(ctlkey::HotkeyTablesUsable(), c.usable) << c.descriptor << " " << c.count1 << " " << c.count2;
    }
}

TEST_F(HotkeyAccessTest, ReadingAListNeverPassesTheCopy) {
    // A descriptor changed to 30 words after the start-up check.
    resident.SetCounts(30, 2);
    ctlkey::state.hot_2.fill(0);
    ctlkey::ReadHotkeyList(1);
    // The count kept is cut from 30 to 20, so code that later loops up to hot_1_num stays inside
    // the copy.
    EXPECT_EQ(ctlkey::state.hot_1_num, 20);
}

TEST(Run, WithTheResidentAbsentOnlyThePresenceTestIsCalled) {
    FakeResident resident(0, FakeResident::Input::Queued);
    resident.present = false;
    char name[] = "ctlkey";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(ctlkey::Run(1, argv), 1);
    // The log holds video calls as well as calls to the resident, so the loop below also rules out
    // any output through the BIOS. This check comes first because calls[0] needs at least one
    // entry.
    ASSERT_FALSE(resident.calls.empty());
    EXPECT_EQ(resident.calls[0].ax >> 8, 0x91);
    EXPECT_EQ(resident.calls[0].bx, 0);
    for (const Call& c : resident.calls) {
        EXPECT_EQ(c.ax, 0x9100) << "no code-set switch, no cursor call, no clear screen";
    }
    EXPECT_EQ(resident.reads, 0U);
}

TEST(Run, ADescriptorWithMoreThan20WordsIsRefused) {
    // 21 is one past the limit, and 8000h would be negative as a signed 16-bit number. Each pair
    // has only one bad count, so either list alone must lead to the refusal.
    for (const auto& counts : {std::pair<uint16_t, uint16_t>{21, 8}, {15, 0x8000}}) {
        FakeResident resident(0, FakeResident::Input::Queued);
        resident.SetCounts(counts.first, counts.second);
        char name[] = "ctlkey";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(ctlkey::Run(1, argv), 1);
        EXPECT_EQ(resident.reads, 0U) << "no menu";
    }
}

} // namespace
