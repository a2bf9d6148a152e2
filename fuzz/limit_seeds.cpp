// SPDX-License-Identifier: Apache-2.0
// Inputs at the store's limits, generated (each is up to about 180 KB, too
// large to keep in the repository). The replay driver runs them beside the
// corpus; `fuzz_replay --write-limit-seeds DIR` writes them for a campaign.
//
// Tables (export): three blocks filled by the fill rule; a table that fits
// only with its blocks filled up to the spill limit; one record more than
// that; the largest record a block holds and one byte pair more; more than
// 3000 records. Texts (import, merge): lines of 256 bytes with new keys up
// to the third block's fill limit, and one line more; more than 3000 keys,
// with later lines for the keys past the 2999th; one key whose record grows
// line by line past what a block holds while new keys fill the blocks.
// Tables and lines (table): full tables that take lines, a new table past
// its lines' own placement and past every placement, one key past a block.
#include "fuzz/support.h"

namespace qlfuzz {

namespace {

std::string Header(int type) {
    std::string h("QL\x10\x00", 4);
    h += static_cast<char>(type);
    h += '\0'; // code set 0
    h += std::string(10, '\0');
    return h;
}

std::string Characters(int first, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += Big5Char(first + i);
    return s;
}

// Records of 248 bytes (244 data bytes) with distinct keys.
std::string TableOf248(int records) {
    std::string t = Header(0);
    const std::string data = Characters(4000, 122);
    for (int i = 0; i < records; ++i) AddRecord(t, Big5Char(i), data);
    return t + std::string(2, '\0');
}

std::string OneRecordTable(std::size_t data_bytes) {
    std::string t = Header(0);
    std::string data;
    for (std::size_t i = 0; data.size() < data_bytes; ++i) data += Big5Char(static_cast<int>(i % 6000));
    data.resize(data_bytes); // an odd size ends inside a character
    AddRecord(t, Big5Char(0), data);
    return t + std::string(2, '\0');
}

std::string ManyRecordsTable(int records) {
    std::string t = Header(0);
    for (int i = 0; i < records; ++i) AddRecord(t, Big5Char(i), Big5Char(i + 1));
    return t + std::string(2, '\0');
}

// New keys, each on a line of 256 bytes before its line feed (key, one
// space, 126 characters, CR): records of 256 bytes, 232 to a block.
std::string FullLinesText(int lines) {
    std::string text = "/IC0 /TF0\r\n";
    const std::string data = Characters(5000, 126);
    for (int i = 0; i < lines; ++i) text += Big5Char(i) + " " + data + "\r\n";
    return text;
}

std::string ManyKeysText(int keys) {
    std::string text = "/IC0 /TF0\r\n";
    for (int i = 0; i < keys; ++i) text += Big5Char(i) + " " + Big5Char(i + 1) + "\r\n";
    for (int i = 2990; i < keys; i += 7) text += Big5Char(i) + " " + Big5Char(i + 2) + Big5Char(i + 1) + "\r\n";
    return text;
}

// Phrases of eight characters, all distinct: phrase p. (Long phrases keep
// the merge's phrase-by-phrase search short, so that the input runs fast.)
std::string PhraseOf(int p) {
    return Big5Char(p % 90) + Big5Char(90 + (p / 90) % 90) + Big5Char(180 + p / 8100) + Characters(300, 5);
}

// Key 0 gets 224 new data bytes a line (14 phrases), and a new key after each.
std::string GrowingRecordText(int rounds) {
    std::string text = "/IC0 /TF1\r\n";
    int p = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const int key : {0, r + 1}) {
            std::string line = Big5Char(key);
            for (int i = 0; i < 14; ++i) line += " " + PhraseOf(p++);
            text += line + "\r\n";
        }
    }
    return text;
}

// Found by the merge target: a table written whole that the converter could
// not load again. Each block ends up above the spill limit or with records
// beyond the fill limit: blocks 0 and 1 start with a record that grows by
// merges after the block is full (the records behind it move past the fill
// limit, the block stays at 61,156 bytes), block 2 ends with a record that
// begins below the fill limit and grows to 61,408 bytes (a spill cannot move
// it). Neither the fill rule nor blocks filled up to the spill limit hold the
// 183,720 bytes in three blocks; blocks filled up to their room do.
std::string BlocksBeyondSpillLimitText() {
    std::string text = "/IC0 /TF0\r\n";
    const std::string filler = Characters(2000, 126);
    auto line = [&](int key, const std::string& data) { text += Big5Char(key) + " " + data + "\r\n"; };
    int key = 0;
    for (int b = 0; b < 3; ++b) {
        const int first = key++;
        line(first, Characters(3000, 126));
        for (int i = 0; i < (b < 2 ? 231 : 230); ++i) line(key++, filler);
        const int grown = b < 2 ? first : key++;
        if (b == 2) line(grown, Characters(3000, 126));
        for (int m = 0; m < (b < 2 ? 7 : 8); ++m) line(grown, Characters(3126 + 126 * m, 126));
    }
    return text;
}

} // namespace

