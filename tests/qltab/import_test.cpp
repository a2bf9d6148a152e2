// SPDX-License-Identifier: Apache-2.0
// Phrase lists into tables (qltab/import.h) and tables out as phrase lists.
//
// Plan: the order of keys and entries (weights, ties, repeats, type 0
// pairs); what is left out and counted (one character, characters of no
// code set, a key's cap, long entries); a list larger than the room, refused
// without fit and fitted with it, where no entry left out would still fit;
// the phrases export imported back to the same bytes; the real lists of
// rime-essay and ibus-table, where installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "codesets/unicode.h"
#include "qltab/import.h"
#include "qltab/phrase_list.h"
#include "table/table.h"
#include "tests/support/run.h"
#include "tests/support/temp_resident.h"

namespace {

using qltab::ImportOptions;
using qltab::ImportResult;
using qltab::ImportStatus;
using table::TableType;
namespace cs = ::codesets;

// The list is named "t", which is why the expected messages begin with "t:" and a line number, and
// why the summaries say "lists: 1".
ImportResult Import(const std::string& list, ImportOptions options) {
    std::vector<qltab::PhraseList> lists{qltab::ReadPhraseList("t", list)};
    return qltab::ImportPhrases(lists, options);
}

table::Table Loaded(const std::vector<uint8_t>& bytes) {
    auto t = table::Table::Load(bytes);
    EXPECT_TRUE(t.ok()) << table::ErrorName(t.error().code);
    return std::move(t).value();
}

std::string Exported(const std::vector<uint8_t>& bytes) {
    const qltab::PhrasesText text = qltab::ExportPhrases(Loaded(bytes));
    EXPECT_TRUE(text.ok());
    return text.text;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

ImportOptions Options(TableType type, uint8_t code_set) {
    ImportOptions o;
    o.type = type;
    o.code_set = code_set;
    return o;
}

// BadListsMakeNoTable uses the same struct differently: there summary holds the expected errors,
// and status and exported are not read.
struct Case {
    const char* name;
    std::string list;
    ImportOptions options;
    ImportStatus status;
    std::string exported; // the table as ExportPhrases writes it
    std::string summary;
};

TEST(Import, OrderAndWhatIsLeftOut) {
    const ImportOptions big5 = Options(TableType::Phrases, 0);
    const ImportOptions gb = Options(TableType::Phrases, 13);
    const ImportOptions chars = Options(TableType::Characters, 0);
    ImportOptions capped = big5;
    capped.per_key = 2;
    // The phrase has 128 characters: 電 as the key and an entry of 127. ExpectNothingLeftOutFits
    // puts the limit at 127 characters for the whole phrase, so this one is just past it.
    const std::string long_phrase = "電" + [] {
        std::string s;
        for (int i = 0; i < 127; ++i) s += "腦";
        return s;
    }();
    // Exported weights are ranks, counting down to 1 within a key, not the weights read. The room
    // is 4 bytes a key and 2 for each character of an entry: in the first case 話, 視台 and 腦 take 8,
    // so 12 with their key, and 天氣 takes 6, which makes 18. Equally frequent missing characters
    // are named in code point order. The strings with a zero character give their length (28 and
    // 20 bytes), because a constructor from a plain literal would stop at the first zero.
    const Case cases[] = {
        {"weights, highest first; keys by first appearance; one character skipped",
         "電腦 3\n天 9\n電話 5\n天氣 1\n電視台 4\n", big5, ImportStatus::Done, "電話\t3\n電視台\t2\n電腦\t1\n天氣\t1\n",
         "phrases read: 5 (lists: 1)\nphrases of one character, skipped (nothing follows the key): 1\n"
         "keys kept: 2, left out: 0; entries kept: 4, left out: 0\nroom used: 18 of 184317 bytes (0.01%)\n"},
        {"ties in list order", "電腦\n電話\n電視\n", big5, ImportStatus::Done, "電腦\t3\n電話\t2\n電視\t1\n",
         "phrases read: 3 (lists: 1)\nkeys kept: 1, left out: 0; entries kept: 3, left out: 0\n"
         "room used: 10 of 184317 bytes (0.01%)\n"},
        {"a phrase listed twice adds its weights", "電腦 1\n電話 2\n電腦 2\n", big5, ImportStatus::Done,
         "電腦\t2\n電話\t1\n",
         "phrases read: 3 (lists: 1)\nkeys kept: 1, left out: 0; entries kept: 2, left out: 0\n"
         "room used: 8 of 184317 bytes (0.00%)\n"},
        {"type 0: pairs, their weights added", "電話 2\n電腦 1\n電腦機 2\n天氣\n", chars, ImportStatus::Done,
         "電腦\t2\n電話\t1\n天氣\t1\n",
         "phrases read: 4 (lists: 1)\nkeys kept: 2, left out: 0; entries kept: 3, left out: 0\n"
         "room used: 14 of 184317 bytes (0.01%)\n"},
        {"type 0: a character of no code set after the pair does not count", "電腦𠮷\n", chars, ImportStatus::Done,
         "電腦\t1\n",
         "phrases read: 1 (lists: 1)\nkeys kept: 1, left out: 0; entries kept: 1, left out: 0\n"
         "room used: 6 of 184317 bytes (0.00%)\n"},
        {"characters of no code set: counted, most frequent first", "电脑 5\n電腦 1\n电话 2\nA股\n", big5,
         ImportStatus::LeftOut, "電腦\t1\n",
         "phrases read: 4 (lists: 1)\n"
         "phrases left out for characters not in Big5: 3; the most frequent: 电 (U+7535) 2, A (U+0041) 1, 脑 (U+8111) "
         "1, 话 (U+8BDD) 1\n"
         "keys kept: 1, left out: 0; entries kept: 1, left out: 0\nroom used: 6 of 184317 bytes (0.00%)\n"},
        {"GB 2312", "电脑 5\n電腦 1\n", gb, ImportStatus::LeftOut, "电脑\t1\n",
         "phrases read: 2 (lists: 1)\nphrases left out for characters not in GB 2312: 1; the most frequent: 腦 "
         "(U+8166) 1, 電 (U+96FB) "
         "1\n"
         "keys kept: 1, left out: 0; entries kept: 1, left out: 0\nroom used: 6 of 184317 bytes (0.00%)\n"},
        {"a key's cap", "電腦 1\n電話 3\n電視 2\n天氣\n", capped, ImportStatus::LeftOut, "電話\t2\n電視\t1\n天氣\t1\n",
         "phrases read: 4 (lists: 1)\nkeys kept: 2, left out: 0; entries kept: 3, left out: 1\n"
         "entries left out beyond 2 a key: 1\nroom used: 14 of 184317 bytes (0.01%)\n"},
        // U+0000 is a character no code set holds: its phrase is left out, not joined around it.
        {"a zero character", std::string("\0電腦\n電\0\n電\0腦\n電話\n", 28), big5, ImportStatus::LeftOut, "電話\t1\n",
         "phrases read: 4 (lists: 1)\nphrases left out for characters not in Big5: 3; the most frequent:  (U+0000) "
         "3\nkeys kept: 1, left out: 0; entries kept: 1, left out: 0\nroom used: 6 of 184317 bytes (0.00%)\n"},
        {"type 0: a zero character", std::string("\0電腦\n電\0\n電話\n", 20), chars, ImportStatus::LeftOut, "電話\t1\n",
         "phrases read: 3 (lists: 1)\nphrases left out for characters not in Big5: 2; the most frequent:  (U+0000) "
         "2\nkeys kept: 1, left out: 0; entries kept: 1, left out: 0\nroom used: 6 of 184317 bytes (0.00%)\n"},
        {"an entry longer than a line holds", long_phrase + "\n電腦\n", big5, ImportStatus::LeftOut, "電腦\t1\n",
         "phrases read: 2 (lists: 1)\nphrases left out, longer than a line of the table holds: 1\n"
         "keys kept: 1, left out: 0; entries kept: 1, left out: 0\nroom used: 6 of 184317 bytes (0.00%)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportResult r = Import(c.list, c.options);
        // An ASSERT leaves the whole test, so a case with errors ends the loop before its table,
        // which may be empty, is loaded below.
        ASSERT_EQ(Joined(r.errors), "");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(Exported(r.table), c.exported);
        EXPECT_EQ(Joined(r.summary), c.summary);
        EXPECT_EQ(Loaded(r.table).type(), c.options.type);
        EXPECT_EQ(Loaded(r.table).code_set(), c.options.code_set);
    }
}

TEST(Import, ReportNamesEveryPhraseLeftOut) {
    ImportOptions o = Options(TableType::Phrases, 0);
    o.report = true;
    o.per_key = 1;
    const ImportResult r = Import("电脑 5\n電腦 1\n電話 2\n電\n", o);
    EXPECT_EQ(Joined(r.report), "t:1: 电脑: 电 (U+7535) is not in Big5\nt:4: 電: one character: nothing follows the "
                                "key\nt:2: 電腦: beyond the 1 entries a key keeps\n");
}

TEST(Import, BadListsMakeNoTable) {
    // The position in "t:2:4" counts characters, not bytes: 電話 and the space are three characters,
    // so the weight starts at the fourth, though it is the eighth byte.
    const Case cases[] = {
        {"a weight that is no number",
         "電腦 1\n電話 x\n",
         {},
         ImportStatus::Failed,
         "",
         "t:2:4: weight 'x' is no number of at least 0\n"},
        {"an empty list", "", {}, ImportStatus::Failed, "", "t: no phrases\n"},
        {"nothing the table can hold",
         "電\n电脑\n",
         {},
         ImportStatus::Failed,
         "",
         "no phrase of the lists gives an entry the table can hold\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportResult r = Import(c.list, c.options);
        EXPECT_EQ(r.status, ImportStatus::Failed);
        EXPECT_TRUE(r.table.empty());
        EXPECT_EQ(Joined(r.errors), c.summary);
    }
    // From here on the list is a good one and the options are at fault, so each expected message
    // comes from a check of the options.
    ImportOptions array;
    array.type = TableType::Array;
    EXPECT_EQ(Joined(Import("電腦\n", array).errors), "phrase lists make tables of type 0 or 1 only\n");
    EXPECT_EQ(Joined(Import("電腦\n", Options(TableType::Phrases, 14)).errors),
              "code set 14: a table of phrases takes code set 0, 11 or 13\n");
    ImportOptions none;
    none.per_key = 0;
    EXPECT_EQ(Joined(Import("電腦\n", none).errors), "a key keeps at least one entry (a cap of 0 keeps nothing)\n");
}

// Characters that Big5 and GB 2312 both hold, from U+4E00 on.
std::vector<char32_t> CommonCharacters(std::size_t n) {
    std::vector<char32_t> out;
    // The search ends after U+9FA5 even if fewer than n characters were found. Callers index up to
    // n - 1 without looking at the size, so n must stay within what the two sets share.
    for (char32_t c = 0x4E00; out.size() < n && c < 0x9FA6; ++c) {
        if (cs::FromUnicode(cs::CODE_SET_BIG5, c) != 0 && cs::FromUnicode(cs::CODE_SET_GB, c) != 0) out.push_back(c);
    }
    return out;
}

// Writes the three-byte form whatever c is, so c must lie between U+0800 and U+FFFF. U+4E00, for
// example, gives E4 B8 80.
std::string Utf8(char32_t c) {
    std::string s;
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
}

// A list too large for three blocks: `keys` keys of `per_key` phrases of
// two to four characters, weighted at random (repeatably).
std::string LargeList(std::size_t keys, std::size_t per_key) {
    // The first `keys` characters serve as keys and the 400 after them as the characters that
    // follow, so no key appears inside an entry.
    const std::vector<char32_t> chars = CommonCharacters(keys + 400);
    // The standard fixes the sequence of mt19937 for a given seed, and taking remainders avoids
    // the library's distributions, whose results may differ between implementations. Another seed,
    // or another order of the calls, gives another list.
    std::mt19937 random(25);
    std::string list;
    for (std::size_t n = 0; n < per_key; ++n) {
        for (std::size_t k = 0; k < keys; ++k) {
            std::string phrase = Utf8(chars[k]);
            // One to three characters follow the key, two on average, or 4 bytes an entry. With
            // 120 keys of 500 phrases that is about 240000 bytes before repeats are merged, well
            // above the 184317 of three blocks.
            const std::size_t length = 1 + random() % 3;
            for (std::size_t i = 0; i < length; ++i) phrase += Utf8(chars[keys + random() % 400]);
            list += phrase + "\t" + std::to_string(random() % 100000) + "\n";
        }
    }
    return list;
}

// The table's file with one entry more added to the key, through a merge of
// a copy: whether it still holds it.
bool MergeHolds(const std::vector<uint8_t>& bytes, uint16_t key, const std::vector<uint16_t>& entry) {
    // Loading from the bytes gives the merge a table of its own, so the caller's result stays as
    // it was for the next key. The key and the entry are codes of CODE_SET_INTERNAL, even when the
    // table's own code set is another.
    table::Table copy = Loaded(bytes);
    table::Session session = copy.Merge(copy.type(), copy.code_set());
    const std::vector<std::vector<uint16_t>> line{entry};
    const table::AddResult r = session.AddEntries(key, line);
    // Both steps have to succeed for the entry to count as held: a refusal may come from
    // AddEntries or from Finish.
    return r.ok() && session.Finish().ok();
}

std::string Utf8Of(std::u32string_view text) {
    std::string s;
    for (const char32_t c : text) s += Utf8(c);
    return s;
}

// For each key with entries left out for want of room, its shortest: a merge
// into a copy of the table does not hold it, nor (for the first `imports`
// keys) a new import of the table's phrases and it.
void ExpectNothingLeftOutFits(const ImportResult& r, const std::vector<qltab::PhraseList>& lists, ImportOptions options,
                              std::size_t imports) {
    // The export shows which phrases the table kept; a phrase of the lists that is missing from it
    // was left out. The same text is the base of the new imports below.
    const std::string kept = Exported(r.table);
    std::unordered_map<std::string, bool> in_table;
    for (std::size_t at = 0; at < kept.size();) {
        const std::size_t tab = kept.find('\t', at);
        in_table[kept.substr(at, tab - at)] = true;
        // This relies on each exported line ending in a line feed. Without one, find gives npos,
        // and npos + 1 is 0, which would start the loop over.
        at = kept.find('\n', tab) + 1;
    }
    // A table of type 0 holds pairs, so only the first two characters of a phrase are compared
    // there; 0 stands for the whole phrase.
    const std::size_t used = options.type == TableType::Characters ? 2 : 0;
    // The shortest entry of a key needs the least room, so if it does not fit, no longer one of
    // that key does. This spares a merge for each of the thousands of entries left out.
    std::unordered_map<uint16_t, std::u32string> shortest;
    // An unordered_map has no dependable order, and only the first `imports` keys get the costly
    // second check. The vector keeps the choice of those keys the same from run to run.
    std::vector<uint16_t> keys; // in the order first met
    const cs::PairConversion to_set(cs::CODE_SET_INTERNAL, options.code_set);
    for (const qltab::PhraseList& list : lists) {
        for (const qltab::Phrase& p : list.phrases) {
            const std::u32string_view whole = list.text(p);
            // These are left out for their length, not for want of room: a single character has no
            // entry, and more than 127 do not go on a line.
            if (whole.size() < 2 || whole.size() > 127) continue;
            const std::u32string_view text = whole.substr(0, used == 0 ? whole.size() : used);
            bool in_set = true;
            for (const char32_t c : text) {
                // A character is checked in two steps, from Unicode to the internal set and from
                // there to the table's set, with 0 meaning "not held" in both. Characters above
                // U+FFFF are stopped first, as the code is 16 bits wide.
                const uint16_t code = c < 0x10000 ? cs::FromUnicode(cs::CODE_SET_INTERNAL, c) : 0;
                in_set = in_set && code != 0 && to_set.Convert(code) != 0;
            }
            // What remains after this line was left out for want of room only, provided the caller
            // set no cap per key; entries beyond a cap would be taken for such entries too.
            if (!in_set || in_table.count(Utf8Of(text)) != 0) continue;
            const uint16_t key = cs::FromUnicode(cs::CODE_SET_INTERNAL, text[0]);
            auto [it, fresh] = shortest.try_emplace(key, text);
            if (fresh) keys.push_back(key);
            if (text.size() < it->second.size()) it->second = text;
        }
    }
    // With no key collected the loop below would check nothing and pass. The ASSERT returns from
    // this function only, and the calling test goes on.
    ASSERT_FALSE(keys.empty());
    // The options are a copy, so the caller keeps its setting. With fit on, the import below would
    // drop an entry and succeed instead of failing.
    options.fit = false;
    std::size_t tried = 0;
    for (const uint16_t key : keys) {
        const std::u32string& text = shortest[key];
        std::vector<uint16_t> entry;
        for (std::size_t i = 1; i < text.size(); ++i) entry.push_back(cs::FromUnicode(cs::CODE_SET_INTERNAL, text[i]));
        EXPECT_FALSE(MergeHolds(r.table, key, entry)) << Utf8Of(text);
        if (tried++ < imports) {
            // The merge starts from the table as it is laid out, while this import places the
            // records anew, so it also catches an entry that another layout would have held. The
            // weight of 0 is the lowest a list may give.
            const ImportResult more = Import(kept + Utf8Of(text) + "\t0\n", options);
            EXPECT_EQ(more.status, ImportStatus::Failed) << Utf8Of(text);
        }
    }
}

TEST(Import, WithoutFitALargeListIsRefusedWithTheBytesItNeeds) {
    const std::string list = LargeList(120, 500);
    const ImportResult r = Import(list, Options(TableType::Phrases, 0));
    EXPECT_EQ(r.status, ImportStatus::Failed);
    EXPECT_TRUE(r.table.empty());
    ASSERT_EQ(r.errors.size(), 1u);
    // The number is taken from the counts instead of being written out, so this line checks that
    // message and counts agree; the next check ties the number to the room.
    EXPECT_EQ(r.errors[0], "the lists need " + std::to_string(r.counts.needed) +
                               " bytes of records; three blocks hold 184317: --fit keeps the entries that fit");
    EXPECT_GT(r.counts.needed, 184317u);

    // Four records of 46000 bytes: fewer bytes than the room, but a record
    // stays in one block, and a block holds one of them.
    const std::vector<char32_t> chars = CommonCharacters(204);
    // Each key gets 11499 entries of two characters. At 4 bytes an entry and 4 for the key, a
    // record takes 46000 bytes and the four take 184000, which is 317 less than the room. A third
    // of the room is 61439 bytes, so two records never share a block and the fourth has no place.
    std::string four;
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t n = 0; n < 11499; ++n) {
            // The remainder and the quotient of n by 200 give a different pair for each n, with
            // the quotient reaching 57. Repeated pairs would be merged and the record would come
            // out shorter than 46000 bytes.
            four += Utf8(chars[k]) + Utf8(chars[4 + n % 200]) + Utf8(chars[4 + n / 200]) + "\n";
        }
    }
    const ImportResult split = Import(four, Options(TableType::Phrases, 0));
    EXPECT_EQ(Joined(split.errors),
              "the lists need 184000 bytes of records, and the 184317 bytes of three blocks do not "
              "hold them (a record stays in one block): --fit keeps the entries that fit\n");
}

TEST(Import, FitKeepsTheBestEntriesAndLeavesNothingThatWouldFit) {
    const std::string list = LargeList(120, 500);
    for (const TableType type : {TableType::Phrases, TableType::Characters}) {
        SCOPED_TRACE(static_cast<int>(type));
        ImportOptions o = Options(type, 13);
        o.fit = true;
        const ImportResult r = Import(list, o);
        ASSERT_EQ(Joined(r.errors), "");
        // For type 0 a key has at most 400 different pairs, so a record takes at most 804 bytes
        // and 120 of them 96480. That fits, and nothing is left out.
        EXPECT_EQ(r.status, type == TableType::Phrases ? ImportStatus::LeftOut : ImportStatus::Done);
        const table::Table t = Loaded(r.table);
        std::size_t used = 0;
        for (const table::Record rec : t.records()) used += rec.size();
        // In a fitted run counts.needed covers the records the table kept, while in a refused run
        // it covers what the whole list would take.
        EXPECT_EQ(used, r.counts.needed);
        if (type == TableType::Characters) continue; // 120 keys of at most 400 characters fit
        EXPECT_GT(r.counts.no_room, 0u);
        EXPECT_GT(used, 184317u - 64u); // the blocks are full to within a few entries
        // The merge check covers each key with entries left out, but only the first 24 keys get
        // the second check, because each of those imports reads the whole export again.
        ExpectNothingLeftOutFits(r, {qltab::ReadPhraseList("t", list)}, o, 24);
        // The phrases export imports back to the same bytes.
        EXPECT_EQ(Import(Exported(r.table), Options(type, 13)).table, r.table);
    }
}

TEST(Import, FitWithACapPerKey) {
    ImportOptions o = Options(TableType::Phrases, 0);
    o.fit = true;
    o.per_key = 50;
    const ImportResult r = Import(LargeList(120, 500), o);
    ASSERT_EQ(Joined(r.errors), "");
    // The cap leaves at most 50 entries of 6 bytes a key, or 36480 bytes for 120 keys, so room
    // plays no part here and no_room must be 0. Each key also needs at least 50 different entries
    // after repeats are merged.
    EXPECT_EQ(r.counts.entries_kept, 120u * 50u);
    EXPECT_EQ(r.counts.no_room, 0u);
    const table::Table t = Loaded(r.table);
    for (const table::Record rec : t.records()) {
        std::size_t n = 0;
        for ([[maybe_unused]] const table::Entry e : rec.entries()) ++n;
        EXPECT_EQ(n, 50u);
    }
}

// lexvan exports a fitted table whole: its text builds back to the same bytes.
TEST(Import, LexvanExportsAFittedTableWithNoRecordLeftOut) {
    const std::string list = LargeList(120, 500);
    for (const uint8_t code_set : {uint8_t{0}, uint8_t{13}}) {
        SCOPED_TRACE(static_cast<int>(code_set));
        ImportOptions o = Options(TableType::Phrases, code_set);
        o.fit = true;
        const ImportResult r = Import(list, o);
        ASSERT_EQ(r.status, ImportStatus::LeftOut);
        qltest::TempDir dir;
        qltest::TempResident resident;
        qltest::WriteFile(dir.file("t.tab"), std::string(r.table.begin(), r.table.end()));
        qltest::RunOptions run;
        run.env = resident.env();
        run.cwd = dir.path();
        const qltest::RunResult lexvan = qltest::Run(QL_LEXVAN_BIN, {"t.tab", "t.txt"}, run);
        ASSERT_EQ(lexvan.status, 0) << lexvan.out << lexvan.err;
        // The build gets a new environment in place of the one made for lexvan; its QL_RESIDENT
        // names a path that this test never creates.
        run.env = {{"QL_RESIDENT", dir.file(".no-resident")}};
        // The text lexvan writes is in the table's own encoding, so build has to be told which one
        // it is.
        const qltest::RunResult build = qltest::Run(
            QL_QLTAB_BIN, {"build", code_set == 0 ? "--encoding=big5" : "--encoding=gb2312", "t.txt", "-o", "back.tab"},
            run);
        ASSERT_EQ(build.status, 0) << build.err;
        // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary tables.
        EXPECT_TRUE(qltest::ReadFile(dir.file("back.tab")) == std::string(r.table.begin(), r.table.end()));
    }
}

TEST(Import, PhrasesExportImportsBackToTheSameBytes) {
    // The first list is in traditional characters and the second in simplified ones, and each is
    // tried with both code sets. Some phrases drop out on the way, but one must survive: with GB
    // 2312 the first list keeps 天空.
    const std::string lists[] = {"電腦 3\n天氣 9\n電話 5\n電視台 4\n天空\n", "电脑\n电话 2\n天气\n"};
    for (const TableType type : {TableType::Phrases, TableType::Characters}) {
        for (const uint8_t code_set : {uint8_t{0}, uint8_t{13}}) {
            for (const std::string& list : lists) {
                const ImportResult first = Import(list, Options(type, code_set));
                ASSERT_FALSE(first.table.empty());
                const std::string text = Exported(first.table);
                const ImportResult again = Import(text, Options(type, code_set));
                // The bytes can only match if the exported ranks bring back the order of keys and
                // entries that the first import worked out from the original weights.
                EXPECT_EQ(again.table, first.table) << text;
                EXPECT_EQ(Exported(again.table), text);
            }
        }
    }
}

TEST(Import, ExportNamesWhatItCannotWrite) {
    table::Header h;
    h.type = TableType::Array;
    auto t = table::Table::New(h);
    ASSERT_TRUE(t.ok());
    // ExportPhrases is called directly because Exported expects ok(), while here the point is the
    // message in dropped.
    const qltab::PhrasesText text = qltab::ExportPhrases(t.value());
    EXPECT_EQ(Joined(text.dropped), "an array table holds no phrases\n");
}

// Debian's rime-essay and ibus-table lists, fitted to Big5 and GB 2312.
TEST(Import, RealLists) {
    struct Real {
        const char* path;
        const char* package;
        uint8_t code_set;
    };
    const Real reals[] = {
        {"/usr/share/rime-data/essay.txt", "rime-essay", 0},
        {"/usr/share/ibus-table/data/phrase.txt.bz2", "ibus-table", 13},
    };
    std::string missing;
    for (const Real& real : reals) {
        SCOPED_TRACE(real.path);
        // The file is opened only to learn whether it can be read. A list that cannot be opened is
        // noted and passed over, so the other one is still checked.
        if (std::FILE* f = std::fopen(real.path, "rb")) {
            std::fclose(f);
        } else {
            missing += std::string(missing.empty() ? "" : ", ") + real.path + " (" + real.package + ")";
            continue;
        }
        ImportOptions o = Options(TableType::Phrases, real.code_set);
        o.fit = true;
        const std::vector<qltab::PhraseList> lists{qltab::ReadPhraseListFile(real.path)};
        const ImportResult r = qltab::ImportPhrases(lists, o);
        ASSERT_EQ(Joined(r.errors), "");
        EXPECT_EQ(r.status, ImportStatus::LeftOut);
        const table::Table t = Loaded(r.table);
        std::size_t used = 0;
        for (const table::Record rec : t.records()) used += rec.size();
        EXPECT_GT(used, 184317u - 64u);
        RecordProperty(std::string(real.package) + "_fill", std::to_string(used) + " of 184317");
        // Only two keys get the second import here, since each one reads the export of a full
        // table again.
        ExpectNothingLeftOutFits(r, lists, o, 2);
        std::printf("%s:\n%s", real.path, Joined(r.summary).c_str());
        const std::string text = Exported(r.table);
        EXPECT_EQ(Import(text, Options(TableType::Phrases, real.code_set)).table, r.table);
    }
    // The skip comes after the loop so that the lists found are checked first. gtest still reports
    // a failure from those checks as a failure, but one missing list marks an otherwise passing
    // test as skipped.
    if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
}

} // namespace
