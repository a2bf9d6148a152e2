// SPDX-License-Identifier: Apache-2.0
// A double fault in an in-place write: the new bytes fail (the cut of the
// target), and putting the old ones back fails too (its write). The target
// is then damaged, and the side copy ".NAME.XXXXXX.old" beside it is all
// that is left of its old contents: it stays, also when a handled signal
// arrives inside the write (it is delivered only after the program has
// named the side copy), and the run ends with status 1 and the message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/lexvan_export_fixture.h"
#include "tests/support/run.h"
#include "tests/support/temp_resident.h"

namespace {

using lxtest::B5;

// The in-place write's writes: 1 the new bytes, 2 the old ones put back.
const char* const DOUBLE_FAULTS[] = {"truncate:1,write:2", "int:sync:1,truncate:1,write:2",
                                     "term:sync:1,truncate:1,write:2"};

class DoubleFault : public ::testing::Test {
protected:
    void SetUp() override {
        qltest::WriteFile(dir_.file("base.txt"), B5("/IC0 /TF0\r\n中 文國\r\n大 學\r\n"));
        auto made = Run(QL_LEXVAN_BIN, {"base.txt", "table.tab"});
        ASSERT_EQ(made.status, 0) << made.out;
        old_ = qltest::ReadFile(dir_.file("table.tab"));
        qltest::WriteFile(dir_.file("in.txt"), B5("/IC0 /TF0\r\n中 心\r\n人 們\r\n"));
        qltest::WriteFile(dir_.file("in.utf8.txt"), "/UTF8 /CS0 /TF0\n中 心\n人 們\n");
    }

    qltest::RunResult Run(const std::string& program, const std::vector<std::string>& args,
                          const std::string& fault = {}) {
        qltest::RunOptions o;
        o.env = resident_.env();
        o.env["LC_ALL"] = "C";
        o.env["LANG"] = "C";
        if (!fault.empty()) o.env["QL_FAULT"] = fault;
        o.cwd = dir_.path();
        return qltest::Run(program, args, o);
    }

    // A fresh hard link makes the merge write the table in place.
    void LinkTable() {
        qltest::WriteFile(dir_.file("table.tab"), old_);
        ::unlink(dir_.file("second.tab").c_str());
        ASSERT_EQ(::link(dir_.file("table.tab").c_str(), dir_.file("second.tab").c_str()), 0);
    }

    // The one side copy left beside the table (its name in the directory);
    // it holds the old contents.
    std::string SideCopy() {
        std::vector<std::string> sides;
        for (const std::string& name : lxtest::DirEntries(dir_.path())) {
            if (std::regex_match(name, std::regex("^\\.table\\.tab\\.[A-Za-z0-9]{6}\\.old$"))) sides.push_back(name);
        }
        EXPECT_EQ(sides.size(), 1u);
        if (sides.size() != 1) return {};
        EXPECT_EQ(qltest::ReadFile(dir_.file(sides[0])), old_);
        return sides[0];
    }

    qltest::TempResident resident_;
    qltest::TempDir dir_;
    std::string old_;
};

TEST_F(DoubleFault, LexvanNamesTheDamagedTargetAndKeepsTheSideCopy) {
    for (const char* fault : DOUBLE_FAULTS) {
        SCOPED_TRACE(fault);
        LinkTable();
        auto r = Run(QL_LEXVAN_BIN, {"in.txt", "table.tab"}, fault);
        EXPECT_EQ(r.status, 1);
        const std::string stop = B5("\n!!! 檔案關閉錯誤 !!!\n\a");
        ASSERT_GE(r.out.size(), stop.size());
        EXPECT_EQ(r.out.substr(r.out.size() - stop.size()), stop);
        const std::string side = SideCopy();
        EXPECT_EQ(r.err, "lexvan: table.tab: damaged: the write failed and the old contents could not be put back; "
                         "they are kept in ./" +
                             side + "\n");
        ::unlink(dir_.file(side).c_str());
    }
}

TEST_F(DoubleFault, QltabNamesTheDamagedTargetAndKeepsTheSideCopy) {
    for (const char* fault : DOUBLE_FAULTS) {
        SCOPED_TRACE(fault);
        LinkTable();
        auto r = Run(QL_QLTAB_BIN, {"merge", "in.utf8.txt", "table.tab"}, fault);
        EXPECT_EQ(r.status, 1);
        const std::string side = SideCopy();
        EXPECT_EQ(r.err, "qltab: table.tab: cannot write: Input/output error\n"
                         "qltab: table.tab: the file is damaged: its old contents could not be put back; they are "
                         "kept in ./" +
                             side + "\n");
        ::unlink(dir_.file(side).c_str());
    }
}

// One fault alone is no damage: the old contents are back, no side copy.
TEST_F(DoubleFault, OneFaultPutsTheOldContentsBack) {
    LinkTable();
    auto r = Run(QL_QLTAB_BIN, {"merge", "in.utf8.txt", "table.tab"}, "int:sync:1,truncate:1");
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_EQ(qltest::ReadFile(dir_.file("table.tab")), old_);
    for (const std::string& name : lxtest::DirEntries(dir_.path())) EXPECT_EQ(name.find(".old"), std::string::npos);
}

} // namespace
