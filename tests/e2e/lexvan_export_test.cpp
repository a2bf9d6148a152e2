// SPDX-License-Identifier: Apache-2.0
// The export, run as a program: text layouts byte for byte, warnings for
// what does not convert, the target replaced only at a normal end (never
// touched by a stop or a failed write), the malformed-table corpus, tables
// at the store's limits, and the samples.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tests/e2e/lexvan_export_fixture.h"

namespace {

using lxtest::B5;
using lxtest::Banner;
using lxtest::Big5Char;
using lxtest::Fatal;
using lxtest::Phrase;
using lxtest::Record;
using lxtest::Table;

// An internal code that only GB 2312 has: no Big5 character.
const std::string NO_BIG5 = "\x81\x40";

std::string Chars(int first, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += Big5Char(first + i);
    return s;
}

class LexvanExport : public lxtest::LexvanRun {
protected:
    void SetUp() override { Start(); } // language 0, both settings 0: code set 0 exports without a question

    // Export name.tab to name.txt; the program must end normally.
    std::string Export(const std::string& table, const std::string& expected_out = {}) {
        Put("in.tab", table);
        auto r = Lexvan({"in.tab", "out.txt"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, (expected_out.empty() ? Banner(0, "聯想字", "字型檔轉換文字檔") : expected_out) + "\a");
        return Get("out.txt");
    }
    static std::string PhraseBanner() { return Banner(0, "聯想詞", "字型檔轉換文字檔"); }
};

TEST_F(LexvanExport, TheOneRecordExample) {
    const std::string table = Table(0, 0, {{"\xA4\x41", "\xA4\x40\xA4\x42"}});
    ASSERT_EQ(table, std::string("QL\x10\x00\x00\x00", 6) + std::string(10, '\0') +
                         std::string("\x24\x41\x04\x00\xA4\x40\xA4\x42\x00\x00", 10));
    EXPECT_EQ(Export(table), "/IC0 /TF0\r\n\xA4\x41 \xA4\x40\xA4\x42\r\n\x1a");
}

TEST_F(LexvanExport, CharacterLinesOfSixtyBytes) {
    const std::string d130 = Chars(0, 65), d120 = Chars(100, 60);
    const std::string k1 = Big5Char(300), k2 = Big5Char(301), k3 = Big5Char(302);
    const std::string text = Export(Table(0, 0, {{k1, d130}, {k2, d120}, {k3, ""}}));
    EXPECT_EQ(text, "/IC0 /TF0"
                    "\r\n" +
                        k1 + " " + d130.substr(0, 60) + "\r\n" + k1 + " " + d130.substr(60, 60) + "\r\n" + k1 + " " +
                        d130.substr(120) + "\r\n" + k2 + " " + d120.substr(0, 60) + "\r\n" + k2 + " " +
                        d120.substr(60) + "\r\n" + k3 +
                        " "
                        "\r\n\x1a");
}

TEST_F(LexvanExport, PhraseLines) {
    const std::string p1 = Chars(0, 10), p2 = Chars(10, 10), p3 = Chars(20, 10); // 20 bytes each
    const std::string longp = Chars(40, 31), shortp = Chars(80, 2);              // 62 and 4 bytes
    const std::string k1 = Big5Char(300), k2 = Big5Char(301);
    const std::string table = Table(
        1, 0, {{k1, Phrase(p1) + Phrase(p2) + Phrase(p3)}, {k2, Phrase(shortp) + Phrase(longp) + Phrase(shortp)}});
    EXPECT_EQ(Export(table, PhraseBanner()), "/IC0 /TF1"
                                             "\r\n" +
                                                 k1 + " " + p1 + " " + p2 + "\r\n" + k1 + " " + p3 + "\r\n" + k2 + " " +
                                                 shortp + "\r\n" + k2 + " " + longp + "\r\n" + k2 + " " + shortp +
                                                 "\r\n\x1a");
}

TEST_F(LexvanExport, EmptyTablesAndTheArrayTable) {
    EXPECT_EQ(Export(Table(0, 0, {})), "/IC0 /TF0\r\n\x1a");
    EXPECT_EQ(Export(Table(1, 0, {}), PhraseBanner()), "/IC0 /TF1\r\n\x1a");
    // A table that ends at a record boundary without its terminator ends there.
    EXPECT_EQ(Export(Table(0, 0, {{"\xA4\x41", "\xA4\x40"}}, false)), "/IC0 /TF0\r\n\xA4\x41 \xA4\x40\r\n\x1a");
    // An array table has no text form: an empty text file.
    Put("old.txt", "old");
    Put("in.tab", Table(2, 0, {{"\xA4\x41", "\xA4\x40"}}));
    auto r = Lexvan({"in.tab", "old.txt"});
    EXPECT_EQ(r.out, Banner(0, "行列式", "字型檔轉換文字檔") + "\a");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("old.txt"), "");
}

TEST_F(LexvanExport, WhatDoesNotConvertIsLeftOutWithAWarning) {
    const std::string key_warning = B5("> 警告 ! 索引內碼轉換錯誤 !!!\n\a");
    const std::string data_warning = B5("> 警告 ! 資料內碼轉換錯誤 !!!\n\a");
    const std::string a = Big5Char(0), b = Big5Char(1), k = Big5Char(2), k2 = Big5Char(3);
    // Type 0: a key, then data, that do not convert: both records left out.
    EXPECT_EQ(Export(Table(0, 0, {{NO_BIG5, a}, {k, a + NO_BIG5}, {k2, b}}),
                     Banner(0, "聯想字", "字型檔轉換文字檔") + key_warning + data_warning),
              "/IC0 /TF0\r\n" + k2 + " " + b + "\r\n\x1a");
    // Type 1: the phrase alone is left out; a record whose phrases all fail leaves no line.
    EXPECT_EQ(
        Export(Table(1, 0,
                     {{k, Phrase(a) + Phrase(NO_BIG5 + a) + Phrase(b)}, {k2, Phrase(NO_BIG5)}, {NO_BIG5, Phrase(a)}}),
               PhraseBanner() + data_warning + data_warning + key_warning),
        "/IC0 /TF1\r\n" + k + " " + a + " " + b + "\r\n\x1a");
}

TEST_F(LexvanExport, ExistingTargetIsReplacedKeepingModeAndLink) {
    Put("real.txt", "old contents");
    chmod(File("real.txt").c_str(), 0640);
    ASSERT_EQ(symlink("real.txt", File("link.txt").c_str()), 0);
    Put("in.tab", Table(0, 0, {{"\xA4\x41", "\xA4\x40"}}));
    auto r = Lexvan({"in.tab", "link.txt"});
    EXPECT_EQ(r.status, 0);
    struct stat st {};
    ASSERT_EQ(lstat(File("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Get("real.txt"), "/IC0 /TF0\r\n\xA4\x41 \xA4\x40\r\n\x1a");
    ASSERT_EQ(stat(File("real.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"in.tab", "link.txt", "real.txt"}));
}

// Regression: an export to a device (as root, lexvan t.tab /dev/null) replaced
// it by a regular file.
TEST_F(LexvanExport, DeviceTargetIsWrittenThroughNotReplaced) {
    if (const std::string why = qltest::MakeNullDevice(File("null")); !why.empty()) GTEST_SKIP() << why;
    Put("in.tab", Table(0, 0, {{"\xA4\x41", "\xA4\x40"}}));
    auto r = Lexvan({"in.tab", "null"});
    EXPECT_EQ(r.status, 0);
    struct stat st {};
    ASSERT_EQ(lstat(File("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"in.tab", "null"}));
}

// A target that is a pipe is opened by the name given: lexvan t.tab
// /dev/stdout | cat puts the text into the pipe, between the banner and the
// closing bell; nothing is made anywhere.
TEST_F(LexvanExport, TextIntoAPipeThroughDevStdout) {
    Put("in.tab", Table(0, 0, {{"\xA4\x41", "\xA4\x40"}}));
    auto r = Lexvan({"in.tab", "/dev/stdout"}); // standard output is the test's pipe
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Banner(0, "聯想字", "字型檔轉換文字檔") + "/IC0 /TF0\r\n\xA4\x41 \xA4\x40\r\n\x1a" + "\a");
    EXPECT_EQ(lxtest::DirEntries(dir_.path()), std::vector<std::string>{"in.tab"});
}

// Regression: lexvan t.tab /dev/stdout >> log replaced the log by the text
// (the name resolved to the log and a temporary file renamed over it). The
// name of an open descriptor is written through that descriptor, at its
// offset and with its append mode: the log keeps its lines, and the screen's
// output and the text follow them in the order written.
TEST_F(LexvanExport, NamesOfDescriptorsAppendToWhatTheyAreOpenOn) {
    Put("in.tab", Table(0, 0, {{"\xA4\x41", "\xA4\x40"}}));
    const std::string text = "/IC0 /TF0\r\n\xA4\x41 \xA4\x40\r\n\x1a";
    const std::string screen = Banner(0, "聯想字", "字型檔轉換文字檔");
    struct Case {
        const char* target;
        const char* redirection;
        bool screen_in_log; // standard output is the log too
    } cases[] = {
        {"/dev/stdout", ">> log", true},   {"/dev/fd/1", ">> log", true},   {"/proc/self/fd/1", ">> log", true},
        {"/dev/stderr", "2>> log", false}, {"/dev/fd/3", "3>> log", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Put("log", "an earlier line\n");
        qltest::RunOptions o;
        o.env = resident().env();
        o.cwd = dir_.path();
        o.timeout_seconds = 30;
        const auto r = qltest::Run(
            "/bin/sh", {"-c", std::string("exec \"$0\" in.tab ") + c.target + " " + c.redirection, QL_LEXVAN_BIN}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Get("log"), "an earlier line\n" + (c.screen_in_log ? screen + text + "\a" : text));
        EXPECT_EQ(r.out, c.screen_in_log ? "" : screen + "\a");
        EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"in.tab", "log"}));
    }
}

// Regression: with standard output closed, an export to /dev/stdout wrote
// into the /dev/null that held the descriptor and ended with status 0, the
// text lost. The placeholder is open for reading only: the target is refused.
TEST_F(LexvanExport, ExportToAClosedStandardOutputFails) {
    Put("in.tab", Table(0, 0, {{"\xA4\x41", "\xA4\x40"}}));
    qltest::RunOptions o;
    o.env = resident().env();
    o.cwd = dir_.path();
    o.timeout_seconds = 30;
    const auto r = qltest::Run("/bin/sh", {"-c", "exec \"$0\" in.tab /dev/stdout >&-", QL_LEXVAN_BIN}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"in.tab"}));
}

// An in-place target (hard-linked here) over 64 MiB that is neither a table
// nor a text is refused before it is read (it was read whole into memory and
// copied whole beside it); a large text is written, its old contents kept
// beside it meanwhile, not in memory.
TEST_F(LexvanExport, LargeInPlaceTargetIsWrittenOnlyWhenItIsATextOrATable) {
    Put("in.tab", Table(0, 0, {{"\xA4\x41", "\xA4\x40"}}));
    const off_t size = off_t{100} << 20;
    for (const std::string head : {"an image", "/IC0 /TF0\r\n"}) {
        SCOPED_TRACE(head);
        const bool text = head[0] == '/';
        Put("out.txt", head);
        ASSERT_EQ(truncate(File("out.txt").c_str(), size), 0);
        ASSERT_EQ(link(File("out.txt").c_str(), File("second").c_str()), 0);
        auto r = Lexvan({"in.tab", "out.txt"});
        EXPECT_EQ(r.status, text ? 0 : 1);
        EXPECT_EQ(r.out, text ? Banner(0, "聯想字", "字型檔轉換文字檔") + "\a" : Fatal(0, "目的檔開啟錯誤"));
        struct stat st {};
        ASSERT_EQ(stat(File("out.txt").c_str(), &st), 0);
        if (text) {
            EXPECT_EQ(Get("second"), "/IC0 /TF0\r\n\xA4\x41 \xA4\x40\r\n\x1a");
        } else {
            EXPECT_EQ(st.st_size, size);
            std::string start(head.size(), '\0');
            std::ifstream(File("out.txt"), std::ios::binary)
                .read(start.data(), static_cast<std::streamsize>(start.size()));
            EXPECT_EQ(start, head);
        }
        EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"in.tab", "out.txt", "second"}));
        std::filesystem::remove(File("out.txt"));
        std::filesystem::remove(File("second"));
    }
}

// Names of 244 to 255 bytes, new or replaced: the temporary file takes a
// shorter name where ".NAME.XXXXXX.tmp" would pass the name limit.
TEST_F(LexvanExport, TargetNamesUpToTheNameLimit) {
    Put("in.tab", Table(0, 0, {{"\xA4\x41", "\xA4\x40"}}));
    for (std::size_t length : {244u, 255u}) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (existing ? " existing" : " new"));
            const std::string name(length, 't');
            if (existing) Put(name, "old contents");
            auto r = Lexvan({"in.tab", name});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(Get(name), "/IC0 /TF0\r\n\xA4\x41 \xA4\x40\r\n\x1a");
            EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"in.tab", name}));
            std::filesystem::remove(File(name));
        }
    }
}

