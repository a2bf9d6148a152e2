// SPDX-License-Identifier: Apache-2.0
// The legacy table text: how its lines are read and laid out.
//
// The header line is "/IC" and the code set in decimal, " /TF" and the table
// type. Every further line is one record's: the key character, then
// characters written together (a characters table) or phrases each after
// one blank (a phrases table). Lines are broken by CR LF, written before
// each line; the text ends with CR LF and 1Ah. A record's entries are
// written at most LINE_DATA_MAX bytes a line: characters in runs of that
// many bytes, phrases on one line while they fit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "table/format.h"

namespace table {

inline constexpr uint32_t LINE_DATA_MAX = 60; // entry bytes after the key on one written line
inline constexpr uint8_t TEXT_END = 0x1A;
inline constexpr std::size_t LINE_BUFFER_SIZE = 258;

// A text's header line: "/IC" and decimal digits (the code set, wrapping in
// 16 bits), "/TF" and one digit 0 to 2 (the table type). Each mark is looked
// for up to the first CR or LF; code_set_error and type_error tell which is
// missing or malformed (the code set is looked at first).
struct TextHeader {
    Error code_set_error = Error::None;
    uint16_t code_set = 0;
    Error type_error = Error::None;
    int16_t table_type = 0;
};
// line: the header's bytes, ended by a CR or an LF and then a zero byte.
TextHeader ParseTextHeader(const uint8_t* line);

// The header line as written ("/IC13 /TF1", no line break): its bytes and
// their count. The code set is written as one digit, with a '1' before it
// from 10 on.
struct TextHeaderLine {
    std::array<uint8_t, 12> bytes{};
    std::size_t size = 0;
};
TextHeaderLine WriteTextHeader(int code_set, int table_type);

// A record line's entries, as text in the internal code (blanks first are
// skipped), ended by CR LF: written to `out` as record data, ended by CR LF
// and a zero byte. Returns the data's byte count; 0 when the line is
// malformed. `in` and `out` may be the same place (the parse runs in place).
// Characters: written together, each distinct character once, in line
// order. Phrases: separated by one space; bit 7 of the first byte of each
// phrase is cleared to mark its start.
uint16_t ParseCharacterList(const uint8_t* in, uint8_t* out);
uint16_t ParsePhraseList(const uint8_t* in, uint8_t* out);
// The n bytes of characters at `in` (n even) to `out` as ParseCharacterList
// writes a list of them: each distinct character once, in order; no line
// break after. Returns the bytes written; 0 when a character's first byte
// lacks bit 7.
uint16_t DistinctCharacters(const uint8_t* in, std::size_t n, uint8_t* out);

// Where the written lines of a phrases record break: the record's first
// phrase starts a line, and a phrase that would take the line beyond
// LINE_DATA_MAX bytes starts the next.
class PhraseLines {
public:
    // Whether the phrase of `length` bytes starts a new line; counts it in.
    bool Next(uint32_t length) {
        const bool starts = column_ + length > LINE_DATA_MAX;
        if (starts) column_ = 0;
        column_ += length + 1;
        return starts;
    }

private:
    uint32_t column_ = LINE_DATA_MAX + 1;
};

} // namespace table
