// SPDX-License-Identifier: Apache-2.0
// Phrase lists into an association table, and a table's records out as a
// phrase list.
//
// Import: a phrase gives its key (its first character) and an entry (type 1:
// the rest of the phrase; type 0: its second character). Weights of one
// key and entry add up, however often the lists give them. A key's entries
// go in order of weight, highest first, ties in list order; records in the
// order of each key's first appearance. A phrase with a character the code
// set lacks is left out, as is one whose entry is longer than a text line
// holds; a phrase of one character has no entry and is skipped.
//
// The table is built with the library's own sessions (table/table.h), as a
// text's build builds one, and is never partial: without fit, a list that
// needs more room than three blocks is refused with the bytes it needs;
// with fit, entries are taken in order of weight across all keys, each that
// still fits, so that no entry left out would fit.
//
// Export: one `PHRASE<TAB>WEIGHT` line a record's entry (key and entry
// joined), UTF-8, LF; a key's weights fall with each entry's place, so the
// import of the text gives the table back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qltab/phrase_list.h"
#include "table/table.h"

namespace qltab {

struct ImportOptions {
    table::TableType type = table::TableType::Phrases; // Characters or Phrases
    uint8_t code_set = 0;                              // 0, 11 or 13
    bool fit = false;
    std::optional<uint32_t> per_key; // entries a key keeps at most
    bool report = false;             // list every phrase left out (ImportResult::report)
};

enum class ImportStatus : uint8_t {
    Done = 0,    // every entry of the lists is in the table
    Failed = 1,  // no table: see errors
    LeftOut = 2, // a table, with entries or phrases left out
};

struct ImportCounts {
    std::size_t phrases = 0;        // read from the lists
    std::size_t single = 0;         // of one character: skipped
    std::size_t not_in_set = 0;     // a character the code set lacks
    std::size_t too_long = 0;       // an entry longer than a line holds
    std::size_t keys = 0;           // keys the lists give
    std::size_t entries = 0;        // entries the lists give (after adding up)
    std::size_t keys_kept = 0;      // with a record in the table
    std::size_t entries_kept = 0;   // in the table
    std::size_t beyond_per_key = 0; // entries past a key's cap
    std::size_t no_room = 0;        // entries that did not fit
    std::size_t needed = 0;         // bytes of records the kept entries need (all of them, when refused)
    std::size_t room = 0;           // bytes of records three blocks hold
};

struct ImportResult {
    ImportStatus status = ImportStatus::Failed;
    std::vector<uint8_t> table;       // the table file (empty when Failed)
    std::vector<std::string> errors;  // why it failed (a list's problems named file:line:column)
    std::vector<std::string> summary; // what was read, kept and left out, and the room used
    std::vector<std::string> report;  // with options.report: "FILE:LINE: PHRASE: why" for each phrase left out
    ImportCounts counts;
};

ImportResult ImportPhrases(const std::vector<PhraseList>& lists, const ImportOptions& options);

struct PhrasesText {
    std::string text;
    std::vector<std::string> dropped; // entries that could not be written
    bool ok() const { return dropped.empty(); }
};

// A characters or phrases table's records as phrases with weights; an array
// table has none (dropped says so).
PhrasesText ExportPhrases(const table::Table& table);

} // namespace qltab
