// SPDX-License-Identifier: Apache-2.0
// ctlkey end to end: start-up, the checks, the main menu, the save and the
// load, against a temporary resident, with scripted standard input.
//
// Plan:
//   start-up     absent resident (only its ASCII line, nothing switched),
//                no hotkey tables, counts above 20, the Chinese-mode request
//   main menu    golden screen; answers that end, redraw, or open list 2;
//                the user's code set kept
//   save         50-byte layout, save then load round trip, FFFFh words,
//                the overwrite question (N, n, Y, Enter, end of input),
//                an unreadable existing file, a file that cannot be written
//   load         refused files change nothing, a longer file loads, a
//                missing file, only the first argument is loaded
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ctlkey/texts.h"
#include "resident/resident.h"
#include "tests/e2e/ctlkey_support.h"

namespace {

using ctlkey_e2e::ExpectGolden;
using ctlkey_e2e::IsMainMenu;
using ctlkey_e2e::ResidentList;
using ctlkey_e2e::RunCtlkey;
using ctlkey_e2e::SetResidentList;
using qltest::ResidentOptions;
using qltest::TempResident;
namespace texts = ctlkey::texts;

// Runs the ctlkey program against a temporary resident with scripted input, then checks its
// output, exit status, screens and the two hotkey lists in the resident's memory. A test builds a
// TempResident, changes its memory or files through the support helpers, calls RunCtlkey and reads
// the results back. The resident has to exist before the list helpers are called, because they
// look up its segment at that moment. Screen counts follow one rule: one dump per keyboard read
// plus one at the end, so a run with n reads gives n + 1.
const std::vector<uint16_t> KEYS1 = {0x6808, 0x5E04, 0x9407, 0x2C0F, 0xFFFF, 0x010C, 0x780B, 0x1C08,
                                     0x0E04, 0x2B08, 0x8C08, 0x8A04, 0x1E0C, 0xFFFF, 0x0000};
// KEYS1 has 15 words and KEYS2 has 8, the list lengths of a default TempResident. Another length
// would not fit: SetResidentList leaves the counts alone, and a load refuses a file whose counts
// differ. The FFFFh and 0000h words must travel as plain data, not as an end mark.
const std::vector<uint16_t> KEYS2 = {0x5E04, 0xFFFF, 0x6004, 0x6104, 0x6204, 0x1234, 0x6404, 0xABCD};

// Low byte first whatever the host's byte order: 6808h becomes the bytes 08 68.
std::string Words(const std::vector<uint16_t>& words) {
    std::string out;
    for (const uint16_t w : words) {
        out.push_back(static_cast<char>(w & 0xFF));
        out.push_back(static_cast<char>(w >> 8));
    }
    return out;
}

// The expected file image: count 1, list 1, count 2, list 2, all as words. For KEYS1 and KEYS2
// that puts list 1 at bytes 2 to 31, count 2 at 32 and list 2 at 34 to 49.
std::string ControlFile(const std::vector<uint16_t>& list1, const std::vector<uint16_t>& list2) {
    return Words({static_cast<uint16_t>(list1.size())}) + Words(list1) + Words({static_cast<uint16_t>(list2.size())}) +
           Words(list2);
}

// An owning copy, so that a text constant can be joined with + to a name or an echoed key.
std::string S(std::string_view v) {
    return std::string(v);
}

// ---- start-up ----

TEST(CtlkeyStart, WithTheResidentAbsentItsAsciiLineIsTheOnlyOutput) {
    // The two code sets differ from each other, so a switch of either one, or a swap, would show
    // in the checks below.
    TempResident resident({.code_set_high = 11, .code_set_low = 13});
    resident.Unload();
    // Both ways in are tried, the menu without an argument and the load with one: the resident
    // check has to come before either.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"keys.ctl"}}) {
        const auto run = RunCtlkey(resident, "0\n", args);
        EXPECT_EQ(run.result.out, "Quilan Chinese system must exist\n");
        EXPECT_EQ(run.result.status, 1);
        EXPECT_EQ(resident.code_set_high(), 11);
        EXPECT_EQ(resident.code_set_low(), 13);
        ASSERT_EQ(run.screens.size(), 1U) << "no keyboard read: only the dump at the end";
        EXPECT_EQ(ctlkey_e2e::ScreenLine(run.screens[0], 0).substr(0, 32), "Quilan Chinese system must exist");
    }
}

