// SPDX-License-Identifier: Apache-2.0
// qlemu, the resident's control, run as a program on a temporary state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keytable/keytable.h"
#include "quilan/state.h"
#include "resident/resident.h"
#include "tests/support/run.h"
#include "tests/support/temp_resident.h"

namespace {

// Runs the program with the environment of the temporary resident, so that it works on the same
// state as the resident:: calls made in the test process. A test can therefore change the state
// here and read it through the program, or the other way round.
qltest::RunResult Qlemu(const qltest::TempResident& resident, const std::vector<std::string>& args) {
    qltest::RunOptions options;
    options.env = resident.env();
    return qltest::Run(QL_QLEMU_BIN, args, options);
}

// The status text after its first line, which names the state file and differs from run to run. In
// each key word the high byte is the scan code and the low byte the modifiers: 6808h is scan code
// 68h with 08h for ALT, and 5E04h is 5Eh with 04h for CTRL. FFFFh marks an entry without a key and
// still takes up its place in the numbering.
const char* const DEFAULT_STATUS = "resident:      loaded\n"
                                   "version word:  1F00h\n"
                                   "language:      0\n"
                                   "code set high: 0\n"
                                   "code set low:  0\n"
                                   "available:     0,11,13\n"
                                   "chinese mode:  off\n"
                                   "status byte:   00h\n"
                                   "hotkey tables: descriptor at 0400h\n"
                                   "list 1: 15 words at 0410h\n"
                                   "    1  6808h  ALT+F1\n"
                                   "    2  6908h  ALT+F2\n"
                                   "    3  6A08h  ALT+F3\n"
                                   "    4  6B08h  ALT+F4\n"
                                   "    5  6C08h  ALT+F5\n"
                                   "    6  6D08h  ALT+F6\n"
                                   "    7  6E08h  ALT+F7\n"
                                   "    8  6F08h  ALT+F8\n"
                                   "    9  7008h  ALT+F9\n"
                                   "   10  7108h  ALT+F10\n"
                                   "   11  8B08h  ALT+F11\n"
                                   "   12  FFFFh  (none)\n"
                                   "   13  FFFFh  (none)\n"
                                   "   14  8C08h  ALT+F12\n"
                                   "   15  8A04h  CTRL+F12\n"
                                   "list 2: 8 words at 0440h\n"
                                   "    1  5E04h  CTRL+F1\n"
                                   "    2  5F04h  CTRL+F2\n"
                                   "    3  6004h  CTRL+F3\n"
                                   "    4  6104h  CTRL+F4\n"
                                   "    5  6204h  CTRL+F5\n"
                                   "    6  6304h  CTRL+F6\n"
                                   "    7  6404h  CTRL+F7\n"
                                   "    8  6504h  CTRL+F8\n";

TEST(Qlemu, StatusShowsEverySettingAndBothLists) {
    qltest::TempResident resident;
    const qltest::RunResult r = Qlemu(resident, {"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "state file:    " + resident.path() + "\n" + DEFAULT_STATUS);
    EXPECT_EQ(r.err, "");
}

TEST(Qlemu, LoadResetsToDefaultsThenAppliesOptions) {
    qltest::TempResident resident;
    // The version word and the status byte are given in hex without an h, while code sets and list
    // lengths are decimal: 2000 becomes 2000h, but 13 stays 13.
    ASSERT_EQ(Qlemu(resident, {"load", "--language", "1", "--high", "13", "--low", "11", "--available", "0,13",
                               "--version", "2000", "--status", "01", "--list1", "2", "--list2", "0"})
                  .status,
              0);
    // The mode and the two key words are set from this process, not by an option. Status can show
    // them only if it reads the shared state.
    resident::SetChineseMode();
    resident::PokeWord(0xC800, 0x0410, 0x9407); // CTRL+SHIFT+Tab
    // The second word of list 1, two bytes after the first. Its modifiers 0Fh are 08h for ALT, 04h
    // for CTRL and 03h for SHIFT, and 2Ch is the scan code of Z.
    resident::PokeWord(0xC800, 0x0412, 0x2C0F);
    qltest::RunResult r = Qlemu(resident, {"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The lists keep their addresses when their lengths change, and an empty list still has its
    // heading line.
    EXPECT_EQ(r.out, "state file:    " + resident.path() +
                         "\n"
                         "resident:      loaded\n"
                         "version word:  2000h\n"
                         "language:      1\n"
                         "code set high: 13\n"
                         "code set low:  11\n"
                         "available:     0,13\n"
                         "chinese mode:  on\n"
                         "status byte:   01h\n"
                         "hotkey tables: descriptor at 0400h\n"
                         "list 1: 2 words at 0410h\n"
                         "    1  9407h  CTRL+SHIFT+Tab\n"
                         "    2  2C0Fh  ALT+CTRL+SHIFT+Z\n"
                         "list 2: 0 words at 0440h\n");
    // A plain load brings every default back, the lists included.
    ASSERT_EQ(Qlemu(resident, {"load"}).status, 0);
    r = Qlemu(resident, {"status"});
    // Comparing the whole text shows that the Chinese mode and the words poked into list 1 are
    // gone as well, not just the values set by options.
    EXPECT_EQ(r.out, "state file:    " + resident.path() + "\n" + DEFAULT_STATUS);

    // FFFFh is a valid version word, and its hex digits may be given in lower case. The word none
    // stands for an empty set of code sets, whereas an empty value is refused in a later test.
    ASSERT_EQ(Qlemu(resident, {"load", "--no-hotkeys", "--available", "none", "--version", "ffff"}).status, 0);
    r = Qlemu(resident, {"status"});
    EXPECT_NE(r.out.find("hotkey tables: none\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("available:     none\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("version word:  FFFFh\n"), std::string::npos) << r.out;
    // Without hotkey tables the word at C800:03BEh is 0.
    EXPECT_EQ(resident::PeekWord(0xC800, 0x03BE), 0);
}

TEST(Qlemu, UnloadMakesTheResidentAbsent) {
    qltest::TempResident resident;
    ASSERT_EQ(Qlemu(resident, {"unload"}).status, 0);
    // With the resident absent the call leaves AX as it was passed in, so getting 9100h back means
    // that nobody answered. Once loaded, the same call returns the version word instead.
    EXPECT_EQ(resident::ResidentInfo(0x9100).ax, 0x9100);
    const qltest::RunResult r = Qlemu(resident, {"status"});
    // An unloaded resident is a state to report and not an error, so status still exits with 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("resident:      unloaded (absent)\n"), std::string::npos) << r.out;
    ASSERT_EQ(Qlemu(resident, {"load"}).status, 0);
    EXPECT_EQ(resident::ResidentInfo(0x9100).ax, 0x1F00);
}

TEST(Qlemu, RefusesWhatTheProgramsWouldMisread) {
    qltest::TempResident resident;
    // Each entry is wrong in one way: a version word that is not allowed, a number out of range or
    // malformed, a missing value, an unknown option or command, an extra argument, or no command
    // at all. The limits follow each option's base: 10000 is too long for a hex word and a status
    // of 100 is above FFh.
    const std::vector<std::vector<std::string>> bad = {
        {"load", "--version", "0000"},
        {"load", "--version", "9100"},
        {"load", "--version", "9100h"},
        {"load", "--version", "10000"},
        {"load", "--version", "xyz"},
        {"load", "--high", "16"},
        {"load", "--low", "99"},
        {"load", "--low", "-1"},
        {"load", "--available", "0,16"},
        {"load", "--available", "0,,13"},
        {"load", "--available", ""},
        {"load", "--language", "16"},
        {"load", "--list1", "21"},
        {"load", "--list2", "100"},
        {"load", "--status", "100"},
        {"load", "--list1"},
        {"load", "--bogus"},
        {"unload", "--now"},
        {"status", "extra"},
        {"reload"},
        {},
    };
    // Taken once, before the first refused command, so a change made by any of them shows in every
    // later comparison too.
    const std::string before = qltest::ReadFile(resident.path());
    for (const auto& args : bad) {
        const qltest::RunResult r = Qlemu(resident, args);
        // Names the arguments in the failure messages, since one loop runs all the cases.
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        // A refusal has three signs: exit status 1, a message on the error stream and nothing on
        // the output. The state file must also be the same byte for byte.
        EXPECT_EQ(r.status, 1) << joined;
        EXPECT_FALSE(r.err.empty()) << joined;
        EXPECT_EQ(r.out, "") << joined;
        EXPECT_EQ(qltest::ReadFile(resident.path()), before) << joined << ": nothing written";
    }
    // 9100 is well formed but would be stored as 9100h, the very value that a query gets back when
    // no resident answers. The message therefore gives the reason and not just the bad value.
    const qltest::RunResult one = Qlemu(resident, {"load", "--version", "9100"});
    EXPECT_EQ(one.err, "qlemu: bad value '9100' for --version: the programs would read this version word as an "
                       "absent resident\n");
}

TEST(Qlemu, KeysAreDecodedByTheirModifiersAndScanCode) {
    // The modifiers come out in the fixed order ALT, CTRL, SHIFT. A scan code without a name is
    // shown as its number, as in FE08h, and with no modifier bits there is no plus sign, as in
    // 0000h. FFFFh is taken as a whole and is not split into scan code and modifiers.
    const struct {
        uint16_t word;
        const char* name;
    } cases[] = {
        {0x6808, "ALT+F1"},         {0x9407, "CTRL+SHIFT+Tab"}, {0x2C0F, "ALT+CTRL+SHIFT+Z"},
        {0x5403, "SHIFT+F1"},       {0x0304, "CTRL+2"},         {0xFFFF, "(none)"},
        {0xFE08, "ALT+(scan FEh)"}, {0x0008, "ALT+(scan 00h)"}, // 0 stands for a combination not offered, never a key
        {0x0000, "(scan 00h)"},
    };
    for (const auto& c : cases) {
        // The word is printed in hex on failure so that it can be matched with the table.
        EXPECT_EQ(keytable::KeyName(c.word), c.name) << std::hex << c.word;
    }
}

TEST(Qlemu, OptionsTakeTheirValueAfterAnEqualsSign) {
    qltest::TempResident resident;
    ASSERT_EQ(Qlemu(resident, {"load", "--language=1", "--low=13", "--available=0,13"}).status, 0);
    const qltest::RunResult r = Qlemu(resident, {"status"});
    EXPECT_NE(r.out.find("language:      1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("code set low:  13\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("available:     0,13\n"), std::string::npos) << r.out;
    // An equals sign with nothing after it is an empty value and not a missing one; it is refused
    // and does not take the next argument.
    EXPECT_NE(Qlemu(resident, {"load", "--language="}).status, 0);
    // An option that takes no value must refuse one instead of ignoring it.
    EXPECT_NE(Qlemu(resident, {"load", "--no-hotkeys=1"}).status, 0);
}

TEST(Qlemu, VersionPrintsThePackageVersion) {
    qltest::TempResident resident;
    const qltest::RunResult r = Qlemu(resident, {"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The version comes from a build macro, so this test needs no edit when the number changes.
    // The explicit std::string is needed because two string literals cannot be added.
    EXPECT_EQ(r.out, std::string("qlemu (quilan-tools) ") + QL_PACKAGE_VERSION + "\n");
}

TEST(Qlemu, Help) {
    qltest::TempResident resident;
    const qltest::RunResult r = Qlemu(resident, {"--help"});
    EXPECT_EQ(r.status, 0);
    // Only the usage line and one option are looked for, which leaves the rest of the help text
    // free to change.
    EXPECT_NE(r.out.find("usage: qlemu load [options]"), std::string::npos);
    EXPECT_NE(r.out.find("--no-hotkeys"), std::string::npos);
}

} // namespace
