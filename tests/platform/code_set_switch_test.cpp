// SPDX-License-Identifier: Apache-2.0
// The code-set switch that lexvan and ctlkey share, against a temporary
// resident: what each configuration changes and puts back, the cleanup
// action's restore (once, and only of what was switched), the record of the
// runs left empty; and the call protocol's "unanswered" on an absent
// resident.
#include <gtest/gtest.h>

#include <string>

#include "machine/interrupts.h"
#include "protocol/resident_calls.h"
#include "resident/code_set_switch.h"
#include "resident/resident.h"
#include "tests/support/temp_resident.h"

namespace {

struct Case {
    const char* name;
    uint8_t changes;
    int high_during; // the settings while switched to code set 0
    int low_during;
};

const Case CASES[] = {
    {"high only (ctlkey's printc)", protocol::RUN_CHANGES_HIGH, 0, 11},
    {"both (lexvan)", protocol::RUN_CHANGES_HIGH | protocol::RUN_CHANGES_LOW, 0, 0},
};

qltest::ResidentOptions UserSettings() {
    qltest::ResidentOptions options;
    options.code_set_high = 13;
    options.code_set_low = 11;
    return options;
}

TEST(CodeSetSwitch, SwitchesWhatItChangesAndPutsItBack) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        qltest::TempResident resident(UserSettings());
        resident::CodeSetSwitch code_sets(c.changes);
        code_sets.Switch(0);
        EXPECT_TRUE(code_sets.armed()) << "a signal now puts the settings back";
        EXPECT_EQ(resident.code_set_high(), c.high_during);
        EXPECT_EQ(resident.code_set_low(), c.low_during);
        EXPECT_EQ(code_sets.saved_high(), 13);
        code_sets.Restore();
        EXPECT_EQ(resident.code_set_high(), 13);
        EXPECT_EQ(resident.code_set_low(), 11);
        EXPECT_FALSE(resident::FinishCodeSetRun()) << "the run left the record";
        code_sets.Disarm();
        EXPECT_FALSE(code_sets.armed());
    }
}

TEST(CodeSetSwitch, TheEndPutsBackOnlyWhatIsStillSwitched) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        qltest::TempResident resident(UserSettings());
        resident::CodeSetSwitch code_sets(c.changes);
        code_sets.Switch(0);
        code_sets.RestoreAtEnd(); // a signal while switched
        EXPECT_EQ(resident.code_set_high(), 13);
        EXPECT_EQ(resident.code_set_low(), 11);
        resident::SetCodeSetHigh(5); // the user's own change after the end
        code_sets.RestoreAtEnd();
        EXPECT_EQ(resident.code_set_high(), 5) << "put back once only";
        code_sets.Switch(0);
        code_sets.Restore();
        resident::SetCodeSetHigh(7);
        code_sets.RestoreAtEnd(); // an end after the restore changes nothing
        EXPECT_EQ(resident.code_set_high(), 7);
        code_sets.Disarm();
    }
}

TEST(CodeSetSwitch, SwitchesOfOneProcessEachHaveTheirAction) {
    qltest::TempResident resident(UserSettings());
    resident::CodeSetSwitch high(protocol::RUN_CHANGES_HIGH);
    resident::CodeSetSwitch low(protocol::RUN_CHANGES_LOW);
    high.Arm();
    low.Arm();
    EXPECT_TRUE(high.armed());
    EXPECT_TRUE(low.armed());
    high.Disarm();
    EXPECT_FALSE(high.armed());
    EXPECT_TRUE(low.armed());
    {
        resident::CodeSetSwitch gone(protocol::RUN_CHANGES_HIGH);
        gone.Arm();
        EXPECT_TRUE(gone.armed()) << "the place the first left";
    } // unarmed at its end
    high.Arm();
    EXPECT_TRUE(high.armed());
    high.Disarm();
    low.Disarm();
}

TEST(ResidentProtocol, EveryCallOfAnAbsentResidentComesBackUnanswered) {
    qltest::TempResident resident;
    resident.Unload();
    for (const uint16_t function :
         {protocol::INFO, protocol::LANGUAGE, protocol::SET_CODE_SET_HIGH, protocol::SET_CODE_SET_LOW,
          protocol::CONVERT_BYTES, protocol::CONVERT_LINE, protocol::CONVERT_CHAR, protocol::CHINESE_MODE,
          protocol::RUN_JOIN, protocol::RUN_LEAVE, protocol::RUN_RESTORED}) {
        uint8_t buffer[4] = {0xA4, 0xA4, 0x0D, 0x0A};
        machine::Regs r;
        r.ax = function;
        r.si = buffer;
        r.si_size = sizeof buffer;
        r.di = buffer;
        r.di_size = sizeof buffer;
        machine::int10(r);
        EXPECT_TRUE(protocol::Unanswered(function, r.ax)) << std::hex << function;
    }
    EXPECT_TRUE(protocol::Unanswered(protocol::CONVERT_LINE, resident::ConvertLine(0, 14, nullptr, 0)));
}

} // namespace