TEST(CtlkeyStart, WithoutUsableHotkeyTablesItSaysSoAndEndsWithStatus1) {
    {
        TempResident resident({.hotkeys = false});
        const auto run = RunCtlkey(resident, "0\n");
        EXPECT_EQ(run.result.out, S(texts::NO_HOTKEY_TABLES));
        EXPECT_EQ(run.result.status, 1);
    }
    // One count at a time is spoilt while the other list stays good, so a check of list 1 alone
    // would not pass.
    for (const int list : {1, 2}) {
        TempResident resident;
        ctlkey_e2e::SetDescriptorCount(list, 21); // beyond the 20 words a copy holds
        for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"keys.ctl"}}) {
            const auto run = RunCtlkey(resident, "0\n", args);
            EXPECT_EQ(run.result.out, S(texts::NO_HOTKEY_TABLES)) << "list " << list;
            EXPECT_EQ(run.result.status, 1);
        }
    }
}

// A descriptor or a list on the resident's own header (its mark, loaded
// flag and settings up to the status byte, the descriptor pointer), a list on
// the descriptor, or a list that wraps past FFFFh: no usable hotkey tables,
// and nothing of the data area is written. Lists just clear of them are used.
TEST(CtlkeyStart, HotkeyListsOnTheResidentsOwnWordsAreNoUsableTables) {
    struct Layout {
        const char* name;
        uint16_t descriptor, offset1, count1, offset2, count2;
        bool usable;
    };
    // Offsets are in bytes and counts in words. The descriptor takes four words, so at 0400h it
    // covers 0400h to 0407h; list 1 at 03F8h with 8 words ends exactly on 0407h and overlaps it. A
    // single word at FFFEh ends with the segment and is allowed, while a second one would wrap to
    // 0000h.
    const Layout layouts[] = {
        {"list 1 on the mark", 0x0400, 0x0000, 15, 0x0440, 8, false},
        {"list 2 on the loaded flag", 0x0400, 0x0410, 15, 0x0006, 2, false},
        {"list 1 on the status byte", 0x0400, 0x0070, 15, 0x0440, 8, false},
        {"list 2 on the descriptor pointer", 0x0400, 0x0410, 15, 0x03BC, 2, false},
        {"list 1 on the descriptor", 0x0400, 0x03F8, 8, 0x0440, 8, false},
        {"list 2 on the descriptor", 0x0400, 0x0410, 15, 0x0406, 1, false},
        {"the descriptor in the header", 0x0078, 0x0410, 15, 0x0440, 8, false},
        {"list 1 wraps past FFFFh", 0x0400, 0xFFF0, 15, 0x0440, 8, false},
        {"list 2 wraps past FFFFh", 0x0400, 0x0410, 15, 0xFFFE, 2, false},
        {"lists just clear of the header and the segment's end", 0x0400, 0x0082, 15, 0xFFFE, 1, true},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        TempResident resident;
        const uint16_t segment = resident::ResidentInfo(0x9100, 0).bx;
        // The pointer is moved first and the four descriptor words are then written at the new
        // place, in the order offset 1, count 1, offset 2, count 2. A new TempResident per layout
        // keeps these changes out of the next case.
        resident::PokeWord(segment, resident::HOTKEY_DESCRIPTOR_POINTER, l.descriptor);
        const uint16_t words[4] = {l.offset1, l.count1, l.offset2, l.count2};
        for (uint16_t i = 0; i < 4; ++i)
            resident::PokeWord(segment, static_cast<uint16_t>(l.descriptor + 2 * i), words[i]);
        auto image = [&] {
            std::vector<uint16_t> all;
            // The index is 32 bits wide because a 16-bit one would wrap from FFFEh to 0 and the
            // loop would not end.
            for (uint32_t at = 0; at < 0x10000; at += 2)
                all.push_back(resident::PeekWord(segment, static_cast<uint16_t>(at)));
            return all;
        };
        // Taken after the layout is written, so the later comparison sees only what ctlkey itself
        // changes.
        const std::vector<uint16_t> before = image();
        for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"keys.ctl"}}) {
            if (l.usable && !args.empty()) continue; // a load would write the lists
            const auto run = RunCtlkey(resident, "0\n", args);
            if (l.usable) {
                EXPECT_EQ(run.result.status, 0);
                EXPECT_TRUE(!run.screens.empty() && IsMainMenu(run.screens[0]));
            } else {
                EXPECT_EQ(run.result.out, S(texts::NO_HOTKEY_TABLES));
                EXPECT_EQ(run.result.status, 1);
            }
            EXPECT_TRUE(image() == before) << "the data area was written";
        }
    }
}

