// SPDX-License-Identifier: Apache-2.0
// A table's text before its record lines: its end mark, its lines, its
// header and its encoding (text_header.cpp); the record lines are read in
// text_read.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qltab/text_io.h"

namespace qltab {

// "a, b": a message and what it names.
std::string Join(const std::string& a, const std::string& b);

// The reading of one text: what has been found so far.
struct Reader {
    ParsedText& text;
    void Problem(uint32_t line, uint32_t column, std::string what, bool failure) {
        text.problems.push_back(qltab::Problem{line, column, std::move(what), failure});
    }
};

// The bytes up to the end-of-text mark 1Ah (which may only end them);
// false when bytes follow it.
bool CutAtEndMark(std::string_view& bytes, Reader& r);

// Lines, without their LF or CR LF.
std::vector<std::string_view> SplitLines(std::string_view bytes);

// What the header line holds besides the table type and code set.
struct HeaderMarks {
    std::string_view line; // up to its first CR
    bool utf8_mark = false;
};

// The header line: the table type and code set into the text; false
// (named) when they are missing or refused.
bool ReadHeader(const std::vector<std::string_view>& lines, HeaderMarks& marks, Reader& r);

// The encoding: forced, marked (a BOM, /UTF8) or detected; false (named)
// when the marks contradict it.
bool ChooseEncoding(std::string_view bytes, const std::vector<std::string_view>& lines, const HeaderMarks& marks,
                    bool bom, std::optional<Encoding> forced, Reader& r);

} // namespace qltab
