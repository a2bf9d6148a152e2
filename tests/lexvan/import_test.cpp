// SPDX-License-Identifier: Apache-2.0
// Reading a table text: the header line, the line reader's ends and limits,
// and the two line parsers. (Warnings, their line numbers and whole imports
// are checked on the built program in tests/e2e/lexvan_import_test.cpp.)
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "tests/lexvan/store_fixture.h"
#include "tests/support/case_name.h"

namespace lxstore {
namespace {

using ImportText = StoreTest;

struct HeaderCase {
    const char* name;
    std::string text; // the whole source file
    int status;       // -1: accepted
    int code_set;
    int type;
};
void PrintTo(const HeaderCase& c, std::ostream* os) {
    qltest::PrintCaseName(c, os);
}

class ImportHeader : public StoreTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(ImportHeader, ParsesOrStops) {
    const HeaderCase& c = GetParam();
    Source(c.text);
    int status = Ends([] { lexvan::ParseTextHeader(); });
    ASSERT_EQ(status, c.status) << c.name;
    if (status == -1) {
        EXPECT_EQ(state.text_code_set, c.code_set) << c.name;
        EXPECT_EQ(state.text_table_type, c.type) << c.name;
    }
}

std::string S(const char* bytes, std::size_t n) {
    return std::string(bytes, n);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ImportHeader,
    ::testing::Values(HeaderCase{"plain", "/IC3 /TF1\r\n", -1, 3, 1},
                      HeaderCase{"other order", "/TF1 /IC3\r\n", -1, 3, 1},
                      HeaderCase{"bytes around and between", "ab/TF0x-/IC13zz\r\n", -1, 13, 0},
                      HeaderCase{"line feed alone", "/IC0 /TF2\n", -1, 0, 2},
                      HeaderCase{"blank before the digits reads 0", "/IC 3 /TF0\r\n", -1, 0, 0},
                      HeaderCase{"leading zero", "/IC03 /TF0\r\n", -1, 3, 0},
                      HeaderCase{"first occurrence counts", "/IC11 /IC7 /TF0 /TF9\r\n", -1, 11, 0},
                      HeaderCase{"digits wrap in 16 bits", "/IC65539 /TF0\r\n", -1, 3, 0},
                      HeaderCase{"low 8 bits decide availability", "/IC256 /TF0\r\n", -1, 256, 0},
                      HeaderCase{"records may follow", "/IC0 /TF0\r\nxx\r\n", -1, 0, 0},
                      HeaderCase{"code set 15", "/IC15 /TF0\r\n", 1, 0, 0},
                      HeaderCase{"code set not available", "/IC7 /TF0\r\n", 1, 0, 0},
                      HeaderCase{"no /IC", "/TF0\r\n", 1, 0, 0}, HeaderCase{"no /TF", "/IC0\r\n", 1, 0, 0},
                      HeaderCase{"/TF after the carriage return", "/IC0\r/TF0\r\n", 1, 0, 0},
                      HeaderCase{"/TF3", "/IC0 /TF3\r\n", 1, 0, 0}, HeaderCase{"/TF12", "/IC0 /TF12\r\n", 1, 0, 0},
                      HeaderCase{"/TF alone", "/IC0 /TF\r\n", 1, 0, 0},
                      HeaderCase{"no line feed", "/IC0 /TF0", 1, 0, 0}, HeaderCase{"empty file", "", 1, 0, 0},
                      HeaderCase{"1Ah in the first line", S("/IC0 /TF0\x1A\r\n", 12), 1, 0, 0}),
    qltest::CaseName{});

// Reads every line of text with ReadTextLine: each result, and the lines read.
struct Reading {
    std::vector<int> results;
    std::vector<std::string> lines;
    int status = -1; // 1: the run stopped
};

// The line reader as the documented steps read the source: byte by byte
// from a stream, the end of the file found from the position against
// source_size. -1: the byte that makes the line too long (the run stops).
int StreamReadLine(std::FILE* stream, int64_t source_size, uint8_t* buffer) {
    int64_t position = std::ftell(stream);
    int i = 0;
    for (;;) {
        const int c = std::getc(stream);
        if (c == EOF) return i > 0 ? 2 : 0;
        ++position;
        if (c == '\n') {
            buffer[i] = '\n';
            buffer[i + 1] = 0;
            return 1;
        }
        if (c == 0x1A) return i > 0 ? 2 : 0; // a last line ended by 1Ah has no line feed
        if (position >= source_size) return 2;
        buffer[i++] = static_cast<uint8_t>(c);
        if (i > 256) return -1;
    }
}

// The source in memory read as a run reads it, and the same bytes read by
// the documented steps from a file stream: both give the same.
Reading ReadAll(StoreTest& t, const std::string& text, const std::string& file) {
    Reading stream;
    qltest::WriteFile(file, text);
    std::FILE* f = std::fopen(file.c_str(), "rb");
    std::array<uint8_t, lexvan::LINE_BUFFER_SIZE> line{};
    for (int guard = 0; guard < 100; ++guard) {
        const int got = StreamReadLine(f, static_cast<int64_t>(text.size()), line.data());
        if (got < 0) {
            stream.status = 1;
            break;
        }
        stream.results.push_back(got);
        if (got != 1) break;
        stream.lines.emplace_back(reinterpret_cast<const char*>(line.data()));
    }
    std::fclose(f);

    Reading r;
    StoreTest::Source(text);
    r.status = StoreTest::Ends([&] {
        for (int guard = 0; guard < 100; ++guard) {
            int got = lexvan::ReadTextLine(state.line_buffer.data());
            r.results.push_back(got);
            if (got != 1) break;
            r.lines.emplace_back(reinterpret_cast<const char*>(state.line_buffer.data()));
        }
    });
    EXPECT_EQ(r.results, stream.results) << "in memory";
    EXPECT_EQ(r.lines, stream.lines) << "in memory";
    EXPECT_EQ(r.status, stream.status) << "in memory";
    (void)t;
    return r;
}

TEST_F(ImportText, LineReaderEndsAtTheEndOfTheFileOrAt1Ah) {
    Reading r = ReadAll(*this, "a\r\n\nb\xFF\r\n", File("a.txt"));
    EXPECT_EQ(r.results, (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(r.lines, (std::vector<std::string>{"a\r\n", "\n", "b\xFF\r\n"}));

    r = ReadAll(*this,
                S("a\r\nb\x1A"
                  "c\r\nd\r\n",
                  11),
                File("b.txt"));
    EXPECT_EQ(r.results, (std::vector<int>{1, 2})); // "b" ended by 1Ah: a line without its line feed

    // A last line without a line feed is told apart from the end.
    r = ReadAll(*this, "a\r\nbc", File("c.txt"));
    EXPECT_EQ(r.results, (std::vector<int>{1, 2}));
    r = ReadAll(*this, S("a\r\n\x1A", 4), File("d.txt"));
    EXPECT_EQ(r.results, (std::vector<int>{1, 0}));
}

// The reader in memory at the edges of its events: the end of the file, a
// 1Ah, the longest line, each alone and at the same byte (ReadAll compares
// it with the stream's reader).
TEST_F(ImportText, LineReaderInMemoryAgreesAtTheEdges) {
    const std::string x256(256, 'x');
    const std::string texts[] = {"",
                                 "\n",
                                 "x",
                                 "\x1A",
                                 "x\x1A",
                                 x256,
                                 x256 + "x",
                                 x256 + "\x1A",
                                 x256 + "\n",
                                 x256 + "x\n",
                                 std::string(255, 'x') + "\n",
                                 std::string(255, 'x') + "\x1A",
                                 "ab\r\ncd" + std::string(300, 'y'),
                                 "a\r\n" + std::string(257, 'z') + "\r\n",
                                 "a\r\n\r\n\n\xFF\xFF\n\x1A\n"};
    int n = 0;
    for (const std::string& text : texts) ReadAll(*this, text, File("edge" + std::to_string(n++) + ".txt"));
    const Reading r = ReadAll(*this, x256 + "\n", File("longest.txt"));
    EXPECT_EQ(r.results, (std::vector<int>{1, 0}));
}

// Line ends at every offset from the start of a line and from the end of
// the file, after short lines whose line feeds lie just before: the reader
// in memory agrees with the stream's reader.
TEST_F(ImportText, LineReaderFindsEveryEndAtEveryOffset) {
    int n = 0;
    for (int length = 0; length <= 40; ++length) {
        for (const std::string& end : {std::string("\n"), std::string("\r\n"), std::string("\x1A"), std::string()}) {
            for (const std::string& tail :
                 {std::string(), std::string("y"), std::string("\n\n"), std::string(20, 'z')}) {
                std::string text = "\n\r\n\xFF\n"; // line feeds just before the line
                text += std::string(static_cast<std::size_t>(length), '\xA4') + end + tail;
                ReadAll(*this, text, File("offset" + std::to_string(n++) + ".txt"));
            }
        }
    }
    // Short lines one after another, each length once.
    std::string lines;
    for (int length = 0; length < 40; ++length) lines += std::string(static_cast<std::size_t>(length), 'x') + "\n";
    const Reading r = ReadAll(*this, lines + "\x1A", File("lines.txt"));
    EXPECT_EQ(r.lines.size(), 40u);
}

TEST_F(ImportText, LineOf256BytesIsReadAndOneOf257Stops) {
    Reading r = ReadAll(*this, std::string(255, 'x') + "\r\n", File("a.txt"));
    EXPECT_EQ(r.status, -1);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].size(), 257u);
    r = ReadAll(*this, std::string(256, 'x') + "\r\n", File("b.txt"));
    EXPECT_EQ(r.status, 1);
}

std::string K() {
    return Ch(900);
}

struct ParseCase {
    const char* name;
    int type;
    std::string after_key; // the line after its two key bytes, before CR LF
    std::string data;      // parsed data; empty: rejected
    bool crlf = true;
};
void PrintTo(const ParseCase& c, std::ostream* os) {
    qltest::PrintCaseName(c, os);
}

class ImportParse : public StoreTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ImportParse, ParsesTheEntriesInPlace) {
    const ParseCase& c = GetParam();
    state.text_table_type = static_cast<int16_t>(c.type);
    std::string line = K() + c.after_key + (c.crlf ? "\r\n" : "\n");
    std::copy(line.begin(), line.end(), state.line_buffer.begin());
    state.line_buffer[line.size()] = 0;
    uint8_t* text = state.line_buffer.data() + 2;
    uint16_t n = c.type == 0 ? lexvan::ParseCharacterList(text) : lexvan::ParsePhraseList(text);
    ASSERT_EQ(n, c.data.size()) << c.name;
    if (n > 0) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), n + 3), c.data + S("\r\n\0", 3)) << c.name;
    }
}

