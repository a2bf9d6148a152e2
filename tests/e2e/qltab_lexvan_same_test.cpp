// SPDX-License-Identifier: Apache-2.0
// lexvan and qltab on the same texts give the same table bytes: new tables,
// merges (entries already there, entries that move, keys on several lines),
// spills, a table that fills its third block, several texts in a row. Where
// the store cannot hold the text, lexvan keeps what it held and qltab writes
// nothing and names the key.
#include <string>
#include <vector>

#include "tests/qltab/qltab_fixture.h"

namespace {

using qltest::Big5Char;
using qltest::TableRecord;

struct Line {
    std::string key;
    std::vector<std::string> entries; // Big5 characters (type 0) or phrases (type 1)
};

// A lexvan text in Big5: CR LF, 1Ah at the end.
std::string Text(int type, const std::vector<Line>& lines) {
    std::string t = "/IC0 /TF" + std::to_string(type);
    for (const Line& l : lines) {
        t += "\r\n" + l.key + " ";
        for (std::size_t i = 0; i < l.entries.size(); ++i) t += (type == 1 && i > 0 ? " " : "") + l.entries[i];
    }
    return t + "\r\n\x1A";
}

// Lines for keys first .. first + count - 1, entries from qttest's generator
// (at most 60 characters, so that lexvan's line limit holds for phrases too).
std::vector<Line> Lines(int type, int first, int count, int shift = 0) {
    std::vector<Line> lines;
    for (int n = first; n < first + count; ++n) {
        Line l{Big5Char(n), qttest::GeneratedEntries(type, n + shift)};
        std::size_t chars = 0;
        std::vector<std::string> kept;
        for (const std::string& e : l.entries) {
            if (chars + e.size() / 2 > 60) break;
            chars += e.size() / 2;
            kept.push_back(e);
        }
        l.entries = kept;
        lines.push_back(l);
    }
    return lines;
}

// Lines of exactly `chars` characters of type 0.
std::vector<Line> FixedLines(int first, int count, int chars, int from = 0) {
    std::vector<Line> lines;
    for (int n = first; n < first + count; ++n) {
        Line l{Big5Char(n), {}};
        for (int j = 0; j < chars; ++j) l.entries.push_back(Big5Char(6000 + (from + n + j) % 5000));
        lines.push_back(l);
    }
    return lines;
}

std::vector<Line> Join(std::vector<Line> a, const std::vector<Line>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* name;
    int type;
    std::vector<TableRecord> base; // empty: a new table
    std::vector<std::vector<Line>> texts;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<TableRecord> Records(int type, int first, int count) {
    std::vector<TableRecord> records;
    for (const Line& l : Lines(type, first, count, 7)) {
        TableRecord r{l.key, {}};
        for (const std::string& e : l.entries) r.data += type == 1 ? qltest::StoredPhrase(e) : e;
        records.push_back(r);
    }
    return records;
}

std::vector<TableRecord> FixedRecords(int first, int count, int chars) {
    std::vector<TableRecord> records;
    for (const Line& l : FixedLines(first, count, chars)) {
        TableRecord r{l.key, {}};
        for (const std::string& e : l.entries) r.data += e;
        records.push_back(r);
    }
    return records;
}

std::vector<Case> Cases() {
    return {
        {"NewCharacters", 0, {}, {Lines(0, 0, 800)}},
        {"NewPhrases", 1, {}, {Lines(1, 0, 800)}},
        // Keys on two lines of one text; the second text in a row merges.
        {"NewFromTwoTexts", 0, {}, {Join(Lines(0, 0, 300), Lines(0, 100, 100, 3)), Lines(0, 250, 200, 5)}},
        // Entries that the table holds move to the front; new keys are appended.
        {"MergeCharacters", 0, Records(0, 0, 600), {Lines(0, 300, 600, 7 + 2)}},
        {"MergePhrases", 1, Records(1, 0, 600), {Lines(1, 300, 600, 7 + 1)}},
        // Block 0 at its fill limit; records of block 0 grow past the spill limit.
        {"Spills", 0, FixedRecords(0, 1000, 30), {FixedLines(0, 80, 40, 100), FixedLines(900, 80, 50, 200)}},
        // Up to the third block, then merges into all three.
        {"FillsTheThirdBlock", 0, {}, {FixedLines(0, 2700, 30), FixedLines(0, 60, 20, 300)}},
    };
}

class SameTables : public qttest::QltabRun, public ::testing::WithParamInterface<Case> {};

TEST_P(SameTables, LexvanAndQltabWriteTheSameBytes) {
    const Case& c = GetParam();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
        texts.push_back("t" + std::to_string(i) + ".txt");
        Put(texts.back(), Text(c.type, c.texts[i]));
    }
    if (!c.base.empty()) {
        Put("l.tab", qltest::TableBytes(c.type, 0, c.base));
        Put("q.tab", qltest::TableBytes(c.type, 0, c.base));
    }
    for (const std::string& t : texts) {
        const auto r = Lexvan({t, "l.tab"});
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(r.out.find("\a", 0), r.out.size() - 1) << "lexvan warned: " << r.out;
    }
    std::vector<std::string> args{c.base.empty() ? "build" : "merge"};
    args.insert(args.end(), texts.begin(), texts.end());
    if (c.base.empty()) {
        args.insert(args.end(), {"-o", "q.tab"});
    } else {
        args.push_back("q.tab");
    }
    const auto q = Qltab(args);
    ASSERT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(q.err, "");
    const std::string lexvan_table = Get("l.tab");
    EXPECT_TRUE(Get("q.tab") == lexvan_table) << "tables differ; lexvan's has " << lexvan_table.size() << " bytes";
    if (std::string(c.name) == "FillsTheThirdBlock") {
        EXPECT_GT(lexvan_table.size(), 2u * table::BLOCK_FILL_LIMIT);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, SameTables, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

class FullStore : public qttest::QltabRun {};

TEST_F(FullStore, LexvanKeepsWhatItHeldQltabWritesNothingAndNamesTheKey) {
    Put("t.txt", Text(0, FixedLines(0, 2900, 30)));
    const auto r = Lexvan({"t.txt", "l.tab"});
    EXPECT_EQ(r.status, 1);
    ASSERT_TRUE(Has("l.tab")); // the well-formed part
    const auto q = Qltab({"build", "t.txt", "-o", "q.tab"});
    EXPECT_EQ(q.status, 1);
    EXPECT_FALSE(Has("q.tab"));
    // The first key with no room: the record after those lexvan kept.
    const std::string kept = Get("l.tab");
    const std::size_t records = (kept.size() - 18) / 64;
    const std::string line = "t.txt:" + std::to_string(records + 2) + ": ";
    EXPECT_NE(q.err.find("qltab: " + line), std::string::npos) << q.err;
    EXPECT_NE(q.err.find("the table is full: a new record needs 64 bytes"), std::string::npos) << q.err;
    EXPECT_NE(q.err.find("(U+"), std::string::npos) << q.err;
}

} // namespace
