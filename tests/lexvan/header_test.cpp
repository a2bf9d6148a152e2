// SPDX-License-Identifier: Apache-2.0
// The table header check and the choice of the export's code set, against a
// played resident and keyboard: what is a table, what each bad header stops
// with, the question (list, default, keys, cursor move) and the renaming of
// type 0 for a code-set-15 table.
#include "tests/lexvan/startup_fixture.h"
#include "tests/support/table_builder.h"

namespace {

using lexvan::state;

// Feeds header bytes to OpenTableHeader through temporary streams, and scripted keys to
// ResolveOutputCodeSet, then checks the shared lexvan::state, the text put out and the recorded
// calls. The probe in SetUp fixes which code sets count as available, and its own calls are
// cleared so that a test sees only those it causes. The question reads the cursor with call 0300h,
// so a record without that call shows that nothing was asked.
std::FILE* Stream(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

// A table of no records.
std::string Header(int type, int code_set) {
    return qltest::TableBytes(type, code_set, {});
}

class TableHeader : public lxunit::PlayedResident {
protected:
    void SetUp() override {
        PlayedResident::SetUp();
        lexvan::ProbeCodeSets(); // 0, 11, 13
        calls.clear();
        // The two settings differ so that a test can tell which one was taken.
        state.saved_code_set_high = 13;
        state.saved_code_set_low = 11;
    }
    void TearDown() override {
        for (std::FILE* f : streams_) std::fclose(f);
        PlayedResident::TearDown();
    }
    // The fixture keeps the stream and closes it in TearDown, so a test can pass the result
    // straight on, even to a call that ends the program.
    std::FILE* Open(const std::string& bytes) {
        streams_.push_back(Stream(bytes));
        return streams_.back();
    }
    std::vector<std::FILE*> streams_;
};

TEST_F(TableHeader, WhatIsNotATableChangesNothing) {
    // Marker values that no input below would give, so that a stray write to either field shows.
    state.table_type = 7;
    state.table_code_set = 9;
    // Too short for the four-byte mark, a wrong fourth byte, a lower-case mark and plain text:
    // each gives 0 and lets the caller go on, unlike a bad header behind a good mark, which ends
    // the run.
    for (const std::string& bytes :
         {std::string(), std::string("QL"), std::string("QL\x10", 3),
          std::string("QL\x10\x01", 4) + std::string(14, '\0'), std::string("ql\x10\x00", 4) + std::string(14, '\0'),
          std::string("/IC0 /TF0\r\n")}) {
        std::FILE* f = Open(bytes);
        EXPECT_EQ(lexvan::OpenTableHeader(f), 0);
        EXPECT_EQ(std::ftell(f), 0);
        EXPECT_EQ(state.table_type, 7);
        EXPECT_EQ(state.table_code_set, 9);
    }
    // The bytes read for the check stay in the line buffer after the stream is set back; these 11
    // are the whole last input.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(state.line_buffer.data()), 11), "/IC0 /TF0\r\n");
    EXPECT_TRUE(calls.empty());
}

TEST_F(TableHeader, AcceptedHeaderLeavesTheStreamAtItsStart) {
    std::FILE* f = Open(Header(1, 11));
    EXPECT_EQ(lexvan::OpenTableHeader(f), 1);
    // Position 0 is the result for a table as for a non-table, so the next read meets the header
    // again.
    EXPECT_EQ(std::ftell(f), 0);
    EXPECT_EQ(state.table_type, 1);
    EXPECT_EQ(state.table_code_set, 11); // the low setting: no question
    EXPECT_TRUE(CallsOf(0x0300).empty());
}

TEST_F(TableHeader, MergePathKeepsCodeSetFifteenAndAsksNothing) {
    state.merge_mode = 1;
    // A key that would choose code set 11 if the question were asked; it must still be waiting at
    // the end.
    keys = {';'};
    EXPECT_EQ(lexvan::OpenTableHeader(Open(Header(0, 15))), 1);
    EXPECT_EQ(state.table_code_set, 15);
    EXPECT_EQ(lexvan::OpenTableHeader(Open(Header(0, 0))), 1);
    EXPECT_EQ(state.table_code_set, 0);
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(lexvan::TypeName(0), "\xC1p\xB7Q\xA6r"); // 聯想字: not renamed
}

TEST_F(TableHeader, BadHeadersStopWithTheirMessages) {
    struct Case {
        std::string bytes;
        int16_t language;
        std::string message;
    };
    // In order: a type above 2, a header cut after the type byte, two code sets the probe did not
    // find, and two languages above 2. In the blank variant the spaces are 6 + 4 = 10 before the
    // number and 16 after it.
    const Case cases[] = {
        {Header(3, 0), 0, "\n!!! \xA6r\xAB\xAC\xC0\xC9\xAE\xE6\xA6\xA1\xBF\xF9\xBB~ !!!\n\a"}, // 字型檔格式錯誤
        {std::string("QL\x10\x00\x00", 5), 0,
         "\n!!! \xA6r\xAB\xAC\xC0\xC9\xAE\xE6\xA6\xA1\xBF\xF9\xBB~ !!!\n\a"}, // cut short
        {Header(0, 7), 0,
         "\n!!! \xA6r\xAB\xAC\xC0\xC9\xA4\xBA\xBDX [ 7] \xA4\xA3\xA6s\xA6"
         "b\xA9\xF3\xA6\xB9\xA8t\xB2\xCE\xA4\xA4 !!!\n\a"},
        {Header(0, 14), 2, "\n!!! " + std::string(10, ' ') + " [14] " + std::string(16, ' ') + " !!!\n\a"},
        {Header(0, 0), 3, "\n!!! \xA6\xCB\xA6\xE0\xAA\xA9\xA5\xBB\xBF\xF9\xBB~ !!!\n\a"}, // 竹舟版本錯誤, variant 0
        {Header(0, 15), 15, "\n!!! \xA6\xCB\xA6\xE0\xAA\xA9\xA5\xBB\xBF\xF9\xBB~ !!!\n\a"},
    };
    for (const Case& c : cases) {
        state.language = c.language;
        // Drops the text of the case before, so that the comparison below sees this message alone.
        Output();
        EXPECT_EQ(Ends([&] { lexvan::OpenTableHeader(Open(c.bytes)); }), 1);
        EXPECT_EQ(Output(), c.message);
    }
    EXPECT_TRUE(CallsOf(0x0300).empty());
}

TEST_F(TableHeader, CodeSetFifteenByLanguage) {
    const struct {
        int16_t language;
        int16_t code_set;
        std::string type_name;
    } cases[] = {
        {0, 13, "\xB0O\xBE\xD0\xA6r"},       // the high setting; 記憶字
        {1, 13, "\xBC\xC7\xD2\xE4\xD7\xD6"}, // 记忆字
        {2, 11, "      "},
    };
    for (const auto& c : cases) {
        // Without this, a name changed by an earlier case could pass for a rename made by this
        // one.
        lexvan::ResetTypeNames();
        state.language = c.language;
        state.table_code_set = 15;
        lexvan::ResolveOutputCodeSet();
        EXPECT_EQ(state.table_code_set, c.code_set);
        EXPECT_EQ(lexvan::TypeName(0), c.type_name);
        // In language 2 all type names are the same six spaces, so a rename could not be told
        // apart.
        if (c.language != 2) {
            EXPECT_NE(lexvan::TypeName(1), c.type_name);
        }
    }
    EXPECT_TRUE(CallsOf(0x0300).empty());
}

TEST_F(TableHeader, OtherLanguagesNeverAsk) {
    for (int16_t l : {1, 2}) {
        state.language = l;
        state.table_code_set = 0;
        lexvan::ResolveOutputCodeSet();
        EXPECT_EQ(state.table_code_set, 0);
    }
    EXPECT_TRUE(CallsOf(0x0300).empty());
}

TEST_F(TableHeader, TheQuestion) {
    struct Case {
        std::deque<int> keys;
        int16_t chosen;
        std::size_t left; // keys not read
    };
    // A key stands for the code set at its distance from '0' (48): ';' is 59 and gives 11, '=' is
    // 61 and gives 13. Key 13 is Enter and keeps the default, here 0. Keys for sets not on offer,
    // such as '5', are read and passed over, while -1 is left in the queue.
    const Case cases[] = {
        {{13}, 0, 0},
        {{-1}, 0, 1}, // the end of input stays
        {{'5', '7', 13, ';'}, 0, 1},
        {{'5', ';', '='}, 11, 1},
        {{'='}, 13, 0},
        {{'x', '0'}, 0, 0},
    };
    for (const Case& c : cases) {
        state.language = 0;
        state.table_code_set = 0;
        keys = c.keys;
        calls.clear();
        Output();
        lexvan::ResolveOutputCodeSet();
        EXPECT_EQ(state.table_code_set, c.chosen);
        EXPECT_EQ(keys.size(), c.left);
        // The cursor goes two columns left on page 0, same row.
        const auto read = CallsOf(0x0300);
        ASSERT_EQ(read.size(), 1u);
        const auto set = CallsOf(0x0200);
        ASSERT_EQ(set.size(), 1u);
        // Row 5 is in the high byte and column 30 - 2 = 28 in the low one.
        EXPECT_EQ(set[0].dx, (5 << 8) | 28);
        EXPECT_EQ(set[0].bx >> 8, 0);
        // Puts the column back for the next case, whose expected 28 again counts from 30.
        cursor_column = 30;
        // Only the probed sets are listed. The default stands in brackets with the choice printed
        // after it, so '=' ends the text with [0]13.
        EXPECT_EQ(
            Output(),
            "\n     0 : BIG - 5   \xBDX\n    11 : \xC1\xFA   \xA4\xE5   \xBDX\n    13 : \xC2\xB2   \xC5\xE9   \xBDX"
            "\n\n\xBD\xD0\xBF\xEF\xBE\xDC\xB1\xFD\xBF\xE9\xA5X\xA4\xA7\xA4\xE5\xA6r\xC0\xC9\xA4\xBA\xBDX [0]" +
                std::to_string(c.chosen) + "\n\n");
    }
}

TEST_F(TableHeader, TheListShowsTheFirstTenAvailable) {
    // Has to come before the probe, which is what makes the added sets known.
    for (uint8_t n = 0; n < 14; ++n) available.insert(n);
    lexvan::ProbeCodeSets();
    state.language = 0;
    // 12 is beyond the ten lines shown but must still be offered as the default in brackets.
    state.table_code_set = 12;
    keys = {13};
    Output();
    lexvan::ResolveOutputCodeSet();
    const std::string out = Output();
    std::size_t lines = 0;
    // Each list line starts with a newline and four spaces, so counting that pattern counts the
    // lines.
    for (std::size_t p = out.find("\n    "); p != std::string::npos; p = out.find("\n    ", p + 1)) ++lines;
    EXPECT_EQ(lines, 10u);
    EXPECT_NE(out.find(" 9 : "), std::string::npos);
    EXPECT_EQ(out.find("10 : "), std::string::npos);
    EXPECT_NE(out.find("[12]"), std::string::npos);
}

} // namespace