const std::string A = Ch(1), B = Ch(2), C = Ch(3), D = Ch(4);

INSTANTIATE_TEST_SUITE_P(
    Lines, ImportParse,
    ::testing::Values(ParseCase{"characters together, repeat counts once", 0, A + B + A + C, A + B + C},
                      ParseCase{"characters after a blank", 0, " " + A + B, A + B},
                      ParseCase{"blanks and tabs before the first", 0, " \t \t" + A, A},
                      ParseCase{"blank between characters", 0, A + " " + B, ""},
                      ParseCase{"blank after the last", 0, A + B + " ", ""}, ParseCase{"key alone", 0, "", ""},
                      ParseCase{"key and a blank", 0, " ", ""}, ParseCase{"line feed alone", 0, A + B, "", false},
                      ParseCase{"single-byte character", 0, A + "x" + B, ""},
                      ParseCase{"phrases", 1, " " + A + B + " " + C, Ph(A + B) + Ph(C)},
                      ParseCase{"phrase repeated in one line", 1, " " + A + " " + A, Ph(A) + Ph(A)},
                      ParseCase{"several blanks before the first phrase", 1, " \t  " + A + B + C, Ph(A + B + C)},
                      ParseCase{"two blanks between phrases", 1, " " + A + "  " + B, ""},
                      ParseCase{"tab between phrases", 1, " " + A + "\t" + B, ""},
                      ParseCase{"blank before the carriage return", 1, " " + A + " ", ""},
                      ParseCase{"phrase key alone", 1, "", ""},
                      ParseCase{"phrase line feed alone", 1, " " + A, "", false}),
    qltest::CaseName{});

