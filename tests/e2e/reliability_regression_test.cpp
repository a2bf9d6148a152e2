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

} // namespace
