// SPDX-License-Identifier: Apache-2.0
// Table texts as qltab reads and writes them.
//
// Written: a header line, then the records' lines, laid out as lexvan lays
// them out (type 0: up to 30 characters a line; type 1: phrases up to 60
// columns of code-set bytes a line). In UTF-8 the header is
// "/UTF8 /CS<code set> /TF<type>", lines end in LF and no 1Ah follows; the
// legacy form is lexvan's, byte for byte ("/IC<code set> /TF<type>", CR LF
// before every line, CR LF and 1Ah at the end).
//
// Read: UTF-8 (a BOM allowed) or the legacy code set of the header, LF or
// CR LF line ends, a 1Ah at the very end. A record line follows lexvan's
// rules on its characters: a key character, any blanks or tabs, then the
// characters written together (type 0) or phrases separated by one blank
// (type 1), at most 256 bytes in its legacy form with its CR. A line that
// lexvan would leave out is left out and named.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/table.h"

namespace qltab {

enum class Encoding { Utf8, Big5, Gb2312, EucKr };
std::optional<Encoding> EncodingByName(std::string_view name);
const char* EncodingName(Encoding e);
uint8_t CodeSetOf(Encoding e); // Big5 0, EUC-KR 11, GB 2312 13 (UTF-8: 0xFF)
std::optional<Encoding> EncodingOfCodeSet(int code_set);

// Characters shown in messages: "天 (U+5929)", or the code where there is no
// Unicode scalar.
std::string DescribeInternal(uint16_t code);
// "key 天 (U+5929)": a key so described, for messages.
std::string KeyText(uint16_t key);
// One problem with its place (line 0: the file as a whole; column 0: the
// line as a whole). A failure makes the whole run fail; anything else drops
// what it names.
struct Problem {
    uint32_t line = 0;
    uint32_t column = 0;
    std::string what;
    bool failure = false;
    bool note = false; // neither a failure nor a loss: said, the status unchanged
    bool kept = false; // stored, but lexvan's export of the table will leave it out (status 2 all the same)
};

// lexvan's line limit: bytes before the line feed, the CR included, of a line
// in its legacy form (ASCII one byte, every other character two).
inline constexpr std::size_t LINE_LIMIT = 256;

// Code sets a table or a text may record: 0, 11, 13, and 15 (none recorded).
bool IsKnownCodeSet(int code_set);
// "0 (Big5)", "15 (none recorded)".
std::string CodeSetLabel(int code_set);
// The refusal of a code set that IsKnownCodeSet refuses.
std::string UnknownCodeSetText(int code_set);
// A character of the internal code that the code set holds (15: every one).
bool InCodeSet(uint16_t internal, int code_set);
// "not in Big5, the table's code set: lexvan's export will leave this record
// out" (code_set 0, 11 or 13; the phrase, for a type 1 entry).
std::string NotInCodeSetText(int code_set, table::TableType table_type);

// --- Writing -------------------------------------------------------------

struct ExportOptions {
    Encoding encoding = Encoding::Utf8;
    bool legacy = false; // lexvan's form in the legacy code set
    // When set, the text goes here in chunks as it is made (ExportedText's
    // text stays empty).
    std::function<void(std::string_view)> sink;
};

struct ExportedText {
    std::string text;
    std::vector<std::string> notes;   // what a round trip through the text would not keep
    std::vector<std::string> dropped; // what could not be written
};

// The text of a table's records (of the header's type; the header as in
// the file). options.encoding must be legacy for options.legacy.
ExportedText ExportRecords(const table::Records& records, const table::Header& header, const ExportOptions& options);

// --- Reading -------------------------------------------------------------

struct TextLine {
    uint32_t number = 0;
    std::array<uint8_t, 2> key{}; // internal code (an array table's: its bytes, bit 7 of the first set)
    // A record line's entries as record data (table::Session::Add): where
    // they lie in ParsedText::entries.
    uint32_t at = 0;
    uint32_t size = 0;
    std::vector<uint8_t> data; // an array table's line: its record's data (qltab/array_text.h)
};

// Bytes held one line after the other in one block, made for what a text
// can hold and never cleared first.
class EntryBytes {
public:
    std::size_t size() const { return size_; }
    // Room for `more` bytes after those held, kept.
    void Reserve(std::size_t more) {
        if (capacity_ - size_ >= more) return;
        const std::size_t capacity = std::max(size_ + more, 2 * capacity_);
        auto bytes = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (size_ != 0) std::memcpy(bytes.get(), bytes_.get(), size_);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }
    std::size_t Room() const { return capacity_ - size_; }
    uint8_t* End() { return bytes_.get() + size_; } // Room() bytes may be written there, then Grow
    void Grow(std::size_t n) { size_ += n; }
    std::span<const uint8_t> Span(std::size_t at, std::size_t n) const { return {bytes_.get() + at, n}; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct ParsedText {
    table::TableType table_type = table::TableType::Characters;
    int16_t code_set = 0; // what the header records
    Encoding encoding = Encoding::Utf8;
    std::vector<TextLine> lines;
    EntryBytes entries; // the record lines' entries, one line after the other
    std::vector<Problem> problems;
    bool failed() const;
    std::span<const uint8_t> EntriesOf(const TextLine& line) const { return entries.Span(line.at, line.size); }
};

ParsedText ReadText(std::string_view bytes, std::optional<Encoding> forced);
// ReadText with every record line read by the full reader, none in one
// pass: what ReadText must give for every text.
ParsedText ReadTextFully(std::string_view bytes, std::optional<Encoding> forced);

} // namespace qltab
