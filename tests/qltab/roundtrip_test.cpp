// SPDX-License-Identifier: Apache-2.0
// The round trip through UTF-8 of every table in samples/ and tests/data and
// of generated maximal tables of both types: qltab export, qltab build back,
// the same bytes, or every difference named on export. The legacy export is
// lexvan's export byte for byte; a table that either refuses, both refuse.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/qltab/qltab_fixture.h"

namespace {

namespace fs = std::filesystem;
using qltest::Big5Char;
using qltest::TableBytes;
using qltest::TableRecord;

struct Table {
    std::string name;
    std::string bytes;
    std::string named = {}; // a note the export must give (the table does not come back)
};

std::vector<Table> Tables() {
    std::vector<Table> tables;
    for (const char* dir : {"samples", "tests/data"}) {
        for (const auto& e : fs::recursive_directory_iterator(fs::path(QL_SOURCE_DIR) / dir)) {
            if (e.path().extension() != ".tab") continue;
            tables.push_back({fs::relative(e.path(), QL_SOURCE_DIR).string(), qltest::ReadFile(e.path().string())});
        }
    }
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.name < b.name; });
    int records = 0;
    tables.push_back({"maximal characters", qttest::MaximalTable(0, &records)});
    tables.push_back({"maximal phrases", qttest::MaximalTable(1, &records)});
    tables.push_back(
        {"code set 15", TableBytes(1, 15, {{Big5Char(0), qltest::StoredPhrase(Big5Char(1) + Big5Char(2))}})});
    // What UTF-8 cannot keep.
    const std::string ten_second = "\xA2\xCC"; // U+5341, whose code is A451
    tables.push_back({"shared scalar", TableBytes(0, 0, {{Big5Char(0), ten_second}}), "shares its Unicode scalar"});
    tables.push_back({"repeated key", TableBytes(0, 0, {{Big5Char(0), Big5Char(1)}, {Big5Char(0), Big5Char(2)}}),
                      "more than one record"});
    tables.push_back(
        {"repeated character", TableBytes(0, 0, {{Big5Char(0), Big5Char(1) + Big5Char(1)}}), "repeated in its record"});
    // Twelve phrases of two characters fill an exported line: the thirteenth
    // repeats the first on the next line, which its merge drops; a repeat on
    // one line stays.
    auto phrase = [](int n) { return qltest::StoredPhrase(Big5Char(2 * n + 1) + Big5Char(2 * n + 2)); };
    std::string phrases;
    for (int p = 0; p < 13; ++p) phrases += phrase(p);
    tables.push_back(
        {"phrase repeated on one line", TableBytes(1, 0, {{Big5Char(0), phrase(0) + phrase(1) + phrase(0)}})});
    tables.push_back({"phrase repeated on a later line", TableBytes(1, 0, {{Big5Char(0), phrases + phrase(0)}}),
                      "repeated on a later line"});
    tables.push_back(
        {"empty record", TableBytes(0, 0, {{Big5Char(0), ""}, {Big5Char(1), Big5Char(2)}}), "empty record"});
    std::string reserved = TableBytes(0, 13, {{Big5Char(0), Big5Char(1)}});
    reserved[9] = 7;
    tables.push_back({"reserved bytes", reserved, "reserved bytes"});
    return tables;
}

class RoundTrip : public qttest::QltabRun {};

TEST_F(RoundTrip, EveryTableComesBackOrItsDifferencesAreNamed) {
    int same = 0, named = 0, refused = 0;
    for (const Table& t : Tables()) {
        SCOPED_TRACE(t.name);
        for (const char* name : {"t.txt", "l.txt", "q.txt", "back.tab"}) fs::remove(File(name));
        Put("t.tab", t.bytes);
        const auto lexvan = Lexvan({"t.tab", "l.txt"});
        const auto legacy = Qltab({"export", "--legacy", "t.tab", "-o", "q.txt"});
        const auto utf8 = Qltab({"export", "t.tab", "-o", "t.txt"});
        if (utf8.status != 0) {
            // A malformed table: refused by both, named, nothing written.
            EXPECT_EQ(utf8.status, 1);
            EXPECT_EQ(lexvan.status, 1);
            EXPECT_EQ(utf8.err.rfind("qltab: t.tab: ", 0), 0u) << utf8.err;
            EXPECT_FALSE(Has("t.txt"));
            ++refused;
            std::cout << "  " << t.name << ": refused: " << utf8.err;
            continue;
        }
        // lexvan's export, byte for byte (or both refuse: code sets 7, 14).
        EXPECT_EQ(legacy.status, lexvan.status) << legacy.err << lexvan.out;
        if (lexvan.status == 0) {
            EXPECT_TRUE(Get("q.txt") == Get("l.txt")) << "legacy export differs from lexvan's";
        }
        // lexvan never reads the UTF-8 text as a legacy one.
        EXPECT_EQ(Lexvan({"t.txt", "x.tab"}).status, 1);
        EXPECT_FALSE(Has("x.tab"));

        const auto build = Qltab({"build", "t.txt", "-o", "back.tab", "--force"});
        EXPECT_EQ(build.status, 0) << build.err;
        const bool back = Get("back.tab") == t.bytes;
        if (t.named.empty()) {
            EXPECT_TRUE(back) << "the table did not come back";
            EXPECT_EQ(utf8.err, "");
            ++same;
        } else {
            EXPECT_FALSE(back);
            EXPECT_NE(utf8.err.find(t.named), std::string::npos) << utf8.err;
            ++named;
            std::cout << "  " << t.name << ": named: " << utf8.err;
        }
    }
    std::cout << "round trip: " << same << " tables byte for byte, " << named << " with their differences named, "
              << refused << " malformed tables refused\n";
    EXPECT_GE(same, 4);
}

} // namespace

namespace {

// Tables that merges filled to the room of their blocks build back from their
// own UTF-8 texts, byte for byte, though lexvan's placement of a new table
// overflows on most of their texts (qltab then places the records as the
// merge did, and says so).
TEST_F(RoundTrip, TablesThatMergesFilledBuildBackFromTheirTexts) {
    int tables = 0, overflowing = 0;
    for (int type = 0; type <= 1; ++type) {
        for (unsigned blocks = 1; blocks <= 7; ++blocks) {
            for (uint32_t grow : {400u, 1200u, 1700u}) {
                const std::string table = qttest::MergeFilledTable(type, blocks, grow);
                if (table.empty()) continue; // the merge itself overflowed
                SCOPED_TRACE("type " + std::to_string(type) + ", blocks " + std::to_string(blocks) + ", grow " +
                             std::to_string(grow));
                ++tables;
                Put("t.tab", table);
                std::filesystem::remove(File("back.tab"));
                const auto exported = Qltab({"export", "t.tab", "-o", "t.txt", "--force"});
                ASSERT_EQ(exported.status, 0) << exported.err;
                const auto build = Qltab({"build", "t.txt", "-o", "back.tab"});
                EXPECT_EQ(build.status, 0) << build.err;
                EXPECT_TRUE(Get("back.tab") == table) << "the table did not come back";
                if (build.err.find("lexvan's build of this text overflows") != std::string::npos) ++overflowing;
                // lexvan reads what qltab wrote.
                EXPECT_EQ(Lexvan({"back.tab", "l.txt"}).status, 0);
            }
        }
    }
    std::cout << "merge-filled tables: " << tables << " built back byte for byte, " << overflowing
              << " of them past lexvan's placement\n";
    EXPECT_GT(overflowing, 0);
}

} // namespace
