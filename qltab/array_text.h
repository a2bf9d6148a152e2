// SPDX-License-Identifier: Apache-2.0
// The text form of an array table (type 2): lossless, UTF-8, LF.
//
//     /UTF8 /CS0 /TF2
//     2440 一乙=41=3D
//     2441
//
// A header line "/UTF8 /CS<code set> /TF2", then one line a record, in the
// table's order: the record's key as the four hexadecimal digits of its two
// bytes as stored (bit 7 of the first clear: 0001 to 7FFF; 0000 is the end
// mark of the records), then, when the record has data, one blank and its
// data. The data is written from its first byte on: where the next two bytes
// are a character of the internal code that the table's code set holds (code
// set 15: any), that comes back from Unicode at the same code and that is
// no white space (U+3000), that character in UTF-8; otherwise the next byte
// as "=" and two hexadecimal digits. So every byte below 80h ("=" and the
// blank included) and the ideographic space are escaped (nothing that a
// trimming of blanks takes from a line's end), and
// a line is read back to exactly its record: a character gives the two bytes
// of its internal code, "=HH" one byte. Records of one key stay apart and in
// order; an empty record is its key alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qltab/report.h"
#include "qltab/text_io.h"
#include "table/table.h"

namespace qltab {

// "2440": a record's key as its line writes it (bit 15 of key ignored).
std::string ArrayKey(uint16_t key);
// "key 2440", for messages.
std::string ArrayKeyText(uint16_t key);
// A key written as its line writes it (four hexadecimal digits, either
// case, 0001 to 7FFF); nothing for anything else.
std::optional<uint16_t> ParseArrayKey(std::string_view s);

// A record's data as its line writes it, appended to out. `shown`, when
// given, may refuse a character (written escaped then): lookup's characters
// that the locale lacks.
void AppendArrayData(std::span<const uint8_t> data, int code_set, std::string& out, bool (*shown)(char32_t) = nullptr);

// The text of an array table's records (UTF-8 whatever the options' encoding).
ExportedText ExportArray(const table::Records& records, const table::Header& header, const ExportOptions& options);

// The record lines of an array text (lines[0] is its header line, already
// read into text) into text.lines, each line that is no record named and left
// out. The text is UTF-8: `forced` another encoding is a failure.
void ReadArrayLines(const std::vector<std::string_view>& lines, std::optional<Encoding> forced, ParsedText& text);

// The array table of a text: its records as the lines give them, in order,
// loaded as they lie (so a table's own text gives back its bytes). Nothing
// when they need more than three blocks (the line named, with "; nothing
// written" when `writing`).
std::optional<table::Table> BuildArrayTable(const std::string& name, const ParsedText& text, bool writing,
                                            Report& report);

} // namespace qltab