// Texts of arbitrary bytes around the line structure: every import ends
// (normally or with a stop) and leaves a table that loads again.
TEST_F(ImportText, ArbitraryTextsImportIntoWellFormedTables) {
    const std::vector<std::string> pieces{Ch(1), Ch(2),  Ch(3),  "\xA4", " ",        "\t",   "\r",      "\r\n",
                                          "\n",  "\x1A", "\xFF", "A",    S("\0", 1), "\x80", "\xA4\x20"};
    std::mt19937 rng(7);
    for (int round = 0; round < 150; ++round) {
        const int type = round % 2;
        std::string text = "/IC0 /TF" + std::to_string(type) + "\r\n";
        const int n = static_cast<int>(rng() % 400);
        for (int i = 0; i < n; ++i) {
            if (rng() % 4 == 0) text += Ch(static_cast<int>(rng() % 8)); // keys repeat
            text += pieces[rng() % pieces.size()];
            if (rng() % 40 == 0) text += std::string(rng() % 300, 'x');
        }
        int status = 0;
        {
            Quiet quiet;
            Source(text);
            OpenTarget(type, 0, "r.tab", false); // ImportNewTable writes the header
            status = Ends([] {
                lexvan::ParseTextHeader();
                lexvan::ImportNewTable();
            });
        }
        ASSERT_TRUE(status == -1 || status == 1) << round;
        const std::string table = status == -1 ? Committed("r.tab") : qltest::ReadFile(File("r.tab"));
        Fresh();
        ASSERT_EQ(Ends([&] { Load(table); }), -1) << "round " << round << " status " << status;
        ExpectStoreSound();
        Fresh();
    }
}

// Tables damaged at random: each loads or is refused, never read past.
TEST_F(ImportText, DamagedTablesLoadOrAreRefused) {
    std::vector<Rec> records;
    for (int i = 0; i < 40; ++i) records.push_back({Ch(i), Chars(i, 1 + i % 7)});
    const std::string good = TableBytes(0, 0, records);
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        std::string t = good;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = 16 + rng() % (t.size() - 16);
            switch (rng() % 3) {
            case 0: t[at] = static_cast<char>(rng()); break;
            case 1: t.resize(at); break;
            default: t.insert(at, 1, static_cast<char>(rng())); break;
            }
            if (t.size() <= 16) t = good.substr(0, 17);
        }
        t[4] = static_cast<char>(round % 3);
        int status = 0;
        {
            Quiet quiet;
            status = Ends([&] { Load(t); });
        }
        ASSERT_TRUE(status == -1 || status == 1) << round;
        if (status == -1) ExpectStoreSound();
        Fresh();
    }
}

} // namespace
} // namespace lxstore
