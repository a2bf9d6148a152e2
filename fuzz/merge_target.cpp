// SPDX-License-Identifier: Apache-2.0
// Texts merged into a fixed table: the input is the text file, merged in
// turn into three existing tables (the association characters and phrases
// of samples/, and an association-characters table whose first block stands
// just below the spill limit, so that a few merged lines spill it). A text
// of the other type is refused by two of them.
//
// After every input: no temporary file is left; the target is the table as
// it was, or a complete table of its type that the export reads again.
#include <string>

#include "fuzz/support.h"

namespace qlfuzz {

namespace {

const std::string CHARACTERS(
    "\x51\x4C\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x24\xA4\x0C\x00\xA4\xE5\xB0\xEA\xA4\xDF\xB5\xD8"
    "\xB6\xA1\xA5\xA1\x24\x6A\x0C\x00\xBE\xC7\xAE\x61\xA4\x70\xA4\x48\xB3\xB0\xAE\xFC\x39\x71\x0C\x00\xB8\xA3\xB8\xDC"
    "\xB5\xF8\xA4\x6C\xBC\x76\xBF\x4F\x24\xD1\x0C\x00\xAE\xF0\xA4\x55\xAA\xC5\xB5\x4D\xA6\x61\xA4\x7E\x3E\xC7\x0C\x00"
    "\xA5\xCD\xAE\xD5\xB2\xDF\xAA\xCC\xB0\xDD\xB4\xC1\x24\x48\x0C\x00\xA5\xC1\xAD\xCC\xA4\x66\xA5\xCD\xC3\xFE\xAA\xAB"
    "\x00\x00",
    114);

const std::string PHRASES(
    "\x51\x4C\x10\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x24\xA4\x10\x00\x35\xD8\xA5\xC1\xB0\xEA\x24\xE5"
    "\xA6\x72\x25\xA1\x2C\xEE\xB8\x60\x39\x71\x0E\x00\x38\xA3\x38\xDC\x35\xF8\xBE\xF7\x24\x6C\xB6\x6C\xA5\xF3\x24\xD1"
    "\x0A\x00\x2E\xF0\xB9\x77\xB3\xF8\x24\x55\x35\x4D\x3E\xC7\x0A\x00\x25\xCD\x2E\xD5\x32\xDF\xA4\xA4\xA4\xE5\x00\x00",
    84);

// Block 0: the sample's six records, fillers of 244 bytes, then one record
// that brings the block to about 60,800 bytes (below the spill limit of
// 61,183); block 1: two more records.
std::string NearSpillTable() {
    std::string t = CHARACTERS.substr(0, CHARACTERS.size() - 2);
    int next = 200; // keys and data from here on, away from the sample's characters
    std::string filler;
    for (int i = 0; i < 120; ++i) filler += Big5Char(i);
    while (t.size() - 16 < 59392 - 1700) AddRecord(t, Big5Char(next++), filler);
    std::string big;
    for (int i = 0; i < 800; ++i) big += Big5Char(1000 + i);
    AddRecord(t, Big5Char(next++), big);
    AddRecord(t, Big5Char(next++), filler);
    AddRecord(t, Big5Char(next++), filler.substr(0, 20));
    t += std::string(2, '\0');
    return t;
}

const std::string& NearSpill() {
    static const std::string table = NearSpillTable();
    return table;
}

} // namespace

int FuzzMerge(const uint8_t* data, std::size_t size) {
    if (IsTable(data, size)) return 0; // a table source is exported: the export target's input
    const std::string source = ScratchFile("in.txt");
    const std::string target = ScratchFile("table.tab");
    WriteBytes(source, std::string_view(reinterpret_cast<const char*>(data), size));

    const struct {
        const std::string& table;
        int type;
    } tables[] = {{CHARACTERS, 0}, {PHRASES, 1}, {NearSpill(), 0}};
    for (const auto& fixed : tables) {
        WriteBytes(target, fixed.table);
        const int status = RunLexvan(source, target);
        CheckOnlyEntries({"in.txt", "table.tab"});
        Check(status == 0 || status == 1, "exit status " + std::to_string(status));
        Check(Exists(target), "the merge lost its table");
        const std::string written = ReadBytes(target);
        if (written != fixed.table) CheckWrittenTable(target, written, fixed.type);
    }
    Remove(target);
    return 0;
}

} // namespace qlfuzz