TEST_F(LexvanExport, AFailedWriteSyncRenameOrCloseLeavesTheTarget) {
    Put("in.tab", Table(0, 0, {{"\xA4\x41", "\xA4\x40"}}));
    for (const char* fault : {"write:1", "sync:1", "rename:1", "close:1"}) {
        SCOPED_TRACE(fault);
        Put("out.txt", "old contents");
        auto r = Lexvan({"in.tab", "out.txt"}, "", {{"QL_FAULT", fault}});
        EXPECT_EQ(r.out, Banner(0, "聯想字", "字型檔轉換文字檔") + Fatal(0, "檔案關閉錯誤"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Get("out.txt"), "old contents");
        EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"in.tab", "out.txt"}));
    }
}

// Each malformed table ends with its message and status 1, exported or as the
// table a text is merged into; the target stays as it was.
TEST_F(LexvanExport, MalformedCorpus) {
    struct Case {
        const char* file;
        std::string message;
    };
    const std::string format = "字型檔格式錯誤";
    const Case cases[] = {
        {"header_cut.tab", format},
        {"type_3.tab", format},
        {"type_255.tab", format},
        {"code_set_7.tab", "字型檔內碼 [ 7] 不存在於此系統中"},
        {"code_set_14.tab", "字型檔內碼 [14] 不存在於此系統中"},
        {"key_bit7.tab", format},
        {"key_bit7_later.tab", format},
        {"record_head_cut.tab", format},
        {"record_data_cut.tab", format},
        {"length_beyond_file.tab", format},
        {"characters_odd.tab", format},
        {"characters_lead_clear.tab", format},
        {"phrases_odd.tab", format},
        {"phrases_no_start.tab", format},
    };
    const std::string corpus = std::string(QL_SOURCE_DIR) + "/tests/data/malformed/";
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(corpus)) files += e.path().extension() == ".tab";
    EXPECT_EQ(files, std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = qltest::ReadFile(corpus + c.file);
        ASSERT_FALSE(bytes.empty());
        // Exported: the text target is left as it was.
        Put("bad.tab", bytes);
        Put("out.txt", "old text");
        auto r = Lexvan({"bad.tab", "out.txt"});
        EXPECT_TRUE(r.out.size() >= Fatal(0, c.message).size() &&
                    r.out.substr(r.out.size() - Fatal(0, c.message).size()) == Fatal(0, c.message))
            << r.out;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Get("out.txt"), "old text");
        // Merged into: the table is left as it was.
        const int type = static_cast<unsigned char>(bytes.size() > 4 ? bytes[4] : 0) <= 2 ? bytes[4] : 0;
        Put("in.txt", "/IC0 /TF" + std::to_string(type) + "\r\n" + B5("中 文") + "\r\n\x1a");
        r = Lexvan({"in.txt", "bad.tab"});
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), Fatal(0, c.message).size())), Fatal(0, c.message));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Get("bad.tab"), bytes);
        EXPECT_EQ(lxtest::DirEntries(dir_.path()), (std::vector<std::string>{"bad.tab", "in.txt", "out.txt"}));
        std::filesystem::remove(File("in.txt"));
    }
}

