// SPDX-License-Identifier: Apache-2.0
// Faults found by fuzzing (fuzz/), each replayed from the input that found
// it (fuzz/corpus/<target>/regress_*) with the exact result it must give.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/lexvan_export_fixture.h"
#include "tests/support/run.h"

namespace {

using lxtest::B5;

std::string Corpus(const std::string& target, const std::string& name) {
    return qltest::ReadFile(std::string(QL_SOURCE_DIR) + "/fuzz/corpus/" + target + "/" + name);
}

class FuzzRegression : public lxtest::LexvanRun {};

// A merged line whose entries are all in the record's added part copied
// nothing from an empty buffer (a null pointer passed to memcpy). The line
// changes neither the record nor its count.
TEST_F(FuzzRegression, ALineThatAddsNothingLeavesTheRecordAsItIs) {
    const std::string text = Corpus("import", "regress_line_adds_nothing.txt");
    ASSERT_EQ(text, "/IC0 /TF0\r\n" + B5("中 文") + "\r\n" + B5("中 文") + "\r\n");
    const std::string record = lxtest::Table(0, 0, {{B5("中"), B5("文")}});

    Put("in.txt", text);
    auto r = Lexvan({"in.txt", "new.tab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("new.tab"), record) << "new table";

    Put("old.tab", lxtest::Table(0, 13, {{B5("中"), B5("文國")}}));
    r = Lexvan({"in.txt", "old.tab"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("old.tab"), lxtest::Table(0, 0, {{B5("中"), B5("文國")}})) << "merge";
}

// A text whose import ended normally wrote a table that the converter could
// not load again (the file-too-big stop on export and merge): blocks above
// the spill limit, where a merged record spans the fill limit, were loaded
// by the fill rule or up to the spill limit only. Found by the merge target
// (a 150 KB input); the text below is the same case made small
// (fuzz/limit_seeds.cpp, regress_blocks_beyond_spill_limit.txt).
TEST_F(FuzzRegression, ATableWrittenWithBlocksAboveTheSpillLimitLoadsAgain) {
    std::string text = "/IC0 /TF0\r\n";
    auto characters = [](int first, int count) {
        std::string s;
        for (int i = 0; i < count; ++i) s += lxtest::Big5Char(first + i);
        return s;
    };
    auto line = [&](int key, const std::string& data) { text += lxtest::Big5Char(key) + " " + data + "\r\n"; };
    const std::string filler = characters(2000, 126);
    int key = 0;
    for (int b = 0; b < 3; ++b) {
        const int first = key++;
        line(first, characters(3000, 126));
        for (int i = 0; i < (b < 2 ? 231 : 230); ++i) line(key++, filler);
        const int grown = b < 2 ? first : key++;
        if (b == 2) line(grown, characters(3000, 126));
        for (int m = 0; m < (b < 2 ? 7 : 8); ++m) line(grown, characters(3126 + 126 * m, 126));
    }
    Put("in.txt", text);
    auto r = Lexvan({"in.txt", "big.tab"});
    ASSERT_EQ(r.status, 0) << "the text fits the store";
    const std::string table = Get("big.tab");
    ASSERT_EQ(table.size(), 16u + 183720u + 2u);

    r = Lexvan({"big.tab", "out.txt"});
    EXPECT_EQ(r.status, 0) << "export";
    EXPECT_EQ(r.out.find(B5("檔案過大")), std::string::npos);

    // Merged into with a line for its last key: loads, and is written back
    // with that record grown in place.
    Put("more.txt", "/IC0 /TF0\r\n" + lxtest::Big5Char(key - 1) + " " + lxtest::Big5Char(4200) + "\r\n");
    r = Lexvan({"more.txt", "big.tab"});
    EXPECT_EQ(r.status, 0) << "merge";
    EXPECT_EQ(Get("big.tab").size(), table.size() + 2);
}

} // namespace