TEST(CtlkeyStart, TheChineseModeIsRequestedOnlyWhenBit0OfTheStatusByteIsSet) {
    // FEh has every bit but bit 0 set, which shows that the other bits have no say. Each value
    // gets its own resident, so a request made for 01h cannot be mistaken for one made for 02h.
    for (const auto& [status_byte, requested] :
         {std::pair<uint8_t, bool>{0x00, false}, {0x01, true}, {0x02, false}, {0x03, true}, {0xFE, false}}) {
        TempResident resident({.status_byte = status_byte});
        const auto run = RunCtlkey(resident, "0\n");
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(resident.chinese_mode(), requested) << "status byte " << int{status_byte};
    }
}

// ---- main menu ----

TEST(CtlkeyMenu, MainMenuScreen) {
    TempResident resident;
    const auto run = RunCtlkey(resident, "0\n");
    EXPECT_EQ(run.result.status, 0);
    // One read for the menu answer and the dump at the end.
    ASSERT_EQ(run.screens.size(), 2U);
    ExpectGolden("main_menu", run.screens[0]);
    // Left as it is at the end, with the answer typed in the box.
    ExpectGolden("main_menu_end", run.screens[1]);
    EXPECT_EQ(ctlkey_e2e::TextAt(run.screens[1], 13, 22, 1), "0");
}

TEST(CtlkeyMenu, TheBoxIsBig5TextThroughTheResident) {
    TempResident resident;
    const auto run = RunCtlkey(resident, "0\n");
    // The typed 0 is expected on the screen but not in the output bytes, so only the line feed
    // follows the box here.
    std::string box;
    for (const auto row : texts::MAIN_MENU_BOX) box += row;
    EXPECT_EQ(run.result.out, "\n" + box + "\n")
        << "the raw bytes: the line feed before the box, the box, the one after the answer";
}

TEST(CtlkeyMenu, AnswersThatEndTheProgram) {
    // An answer without leading digits counts as 0, which is why x3 ends the program instead of
    // saving. Enter alone, 00 and the end of input have the same effect.
    for (const std::string input : {"\n", "0\n", "x\n", "x3\n", "", "00\n"}) {
        TempResident resident;
        const auto run = RunCtlkey(resident, input);
        EXPECT_EQ(run.result.status, 0) << '"' << input << '"';
        ASSERT_EQ(run.screens.size(), 2U) << '"' << input << '"';
        EXPECT_TRUE(IsMainMenu(run.screens[0]));
        EXPECT_TRUE(IsMainMenu(run.screens[1])) << "the screen is not cleared at the end";
    }
}

TEST(CtlkeyMenu, OtherNumbersDrawTheMenuAgain) {
    // These are numbers outside the choices 0 to 3. 65540 is 65536 + 4, so it is no choice in full
    // width, nor when cut to 16 bits, where it gives 4.
    for (const std::string answer : {"4", "9", "-1", "65540x"}) {
        TempResident resident;
        const auto run = RunCtlkey(resident, answer + "\n0\n");
        EXPECT_EQ(run.result.status, 0);
        ASSERT_EQ(run.screens.size(), 3U) << answer;
        // Equality with the first screen also proves that the earlier answer is gone from the box.
        EXPECT_EQ(run.screens[1], run.screens[0]) << answer << ": cleared and drawn afresh";
    }
}