// Tables of 64-byte records (key, 60 data bytes) with distinct keys.
std::string BigTable(int records, std::string* text) {
    std::vector<Record> list;
    if (text != nullptr) *text = "/IC0 /TF0";
    for (int i = 0; i < records; ++i) {
        const std::string key = Big5Char(i);
        const std::string data = Chars((i * 7) % 4000, 30);
        list.push_back({key, data});
        if (text != nullptr) *text += "\r\n" + key + " " + data;
    }
    if (text != nullptr) *text += "\r\n\x1a";
    return Table(0, 0, list);
}

TEST_F(LexvanExport, TablesAtTheStoreLimits) {
    // 928 records fill a block to the fill limit (59392): three full blocks.
    // 2850 records need a fourth block by the fill rule, but fit three blocks
    // filled up to 61183 bytes. 3000 do not fit at all.
    for (int records : {2784, 2850}) {
        SCOPED_TRACE(records);
        std::string text;
        EXPECT_EQ(Export(BigTable(records, &text)), text);
    }
    Put("in.tab", BigTable(3000, nullptr));
    Put("out.txt", "old text");
    auto r = Lexvan({"in.tab", "out.txt"});
    // Loading comes after the banner, as for every fault inside the records.
    EXPECT_EQ(r.out, Banner(0, "聯想字", "字型檔轉換文字檔") + Fatal(0, "檔案過大, 部份資料儲存"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Get("out.txt"), "old text");
    // A record larger than a block can hold.
    Put("in.tab", Table(0, 0, {{Big5Char(0), Chars(0, 32766)}}));
    r = Lexvan({"in.tab", "out.txt"});
    EXPECT_EQ(r.out, Banner(0, "聯想字", "字型檔轉換文字檔") + Fatal(0, "字型檔格式錯誤"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Get("out.txt"), "old text");
}

TEST_F(LexvanExport, SamplesExportToTheirTextsAndBack) {
    for (const char* name : {"assoc_chars", "assoc_phrases"}) {
        SCOPED_TRACE(name);
        const std::string dir = std::string(QL_SOURCE_DIR) + "/samples/";
        const std::string table = qltest::ReadFile(dir + name + ".tab");
        const std::string text = qltest::ReadFile(dir + name + ".txt");
        ASSERT_FALSE(table.empty());
        ASSERT_FALSE(text.empty());
        const bool phrases = std::string(name) == "assoc_phrases";
        EXPECT_EQ(Export(table, phrases ? PhraseBanner() : std::string()), text);
        // And the text makes the same table.
        Put("sample.txt", text);
        auto r = Lexvan({"sample.txt", "sample.tab"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Get("sample.tab"), table);
        std::filesystem::remove(File("sample.tab"));
    }
}

TEST_F(LexvanExport, CodeSetFifteenExportsInTheDisplayCodeSet) {
    resident_.reset();
    qltest::ResidentOptions o;
    o.code_set_high = 13;
    Start(o);
    // 中 with 文 in the internal code (its Big5 bytes); GB 2312 in the text.
    const std::string text = Export(Table(0, 15, {{B5("中"), B5("文")}}), Banner(0, "記憶字", "字型檔轉換文字檔"));
    EXPECT_EQ(text, "/IC13 /TF0\r\n" + lxtest::GB("中 文") + "\r\n\x1a");
    EXPECT_EQ(resident().code_set_high(), 13);
}

} // namespace