// Input of the repeats target: one key (or a few) taking `lines` lines of
// entries drawn from a small alphabet (a fixed pseudo-random sequence).
std::string RepeatsInput(uint8_t mode, int lines, uint8_t table_records) {
    std::string in;
    in.push_back(static_cast<char>(mode));
    in.push_back(static_cast<char>(table_records));
    uint32_t x = 12345;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return static_cast<char>(x >> 16 & 0xFF);
    };
    for (int r = 0; r < table_records * 60; ++r) in.push_back(next());
    for (int l = 0; l < lines; ++l) {
        in.push_back(next());
        in.push_back(static_cast<char>(7));
        for (int k = 0; k < 24; ++k) in.push_back(next());
    }
    return in;
}

// Inputs of the table target: a table file (or a header the library
// refuses, for a new table) and lines after it: key, length, data. Byte 6
// of the header chooses the session (4: data made well formed; 5: and a new
// table's placement).
namespace {

std::string TableLine(const std::string& key, const std::string& data) {
    return key + static_cast<char>(data.size()) + data;
}

// A table file whose header chooses the session.
std::string Chosen(std::string table, uint8_t choice) {
    table[6] = static_cast<char>(choice);
    return table;
}

// The i-th of 32768 characters of the internal code.
std::string Wide(int i) {
    return {static_cast<char>(0x80 + i / 256), static_cast<char>(i % 256)};
}

// A refused header (a record whose key byte has bit 7 set follows it) and
// `keys` keys of one line of 28 characters each, then lines for the first
// keys again: the lines' own placement overflows past 2970.
std::string NewTableLines(int keys) {
    std::string in = Chosen(Header(0), 5);
    for (int i = 0; i < keys; ++i) in += TableLine(Big5Char(i), Characters(i % 100, 28));
    for (int i = 0; i < 40; ++i) in += TableLine(Big5Char(i), Characters(200 + i, 3));
    return in;
}

// One key's lines of 126 new characters each, past what a block holds.
std::string OneKeyPastABlock(int lines) {
    std::string in = Chosen(Header(0), 4);
    for (int l = 0; l < lines; ++l) {
        std::string data;
        for (int c = 0; c < 126; ++c) data += Wide(126 * l + c);
        in += TableLine(Big5Char(900), data);
    }
    return in;
}

// A table's records grown (the first keys of each block) and new keys.
std::string TableAndLines(const std::string& table, int lines) {
    std::string in = Chosen(table, 4);
    for (int l = 0; l < lines; ++l) {
        const std::string key = Big5Char(l % 3 == 2 ? 5000 + l : (l % 3) * 245);
        in += TableLine(key, Characters(6000 + 60 * l, 60));
    }
    return in;
}

} // namespace

std::vector<Seed> LimitSeeds(const std::string& target) {
    if (target == "table") {
        return {
            {"fill_rule_three_blocks_and_lines", TableAndLines(TableOf248(720), 30)},
            {"spill_limit_three_blocks_and_lines", TableAndLines(TableOf248(738), 60)},
            {"new_table_past_its_lines_placement", NewTableLines(3000)},
            {"new_table_past_every_placement", NewTableLines(3100)},
            {"one_key_past_a_block", OneKeyPastABlock(250)},
        };
    }
    if (target == "repeats") {
        return {
            {"one_key_800_lines_characters", RepeatsInput(0xF0, 800, 0)},
            {"one_key_800_lines_phrases", RepeatsInput(0xF1, 800, 0)},
            {"few_keys_2000_lines_over_a_table", RepeatsInput(0xF5, 2000, 60)},
        };
    }
    if (target == "export" || target == "qltab_export") {
        return {
            {"fill_rule_three_blocks.tab", TableOf248(720)},   {"spill_limit_three_blocks.tab", TableOf248(738)},
            {"one_record_too_many.tab", TableOf248(739)},      {"largest_record.tab", OneRecordTable(61434)},
            {"record_too_large.tab", OneRecordTable(61436)},   {"record_odd_at_limit.tab", OneRecordTable(61435)},
            {"over_3000_records.tab", ManyRecordsTable(3100)},
        };
    }
    if (target == "import" || target == "merge" || target == "qltab_text") {
        return {
            {"third_block_full.txt", FullLinesText(696)},
            {"one_new_key_too_many.txt", FullLinesText(697)},
            {"over_3000_keys.txt", ManyKeysText(3100)},
            {"growing_record.txt", GrowingRecordText(300)},
            {"regress_blocks_beyond_spill_limit.txt", BlocksBeyondSpillLimitText()},
        };
    }
    return {};
}

} // namespace qlfuzz
