// SPDX-License-Identifier: Apache-2.0
// Table -> text -> table, run as programs: a table of more than 3000 records
// whose records all convert, none empty and none repeating a character or a
// phrase, comes back byte for byte through its export, for both types; merged
// with its own export it comes back unchanged but for the header's code set.
#include <string>
#include <vector>

#include "tests/e2e/lexvan_export_fixture.h"

namespace {

using lxtest::Big5Char;
using lxtest::Phrase;
using lxtest::Record;
using lxtest::Table;

// 3200 records; record i holds 1 to 45 distinct characters (so that long ones
// span several lines of the text), or for phrases 1 to 14 phrases of 1 to 4
// characters, none repeated.
std::vector<Record> Records(int type) {
    std::vector<Record> records;
    for (int i = 0; i < 3200; ++i) {
        Record r{Big5Char(i), {}};
        if (type == 0) {
            const int n = 1 + (i * 7) % 45;
            for (int j = 0; j < n; ++j) r.data += Big5Char((i + j * 13) % 5000);
        } else {
            const int phrases = 1 + (i * 5) % 14;
            int next = i % 3000;
            for (int p = 0; p < phrases; ++p) {
                std::string phrase;
                for (int c = 0; c <= (i + p) % 4; ++c) phrase += Big5Char(next++);
                r.data += Phrase(phrase);
            }
        }
        records.push_back(r);
    }
    return records;
}

class LexvanRoundTrip : public lxtest::LexvanRun, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { Start(); }
};

TEST_P(LexvanRoundTrip, ExportReadIntoANewTableComesBackByteForByte) {
    const std::string table = Table(GetParam(), 0, Records(GetParam()));
    Put("t.tab", table);
    auto r = Lexvan({"t.tab", "t.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = Lexvan({"t.txt", "back.tab"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Get("back.tab") == table) << "new table differs from the original";
}

TEST_P(LexvanRoundTrip, MergedWithItsOwnExportItIsUnchangedButForTheCodeSet) {
    // Code set 15 exports as code set 0 (the display setting), which the
    // merged header then names.
    const auto records = Records(GetParam());
    Put("t.tab", Table(GetParam(), 15, records));
    auto r = Lexvan({"t.tab", "t.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(Get("t.txt").substr(0, 9), "/IC0 /TF" + std::to_string(GetParam()));
    r = Lexvan({"t.txt", "t.tab"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Get("t.tab") == Table(GetParam(), 0, records)) << "merged table differs";
}

INSTANTIATE_TEST_SUITE_P(Types, LexvanRoundTrip, ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int>& i) {
    return i.param == 0 ? std::string("Characters") : std::string("Phrases");
});

} // namespace