TEST(CtlkeyMenu, TwoWithBlanksBeforeOrALetterAfterOpensTheOutputControlEditor) {
    for (const std::string answer : {"2", " 2", "2x", "+2"}) {
        TempResident resident;
        const auto run = RunCtlkey(resident, answer + "\n0\n0\n");
        EXPECT_EQ(run.result.status, 0);
        // Main menu, editor, main menu again, end: the first 0 leaves the editor and the second
        // ends the program.
        ASSERT_EQ(run.screens.size(), 4U) << answer;
        EXPECT_NE(ctlkey_e2e::ScreenLine(run.screens[1], 1).find("設    定    系    統    控    制    鍵"),
                  std::string::npos)
            << answer;
        EXPECT_TRUE(IsMainMenu(run.screens[2])) << "back at the main menu";
    }
}

TEST(CtlkeyMenu, TheUsersCodeSetIsKeptWhateverItIs) {
    for (const int code_set : {0, 11, 13}) {
        TempResident resident({.code_set_high = code_set, .code_set_low = 11});
        // The script goes through choice 1 and choice 2, leaving each with 0, before the last 0
        // ends the program. The second run covers the load path, where the file is missing and the
        // program ends early.
        RunCtlkey(resident, "1\n0\n2\n0\n0\n");
        EXPECT_EQ(resident.code_set_high(), code_set);
        EXPECT_EQ(resident.code_set_low(), 11);
        RunCtlkey(resident, "", {resident.dir().file("missing")});
        EXPECT_EQ(resident.code_set_high(), code_set);
    }
}

// ---- save ----

class CtlkeySave : public ::testing::Test {
protected:
    // The resident member is already constructed when SetUp runs, so its memory is there to be
    // filled. Only the words are written; the counts stay at the default 15 and 8.
    void SetUp() override {
        SetResidentList(1, KEYS1);
        SetResidentList(2, KEYS2);
    }
    std::string File() const { return resident.dir().file("keys.ctl"); }
    // Chooses 3 and types the name; after_name is all the input that follows, so it must hold the
    // key for the overwrite question, if one comes, and the 0 that ends the menu. The working
    // directory is the resident's own, which makes a relative name land where File() looks.
    ctlkey_e2e::CtlkeyRun Save(const std::string& after_name, const std::string& name = "keys.ctl") {
        return RunCtlkey(resident, "3\n" + name + "\n" + after_name, {}, resident.dir().path());
    }
    TempResident resident;
};

TEST_F(CtlkeySave, WritesBothListsIn50BytesAndALoadRestoresThem) {
    const auto run = Save("0\n");
    EXPECT_EQ(run.result.status, 0);
    ASSERT_EQ(run.screens.size(), 4U) << "menu, name, menu, end";
    ExpectGolden("save_prompt", run.screens[1]);
    const std::string saved = qltest::ReadFile(File());
    // 2 + 30 bytes for list 1 and 2 + 16 for list 2.
    ASSERT_EQ(saved.size(), 50U);
    EXPECT_EQ(saved, ControlFile(KEYS1, KEYS2));
    // The length 4 is needed because the literal has a zero byte at index 1, where a plain C
    // string would end. 0F 00 is the count 15 and 08 68 the first word, 6808h.
    EXPECT_EQ(saved.substr(0, 4), std::string("\x0F\x00\x08\x68", 4))
        << "count low byte first, then key_flags, key_scan";
    EXPECT_TRUE(IsMainMenu(run.screens[2])) << "no message confirms the save";

    // A load of what was saved leaves both lists as they are ...
    auto load = RunCtlkey(resident, "", {File()});
    EXPECT_EQ(load.result.status, 0);
    EXPECT_EQ(load.result.out, S(texts::LOAD_DONE));
    EXPECT_EQ(ResidentList(1), KEYS1);
    EXPECT_EQ(ResidentList(2), KEYS2);
    // ... and brings them back after a change, FFFFh words included.
    SetResidentList(1, std::vector<uint16_t>(15, 0x1111));
    SetResidentList(2, std::vector<uint16_t>(8, 0x2222));
    load = RunCtlkey(resident, "", {File()});
    EXPECT_EQ(load.result.status, 0);
    EXPECT_EQ(ResidentList(1), KEYS1);
    EXPECT_EQ(ResidentList(2), KEYS2);
}

