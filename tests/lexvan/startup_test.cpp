// SPDX-License-Identifier: Apache-2.0
// Start-up services against a played resident: the language query, the
// code-set switch and its restore (register order and values), the probe,
// the availability test, the name comparison, and in-process runs that start
// from a clean state every time.
#include <filesystem>

#include "tests/lexvan/startup_fixture.h"
#include "tests/support/run.h"

namespace {

using lexvan::state;

class Startup : public lxunit::PlayedResident {};

TEST_F(Startup, LanguageQuery) {
    present = false;
    EXPECT_EQ(lexvan::QueryMessageLanguage(), lexvan::LANGUAGE_ABSENT);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ax, 0x9100);
    present = true;
    for (uint8_t reported : {0, 1, 2, 7, 15}) {
        language = static_cast<uint8_t>(0xF0 | reported); // only bits 0-3 count
        EXPECT_EQ(lexvan::QueryMessageLanguage(), reported);
    }
}

TEST_F(Startup, CodeSetsSwitchedAndRestoredInLanguageZero) {
    state.language = 0;
    high = 13;
    low = 11;
    lexvan::SaveAndSetCodeSets();
    // ResidentInfo, high := 0, ResidentInfo, low := 0, in this order.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].ax >> 8, 0x91);
    EXPECT_EQ(calls[1].ax, 0x8C08);
    EXPECT_EQ(calls[1].bx >> 8, 0);
    EXPECT_EQ(calls[2].ax >> 8, 0x91);
    EXPECT_EQ(calls[3].ax, 0x8C07);
    EXPECT_EQ(calls[3].bx >> 8, 0);
    EXPECT_EQ(state.saved_code_set_high, 13);
    EXPECT_EQ(state.saved_code_set_low, 11);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(low, 0);
    EXPECT_TRUE(state.code_set_switch.armed()); // a signal now puts them back
    calls.clear();
    lexvan::RestoreCodeSets();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ax, 0x8C08);
    EXPECT_EQ(calls[1].ax, 0x8C07);
    EXPECT_EQ(high, 13);
    EXPECT_EQ(low, 11);
    EXPECT_FALSE(state.code_set_switch.armed());
}

TEST_F(Startup, CodeSetsNeverTouchedInOtherLanguages) {
    for (int16_t l : std::vector<int16_t>{1, 2, 5, lexvan::LANGUAGE_ABSENT}) {
        state.language = l;
        lexvan::SaveAndSetCodeSets();
        lexvan::RestoreCodeSets();
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(state.code_set_switch.armed());
}

TEST_F(Startup, ProbeListsWhatConvertsInAscendingOrder) {
    available = {13, 0, 5};
    lexvan::ProbeCodeSets();
    EXPECT_EQ(state.available_code_sets[0], 0);
    EXPECT_EQ(state.available_code_sets[1], 5);
    EXPECT_EQ(state.available_code_sets[2], 13);
    EXPECT_EQ(state.available_code_sets[3], lexvan::CODE_SET_END);
    ASSERT_EQ(calls.size(), 14u); // 0 to 13, never 14 or 15
    for (uint16_t n = 0; n < 14; ++n) {
        EXPECT_EQ(calls[n].ax, 0x9382);
        EXPECT_EQ(calls[n].bx, n << 8 | n);
        EXPECT_EQ(calls[n].dx, 0xA4A4);
    }
    EXPECT_EQ(lexvan::IsCodeSetAvailable(5), 1);
    EXPECT_EQ(lexvan::IsCodeSetAvailable(0x10D), 1); // compared as 8 bits
    EXPECT_EQ(lexvan::IsCodeSetAvailable(11), 0);
    EXPECT_EQ(lexvan::IsCodeSetAvailable(14), 0);
    EXPECT_EQ(lexvan::IsCodeSetAvailable(0xFF), 0); // the end mark is no entry
}

TEST_F(Startup, ProbeFindingNothingGivesTheEndMarkAlone) {
    available = {};
    lexvan::ProbeCodeSets();
    EXPECT_EQ(state.available_code_sets[0], lexvan::CODE_SET_END);
    for (int16_t n = 0; n < 16; ++n) EXPECT_EQ(lexvan::IsCodeSetAvailable(n), 0);
}

TEST_F(Startup, ProbeTakesAllFourteen) {
    for (uint8_t n = 0; n < 16; ++n) available.insert(n);
    lexvan::ProbeCodeSets();
    for (uint8_t n = 0; n < 14; ++n) EXPECT_EQ(state.available_code_sets[n], n);
    EXPECT_EQ(state.available_code_sets[14], lexvan::CODE_SET_END);
}

TEST_F(Startup, CompareNamesIsByteForByte) {
    EXPECT_EQ(lexvan::CompareNames("a.tab", "a.tab"), 0);
    EXPECT_EQ(lexvan::CompareNames("", ""), 0);
    EXPECT_EQ(lexvan::CompareNames("a.tab", "A.TAB"), 1);
    EXPECT_EQ(lexvan::CompareNames("a.tab", "a.tab "), 1);
    EXPECT_EQ(lexvan::CompareNames("a.ta", "a.tab"), 1);
}

// Run as benchmarks and fuzz targets call it: every run starts from the start
// values, the renamed type-0 name included.
TEST_F(Startup, InProcessRunsStartClean) {
    qltest::TempDir dir;
    const std::string native = dir.file("native.tab"), plain = dir.file("plain.tab"), out = dir.file("out.txt");
    qltest::WriteFile(native, std::string("QL\x10\x00\x00\x0F", 6) + std::string(12, '\0'));
    qltest::WriteFile(plain, std::string("QL\x10\x00\x00\x0B", 6) + std::string(12, '\0'));
    auto run = [](std::vector<std::string> args) {
        args.insert(args.begin(), "lexvan");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return lexvan::Run(static_cast<int>(args.size()), argv.data());
    };
    const std::string banner_type = std::string("[ ") + "\xB0O\xBE\xD0\xA6r"; // [ 記憶字
    EXPECT_EQ(run({native, out}), 0);
    EXPECT_NE(Output().find(banner_type), std::string::npos);
    EXPECT_EQ(qltest::ReadFile(out), "/IC13 /TF0\r\n\x1a"); // the high setting, 13
    EXPECT_EQ(high, 13);
    EXPECT_EQ(low, 11);
    EXPECT_EQ(run({plain, out}), 0);
    const std::string second = Output();
    EXPECT_EQ(second.find(banner_type), std::string::npos);
    EXPECT_NE(second.find(std::string("[ ") + "\xC1p\xB7Q\xA6r"), std::string::npos); // [ 聯想字
    EXPECT_EQ(qltest::ReadFile(out), "/IC11 /TF0\r\n\x1a");
    EXPECT_EQ(run({plain}), 1);    // the usage banner
    EXPECT_EQ(run({out, out}), 1); // duplicate
    EXPECT_EQ(state.source_file, nullptr);
    EXPECT_EQ(state.target_writer, nullptr);
    EXPECT_EQ(high, 13);
    EXPECT_EQ(low, 11);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

} // namespace
