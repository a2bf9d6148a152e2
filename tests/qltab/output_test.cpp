// SPDX-License-Identifier: Apache-2.0
// Standard output that cannot be written (a full disk: /dev/full) is a
// failure of every command that writes there, named once, never status 0.
#include <string>
#include <vector>

#include "tests/qltab/qltab_fixture.h"

namespace {

using qltest::Big5Char;

struct Case {
    const char* name;
    std::string args; // qltab's arguments, for the shell
    // What qltab itself must exit with: 2 for diff, whose two inputs hold different phrases, and 1
    // for the other rows.
    int status;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter; without
// it a failure would show the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case CASES[] = {
    {"Export", "export a.tab", 1},
    {"Build", "build a.txt -o -", 1},
    {"Info", "info a.tab", 1},
    {"InfoJson", "info --json a.tab", 1},
    {"Check", "check a.tab a.txt", 1},
    {"Lookup", "lookup a.tab 一", 1},
    {"DiffDifferent", "diff a.tab b.txt", 2},
    {"Help", "--help", 1},
    {"Version", "--version", 1},
};

class FullOutput : public qttest::QltabRun, public ::testing::WithParamInterface<Case> {};

TEST_P(FullOutput, IsAFailureNamedOnce) {
    const Case& c = GetParam();
    Put("a.tab", qltest::TableBytes(0, 0, {{Big5Char(0), Big5Char(1) + Big5Char(2)}}));
    Put("a.txt", "/UTF8 /CS0 /TF0\n一 乙丁\n");
    Put("b.txt", "/UTF8 /CS0 /TF0\n一 丁\n");
    qltest::RunOptions o;
    o.env["QL_RESIDENT"] = File(".no-resident");
    o.cwd = dir_.path();
    // The word after the -c script becomes $0, so the binary's path needs no quoting, while c.args
    // is split by the shell. exec puts qltab in the shell's place, so the status is its own.
    const auto r =
        qltest::Run("/bin/sh", {"-c", std::string("exec \"$0\" ") + c.args + " >/dev/full", QL_QLTAB_BIN}, o);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string message = "qltab: standard output: cannot write: ";
    const std::size_t at = r.err.find(message);
    EXPECT_NE(at, std::string::npos) << r.err;
    // If the message was absent, at + 1 wraps to 0 and this search finds nothing either, so only
    // the check above fails.
    EXPECT_EQ(r.err.find(message, at + 1), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Qltab, FullOutput, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