TEST_F(CtlkeySave, AnExistingFileIsOverwrittenUnlessTheAnswerIsNOrn) {
    // The question takes a single key without Enter, so the 0 after it already belongs to the
    // menu. Enter itself is a key here: it counts as yes and is echoed as a carriage return.
    const struct {
        std::string key;
        std::string echo;
        bool overwrites;
    } cases[] = {{"N", "N", false},  {"n", "n", false}, {"Y", "Y", true},
                 {"\n", "\r", true}, {"y", "y", true},  {"x", "x", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + c.echo);
        // Written afresh for each key, since the cases that overwrite leave other contents behind.
        qltest::WriteFile(File(), "old contents");
        const auto run = Save(c.key + "0\n");
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(qltest::ReadFile(File()), c.overwrites ? ControlFile(KEYS1, KEYS2) : "old contents");
        EXPECT_NE(run.result.out.find(S(texts::OVERWRITE_QUESTION) + c.echo + "\n"), std::string::npos)
            << "the key echoed after the question";
        ASSERT_EQ(run.screens.size(), 5U) << "menu, name, key, menu, end";
        EXPECT_TRUE(IsMainMenu(run.screens[3]));
        if (c.key == "N") ExpectGolden("save_overwrite_question", run.screens[2]);
    }
}

TEST_F(CtlkeySave, EndOfInputAtTheQuestionCountsAsNo) {
    qltest::WriteFile(File(), "old contents");
    // The input stops right after the file name. The question then has no echo, just the line
    // feed, and the menu that follows meets the end of input too and ends with status 0.
    const auto run = Save("");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(qltest::ReadFile(File()), "old contents");
    EXPECT_NE(run.result.out.find(S(texts::OVERWRITE_QUESTION) + "\n"), std::string::npos);
}

TEST_F(CtlkeySave, AnExistingFileThatCannotBeReadStillGetsTheQuestion) {
    qltest::WriteFile(File(), "old contents");
    ASSERT_EQ(chmod(File().c_str(), 0), 0);
    const auto run = Save("N0\n");
    // Reading is allowed again before the check, as ReadFile below needs it.
    chmod(File().c_str(), 0600);
    EXPECT_NE(run.result.out.find(S(texts::OVERWRITE_QUESTION)), std::string::npos);
    EXPECT_EQ(qltest::ReadFile(File()), "old contents");
}

TEST_F(CtlkeySave, AFileThatCannotBeWrittenIsReportedAndWaitsForEnter) {
    // One name lies in a directory that does not exist, the other is empty. The first line feed in
    // the script answers the wait after the message; without it the 0 would be taken there.
    for (const std::string name : {"nodir/keys.ctl", ""}) {
        SCOPED_TRACE("name \"" + name + "\"");
        const auto run = Save("\n0\n", name);
        EXPECT_EQ(run.result.status, 0);
        EXPECT_NE(run.result.out.find(S(texts::CANNOT_OPEN_CONTROL_FILE) + name + "\n"), std::string::npos);
        ASSERT_EQ(run.screens.size(), 5U) << "menu, name, Enter after the message, menu, end";
        if (!name.empty()) ExpectGolden("save_cannot_write", run.screens[2]);
        EXPECT_TRUE(IsMainMenu(run.screens[3]));
    }
    // A failed save must not create the directory on the way.
    EXPECT_FALSE(qltest::FileExists(resident.dir().file("nodir")));
}

