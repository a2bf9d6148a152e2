// SPDX-License-Identifier: Apache-2.0
// Phrase lists (qltab/phrase_list.h): the forms of a list line, rime
// dictionaries, bad lists named by line and column, and compressed lists
// (gzip, bzip2) read to their bound.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "qltab/phrase_list.h"
#include "tests/support/run.h"

namespace {

using qltab::ListOptions;
using qltab::PhraseList;

// Encodes each code point by its size alone, with no check for surrogates or values past U+10FFFF,
// so one that a reader let through would still appear in the shown string. 電 (U+96FB) takes the
// three-byte branch: 0xE0 | 9, 0x80 | 0x1B, 0x80 | 0x3B, which is E9 9B BB.
std::string Utf8(std::u32string_view s) {
    std::string out;
    for (const char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// "PHRASE=WEIGHT@LINE:COLUMN; ..." then " | " and the problems.
std::string Show(const PhraseList& list) {
    std::string s;
    for (const qltab::Phrase& p : list.phrases) {
        if (!s.empty()) s += "; ";
        char weight[32];
        // %g keeps six significant digits and drops trailing zeros: 3 shows as 3, a dictionary's
        // 10% as 0.1, and 1234567890123456 as 1.23457e+15.
        std::snprintf(weight, sizeof weight, "%g", p.weight);
        s += Utf8(list.text(p)) + "=" + weight + "@" + std::to_string(p.line) + ":" + std::to_string(p.column);
    }
    // Problems bring their own separator, so a list with problems and no phrases shows as a string
    // that starts with a space. The expected strings below, and the joining in
    // ALineReadsTheSameWhereverItStands, depend on that.
    for (const qltab::ListProblem& p : list.problems) s += " | " + qltab::DescribeProblem(list, p);
    return s;
}

std::string Gzip(const std::string& in) {
    z_stream z{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer in place of
    // its own.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream. Room for the worst case lets the single deflate
    // call with Z_FINISH reach Z_STREAM_END; total_out then gives the real length to trim to.
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Bzip2(const std::string& in) {
    // The one-call compressor cannot ask for more room, so the buffer must hold the worst case,
    // which bzip2 puts at 1% over the input plus 600 bytes.
    std::string out(in.size() + in.size() / 100 + 700, '\0');
    // Goes in as the buffer's capacity and comes back as the compressed length.
    auto n = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(in.data()), static_cast<unsigned>(in.size()),
                                       9, 0, 0),
              BZ_OK);
    out.resize(n);
    return out;
}

// One row for both table tests: the bytes are read with the options, and Show of the result must
// equal the shown string. Rows that leave out the options get the defaults.
struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
    ListOptions options = {};
};

TEST(PhraseList, FormsAndBadLines) {
    ListOptions big5;
    big5.encoding = qltab::Encoding::Big5;
    const Case cases[] = {
        {"one column", "電腦\n電話\n", "電腦=1@1:1; 電話=1@2:1"},
        {"tab and weight (essay.txt)", "〇\t981\n〇〇\t658\n", "〇=981@1:1; 〇〇=658@2:1"},
        {"blanks and weight (phrase.txt)", "一一对应  22\n一丁点儿 66", "一一对应=22@1:1; 一丁点儿=66@2:1"},
        {"decimal weight", "電腦 0.5\n", "電腦=0.5@1:1"},
        {"BOM, CR LF, comments and blank lines", "\xEF\xBB\xBF# list\r\n\r\n  電腦 3\r\n \t \n# more\n電話\n",
         "電腦=3@3:3; 電話=1@6:1"},
        {"rime dictionary, default columns",
         "# Rime dictionary\n---\nname: t\nversion: \"1\"\nsort: by_weight\n...\n\n電腦\tdian nao\t5\n話\thua\t10%\n"
         "電 視\tdian shi\n",
         "電腦=5@8:1; 話=0.1@9:1; 電 視=1@10:1"},
        {"rime dictionary, columns named",
         "---\nname: t\ncolumns:\n  - text\n  - weight\n  - code\nencoder:\n  rules: []\n...\n電腦\t7\tdn\n電話\n",
         "電腦=7@10:1; 電話=1@11:1"},
        {"rime dictionary, columns in brackets", "---\ncolumns: [code, \"text\"]\n...\ndn\t電腦\n", "電腦=1@4:4"},
        {"legacy Big5", std::string("\xB9\x71\xB8\xA3\t3\n\xB9\x71\xB8\xDC\n"), "電腦=3@1:1; 電話=1@2:1", big5},
        {"a weight that is no number", "電腦\t981\n電話\tabc\n",
         "電腦=981@1:1 | t:2:4: weight 'abc' is no number of at least 0"},
        {"a weight below 0", "電腦 -1\n", " | t:1:4: weight '-1' is no number of at least 0"},
        {"a weight with a unit", "電腦 12x\n", " | t:1:4: weight '12x' is no number of at least 0"},
        {"a percentage outside a dictionary", "電腦 10%\n", " | t:1:4: weight '10%' is no number of at least 0"},
        {"a bad percentage", "---\n...\n電腦\tdn\tx%\n",
         " | t:3:7: weight 'x%' is no number of at least 0 nor a percentage"},
        {"CR alone ends lines", "電腦\t3\r電話 2\r# c\r\r天空\r", "電腦=3@1:1; 電話=2@2:1; 天空=1@5:1"},
        {"LF, CR LF and CR alone", "電腦\r\n電話\r天空\n\r\n天氣", "電腦=1@1:1; 電話=1@2:1; 天空=1@3:1; 天氣=1@5:1"},
        {"a weight too large", "電腦 1e400\n", " | t:1:4: weight '1e400' is a number out of range"},
        {"a weight too small", "電腦\t1e-400\n", " | t:1:4: weight '1e-400' is a number out of range"},
        {"a third column", "電腦 1 2\n",
         " | t:1:6: a third column: a list's line is a phrase, or a phrase and its weight"},
        {"invalid UTF-8", "電腦\n電\xFF\n", "電腦=1@1:1 | t:2:2: not valid UTF-8"},
        {"not Big5", std::string("\xB9\x71\xFF\xA3\n"), " | t:1:2: not a character of Big5", big5},
        {"an empty list", "", " | t: no phrases"},
        {"comments only", "# nothing\n\n", " | t: no phrases"},
        {"a dictionary without its '...'", "---\nname: t\n電腦\t1\n",
         " | t: a dictionary whose header has no closing '...' line"},
        {"a dictionary without a text column", "---\ncolumns:\n  - code\n  - weight\n...\ndn\t1\n",
         " | t:2: the dictionary's columns name no text column"},
        {"a dictionary line without its text", "---\ncolumns: [code, text]\n...\ndn\n",
         " | t:4: no text in the dictionary's text column"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(qltab::ReadPhraseList("t", c.bytes, c.options)), c.shown);
    }
}

// A list's first line is read by the full reader; the lines after it of
// the form PHRASE or PHRASE WEIGHT by a quicker one, which must give what the
// full one gives, or leave the line to it. Each line is read both ways (and
// with CR LF ends, which take a third path) and compared.
TEST(PhraseList, ALineReadsTheSameWhereverItStands) {
    // The rows sit at the edges where two readers could part: weights of 15, 16 and 30 digits,
    // signs, fractions and exponents, blanks before and after, and UTF-8 that is overlong, a
    // surrogate, out of range or cut short. The row with a NUL inside passes its length, since a
    // bare literal would end at the NUL.
    const std::string lines[] = {
        "電腦",
        "電腦\t5",
        "電腦 5",
        "電腦\t \t5",
        "電腦  ",
        "電腦\t",
        "電腦\t0",
        "電腦\t-0",
        "電腦\t007",
        "電腦\t999999999999999",
        "電腦\t1234567890123456",
        "電腦\t123456789012345678901234567890",
        "電腦\t1.5",
        "電腦\t1e3",
        "電腦\t+3",
        "電腦\t5x",
        "電腦\t5 6",
        "電腦\t5\t",
        " 電腦 5",
        "\t電腦",
        "a\t1",
        "ab c",
        "電#腦\t2",
        "電腦\t5%",
        "---",
        std::string("\xE0\x80\x80\t1"),                 // overlong
        std::string("\xE0\xA0\x80\t1"),                 // U+0800
        std::string("\xED\xA0\x80\t1"),                 // a surrogate
        std::string("\xED\x9F\xBF\t1"),                 // U+D7FF
        std::string("\xEF\xBF\xBF\xEE\x80\x80"),        // U+FFFF U+E000
        std::string("\xF0\x9F\x98\x80\xE4\xB8\x80\t2"), // four bytes
        std::string("\xF4\x90\x80\x80\t2"),             // above U+10FFFF
        std::string("\xC3\xA9\xC2\x80\t1"),             // two bytes
        std::string("\xC1\xBF\t1"),                     // overlong two bytes
        std::string("\xE4\xB8"),                        // cut short at the end
        std::string("\xE4\xB8\t1"),                     // cut short before a tab
        std::string("\xE4\t1"),
        std::string("電\xFF腦"),
        std::string("電腦\t\xFF"),
        std::string("電\0腦\t3", 10),
        std::string(300, 'x') + "\t4",
        std::string(300, 'x') + "\t" + std::string(300, '1'),
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // Read alone: the full reader, on line 1.
        std::string alone = Show(qltab::ReadPhraseList("t", line + "\n"));
        if (line == "---") continue; // a dictionary's header, first only
        for (const std::string& from : {std::string("@1:"), std::string("t:1:")}) {
            const std::string to = from == "@1:" ? "@2:" : "t:2:";
            for (std::size_t at = alone.find(from); at != std::string::npos; at = alone.find(from, at + to.size())) {
                alone.replace(at, from.size(), to);
            }
        }
        // This problem is about a list as a whole, and the lists below always have 電腦 on their
        // first line.
        if (alone == " | t: no phrases") alone.clear();
        // Show puts "; " between phrases, but a problem starts with its own " | ". So "電腦<TAB>5"
        // gives "電腦=1@1:1; 電腦=5@2:1", while a refused line is appended as it is.
        const std::string expected = "電腦=1@1:1" + std::string(alone.empty() || alone[0] == ' ' ? "" : "; ") + alone;
        EXPECT_EQ(Show(qltab::ReadPhraseList("t", "電腦\n" + line + "\n")), expected);
        // With no line end, the data stops right after the line, so a character cut short, such as
        // E4 B8, runs into the end of the input instead of a line feed.
        EXPECT_EQ(Show(qltab::ReadPhraseList("t", "電腦\n" + line)), expected);
        EXPECT_EQ(Show(qltab::ReadPhraseList("t", "電腦\r\n" + line + "\r\n")), expected);
    }
}

// The YAML forms of a dictionary's `columns:` list: each names weight before
// text, so that the entry "7<TAB>電腦" reads as 電腦 weighing 7.
TEST(PhraseList, DictionaryColumnsHeaderForms) {
    const char* const headers[] = {
        "columns:\n  - weight\n  - text\n",
        "columns:\n- weight\n- text\n",                                // items at the key's indentation
        "columns:\n  - weight # how often\n  - text   # the phrase\n", // comments after the items
        "columns:\n- 'weight' # quoted\n- \"text\"\n",
        "columns: # the entries' columns\n  - weight\n  - text\n",
        "columns: [weight, text] # flow\n",
        "columns:\n  # a comment line\n  - weight\n\n  - text\n",
        "name: t\ncolumns:\n- weight\n- text\nsort: by_weight\n",
    };
    for (const char* header : headers) {
        SCOPED_TRACE(header);
        // The entry's line is the header's line count plus 3, for the "---" and "..." lines and
        // the entry itself: the first header has 3 lines, so 電腦 is at 6:3. Were the columns
        // ignored, the default order would take 7 as the phrase.
        EXPECT_EQ(Show(qltab::ReadPhraseList("t", std::string("---\n") + header + "...\n7\t電腦\n")),
                  "電腦=7@" + std::to_string(std::count(header, header + std::strlen(header), '\n') + 3) + ":3");
    }
}

TEST(PhraseList, ManyBadLinesAreCountedPastTheFirstHundred) {
    std::string bytes;
    for (int i = 0; i < 150; ++i) bytes += "電腦 x\n";
    const PhraseList list = qltab::ReadPhraseList("t", bytes);
    // The first 100 problems are kept and one more stands for the rest, 150 - 100 = 50. The
    // assertion also guards the back() call below against an empty vector.
    ASSERT_EQ(list.problems.size(), 101u);
    EXPECT_EQ(qltab::DescribeProblem(list, list.problems.back()), "t: problems not shown: 50");
}

TEST(PhraseList, CompressedLists) {
    const std::string plain = "電腦\t3\n電話\t2\n";
    const std::string shown = "電腦=3@1:1; 電話=2@2:1";
    std::string big;
    // Each line is 9 bytes, 180000 in all, yet so repetitive that it compresses to far less than
    // 4096. The compressed rows are therefore refused for what they expand to, not for their own
    // size.
    for (int i = 0; i < 20000; ++i) big += "電腦\t1\n";
    ListOptions small;
    small.bound = 4096;
    // The bound shared with lists read before, which took all but 20 bytes of it.
    ListOptions after = small;
    // The 20 bytes left hold the 18 of the plain list but not the 36 of it doubled, so the rows
    // below fall on both sides of the limit.
    after.before = 4076;
    const std::string gz = Gzip(plain), bz = Bzip2(plain);
    // The cuts and damage follow the formats. Six bytes off a gzip member leave all its compressed
    // data but only part of the 8-byte trailer, which must still count as cut short. Byte 10 is
    // the first after the fixed gzip header, and 0xFF there sets the reserved block type. The
    // third byte from the end of a bzip2 stream lies in its closing checksum.
    const Case cases[] = {
        {"gzip", gz, shown},
        {"bzip2", bz, shown},
        {"gzip members one after another", Gzip("電腦\t3\n") + Gzip("電話\t2\n"), shown},
        {"bzip2 streams one after another", Bzip2("電腦\t3\n") + Bzip2("電話\t2\n"), shown},
        {"gzip cut short", gz.substr(0, gz.size() - 6), " | t: the gzip data is cut short"},
        {"gzip cut in its header", gz.substr(0, 12), " | t: the gzip data is cut short"},
        {"bzip2 cut short", bz.substr(0, bz.size() - 6), " | t: the bzip2 data is cut short"},
        {"gzip damaged", gz.substr(0, 10) + "\xFF" + gz.substr(11), " | t: not valid gzip data (invalid block type)"},
        {"bzip2 damaged", bz.substr(0, bz.size() - 3) + "\xA5" + bz.substr(bz.size() - 2),
         " | t: not valid bzip2 data"},
        {"bytes after gzip", gz + "x", " | t: bytes after the end of the gzip data"},
        {"bytes after bzip2", bz + "x", " | t: bytes after the end of the bzip2 data"},
        {"gzip past the bound", Gzip(big), " | t: expands past 4096 bytes when decompressed; refused", small},
        {"bzip2 past the bound", Bzip2(big), " | t: expands past 4096 bytes when decompressed; refused", small},
        {"plain past the bound", big, " | t: larger than 4096 bytes; refused", small},
        {"within what the lists before left", gz, shown, after},
        {"gzip past what the lists before left", Gzip(plain + plain),
         " | t: expands past 4096 bytes when decompressed, with the lists before it; refused", after},
        {"bzip2 past what the lists before left", Bzip2(plain + plain),
         " | t: expands past 4096 bytes when decompressed, with the lists before it; refused", after},
        {"plain past what the lists before left", plain + plain,
         " | t: larger than 4096 bytes, with the lists before it; refused", after},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(qltab::ReadPhraseList("t", c.bytes, c.options)), c.shown);
    }
    // The bound holds what it names: a list of exactly the bound's size is read.
    ListOptions exact;
    // Exactly 18 bytes come out of either format, so a refusal must wait for a byte past the
    // bound, not for the bound being reached.
    exact.bound = plain.size();
    EXPECT_EQ(Show(qltab::ReadPhraseList("t", Gzip(plain), exact)), shown);
    EXPECT_EQ(Show(qltab::ReadPhraseList("t", Bzip2(plain), exact)), shown);
}

TEST(PhraseList, Files) {
    qltest::TempDir dir;
    const std::string path = dir.file("list.txt.bz2");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string bytes = Bzip2("電腦 3\n");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes; the list is read back by path just below.
    std::fclose(f);
    EXPECT_EQ(Show(qltab::ReadPhraseListFile(path)), "電腦=3@1:1");
    ListOptions tiny;
    tiny.bound = 8;
    // The wording is that of a plain list, not "expands past": the file's own bytes already exceed
    // 8, before anything is decompressed.
    EXPECT_EQ(Show(qltab::ReadPhraseListFile(path, tiny)), " | " + path + ": larger than 8 bytes; refused");
    const std::string plain = dir.file("plain.gz");
    qltest::WriteFile(plain, "電腦 3\n");
    // The content would be a good list under another name; a .gz or .bz2 ending makes the matching
    // format a requirement.
    EXPECT_EQ(Show(qltab::ReadPhraseListFile(plain)), " | " + plain + ": named .gz but not gzip data");
    qltest::WriteFile(dir.file("plain.bz2"), Gzip("電腦 3\n"));
    // Compressed data of the other kind is refused too, although the same bytes under a name
    // without such an ending are recognised by content, as the lists named "t" above are.
    EXPECT_EQ(Show(qltab::ReadPhraseListFile(dir.file("plain.bz2"))),
              " | " + dir.file("plain.bz2") + ": named .bz2 but not bzip2 data");
    // A compressed file cut inside its magic is cut short, not another kind of data.
    const std::string bz = Bzip2("電腦 3\n"), gz = Gzip("電腦 3\n");
    // A bzip2 stream opens with "BZh" and a level digit, then a six-byte block mark. The cuts fall
    // inside the opening (1 and 3), right after it (4) and inside the mark (7).
    for (const std::size_t n : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{7}}) {
        SCOPED_TRACE(n);
        qltest::WriteFile(dir.file("cut.bz2"), bz.substr(0, n));
        EXPECT_EQ(Show(qltab::ReadPhraseListFile(dir.file("cut.bz2"))),
                  " | " + dir.file("cut.bz2") + ": the bzip2 data is cut short");
    }
    qltest::WriteFile(dir.file("cut.gz"), gz.substr(0, 2));
    EXPECT_EQ(Show(qltab::ReadPhraseListFile(dir.file("cut.gz"))),
              " | " + dir.file("cut.gz") + ": the gzip data is cut short");
    // With no byte at all there is nothing that begins like bzip2, so an empty file is reported as
    // the wrong kind of data, where a single matching byte counts as cut short.
    qltest::WriteFile(dir.file("empty.bz2"), "");
    EXPECT_EQ(Show(qltab::ReadPhraseListFile(dir.file("empty.bz2"))),
              " | " + dir.file("empty.bz2") + ": named .bz2 but not bzip2 data");
    const std::string missing = dir.file("missing.txt");
    // A file that cannot be opened comes back as a problem in an ordinary PhraseList, with the
    // path and the system's error text but no line number.
    EXPECT_EQ(Show(qltab::ReadPhraseListFile(missing)), " | " + missing + ": cannot open: No such file or directory");
}

} // namespace