TEST_F(CtlkeySave, AFailedReplacementKeepsTheOldFile) {
    for (const std::string fault : {"write:1", "sync:1", "rename:1"}) {
        SCOPED_TRACE(fault);
        qltest::WriteFile(File(), "old contents");
        qltest::RunOptions options;
        // Y is the key for the question, the line feed after it answers the wait after the
        // message, and 0 ends the menu. The run is set up by hand because RunCtlkey has no
        // parameter for extra environment variables such as QL_FAULT.
        options.input = "3\nkeys.ctl\nY\n0\n";
        options.env = resident.env();
        options.env["QL_FAULT"] = fault;
        options.cwd = resident.dir().path();
        const auto result = qltest::Run(QL_CTLKEY_BIN, {}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find(S(texts::CANNOT_OPEN_CONTROL_FILE) + "keys.ctl\n"), std::string::npos);
        EXPECT_EQ(qltest::ReadFile(File()), "old contents");
        // The scan covers the whole directory, so a leftover is found whatever its name is around
        // the .tmp.
        for (const auto& entry : std::filesystem::directory_iterator(resident.dir().path())) {
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file left";
        }
    }
}

// ---- load ----

TEST(CtlkeyLoad, AFileThatDoesNotFitChangesNothing) {
    const std::string good = ControlFile(KEYS1, KEYS2);
    // In the second case list 1 fits and only list 2 is too short, so list 1 must not be written
    // before both are checked. Cutting the 50 bytes to 48 keeps both counts right but drops the
    // last word of list 2; cutting to 32 drops count 2 as well.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"list 1 of 14 words", ControlFile(std::vector<uint16_t>(14, 1), KEYS2)},
        {"only list 2 differs", ControlFile(KEYS1, std::vector<uint16_t>(7, 2))},
        {"ends inside list 2", good.substr(0, 48)},
        {"ends after list 1", good.substr(0, 32)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempResident resident;
        const auto before1 = ResidentList(1), before2 = ResidentList(2);
        qltest::WriteFile(resident.dir().file("k.ctl"), c.bytes);
        const auto run = RunCtlkey(resident, "", {resident.dir().file("k.ctl")});
        EXPECT_EQ(run.result.out, S(texts::LENGTH_MISMATCH));
        EXPECT_EQ(run.result.status, 1);
        EXPECT_EQ(ResidentList(1), before1);
        EXPECT_EQ(ResidentList(2), before2);
    }
}

TEST(CtlkeyLoad, FilesForOtherListLengthsLoadWhereTheyFit) {
    // The lengths come from the resident, not from a fixed 15 and 8. Here the lists take 2 + 24 +
    // 2 + 12 = 40 bytes, and what follows them in the file is ignored.
    TempResident resident({.list1_count = 12, .list2_count = 6});
    const std::vector<uint16_t> list1(12, 0x7008), list2(6, 0xFFFF);
    qltest::WriteFile(resident.dir().file("k.ctl"), ControlFile(list1, list2) + "more bytes after the lists");
    const auto run = RunCtlkey(resident, "", {resident.dir().file("k.ctl")});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out, S(texts::LOAD_DONE));
    EXPECT_EQ(ResidentList(1), list1);
    EXPECT_EQ(ResidentList(2), list2);
    ASSERT_TRUE(run.screens.size() <= 1U) << "no menu on the load path";
}

TEST(CtlkeyLoad, AMissingFileGivesItsMessageAndStatus1) {
    TempResident resident;
    const auto before = ResidentList(1);
    const std::string path = resident.dir().file("missing.ctl");
    const auto run = RunCtlkey(resident, "", {path});
    EXPECT_EQ(run.result.out, S(texts::CANNOT_OPEN_CONTROL_FILE) + path + "\n");
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(ResidentList(1), before);
}

TEST(CtlkeyLoad, OnlyTheFirstArgumentIsLoaded) {
    TempResident resident;
    qltest::WriteFile(resident.dir().file("a.ctl"), ControlFile(KEYS1, KEYS2));
    // The second file does not exist, so any attempt to load it would change the status or the
    // output.
    const auto run = RunCtlkey(resident, "", {resident.dir().file("a.ctl"), resident.dir().file("missing.ctl")});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out, S(texts::LOAD_DONE));
    EXPECT_EQ(ResidentList(1), KEYS1);
}

} // namespace
