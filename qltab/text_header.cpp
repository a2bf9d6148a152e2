// SPDX-License-Identifier: Apache-2.0
// A table's text before its record lines: its end mark, its lines, its
// header, then its encoding, forced, marked or judged line by line.
#include "qltab/text_header.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qltab/text.h"
#include "qltab/text_io.h"
#include "qltab/tr.h"
#include "qltab/unicode_map.h"
#include "table/text_format.h"

namespace qltab {

namespace {

// The number after mark in the header as lexvan reads it: the decimal digits
// that follow at once (none: 0), wrapping in 16 bits; -1 when the mark is absent.
long HeaderNumber(std::string_view header, std::string_view mark) {
    const std::size_t at = header.find(mark);
    if (at == std::string_view::npos) return -1;
    uint16_t value = 0;
    for (std::size_t i = at + mark.size(); i < header.size() && header[i] >= '0' && header[i] <= '9'; ++i) {
        value = static_cast<uint16_t>(value * 10 + (header[i] - '0'));
    }
    return value;
}

// A code of one or two bytes, for messages: "0x80", "0xC8A1".
std::string ByteCode(uint16_t code) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, code < 0x100 ? "0x%02X" : "0x%04X", static_cast<unsigned>(code));
    return buffer;
}

// How a line of an /IC text reads: both ways differently, in one of them, or neither
// (NOT_UTF8: not UTF-8, its legacy reading not asked for).
enum class LineReading : uint8_t { ASCII, BOTH, UTF8_ONLY, LEGACY_ONLY, NEITHER, NOT_UTF8 };

// `legacy_alone`: whether a line that is not UTF-8 needs its legacy reading.
LineReading ReadingOf(std::string_view line, uint8_t code_set, bool has_legacy, bool legacy_alone,
                      text::TextError& legacy_error) {
    if (text::IsAscii(line)) return LineReading::ASCII;
    const bool utf8 = !text::ValidateUtf8(line);
    if (!utf8 && !legacy_alone) return LineReading::NOT_UTF8;
    legacy_error = has_legacy ? text::ValidateLegacy(line, code_set) : text::TextError{text::Problem::NO_TABLES};
    const bool legacy = !legacy_error;
    if (utf8 && legacy) return LineReading::BOTH;
    if (utf8) return LineReading::UTF8_ONLY;
    return legacy ? LineReading::LEGACY_ONLY : LineReading::NEITHER;
}

// A line whose UTF-8 reading could be a line of a table: characters that
// have an internal code, separated by blanks.
bool PlausibleUtf8Line(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        char32_t c = 0;
        const std::size_t n = text::DecodeUtf8(line, i, c);
        if (n == 0) return false;
        if (c < 0x80 ? c != ' ' && c != '\t' : InternalFromUnicode(c) == 0) return false;
        i += n;
    }
    return true;
}

// Both readings of a line, shown.
std::string BothReadings(std::string_view line, uint8_t code_set) {
    std::string legacy;
    text::LegacyToUtf8(line, code_set, legacy);
    return std::string("UTF-8 \"") + text::ShownLine(line) + "\", " + EncodingName(*EncodingOfCodeSet(code_set)) +
           " \"" + text::ShownLine(legacy) + "\"";
}

// The encoding of a text that names none and has no BOM: judged line by
// line (the header's own bytes are only searched for its marks): a line
// that reads both ways, or lines of each reading, would store other
// characters than those meant under a guess. false (named) when refused.
bool DetectEncoding(std::string_view bytes, const std::vector<std::string_view>& lines, Reader& r) {
    ParsedText& text = r.text;
    const auto legacy = EncodingOfCodeSet(text.code_set);
    const auto set = static_cast<uint8_t>(text.code_set);
    uint32_t both = 0, plausible = 0, utf8_only = 0, legacy_only = 0;
    text::TextError first_invalid;
    for (std::size_t l = 1; l < lines.size() && plausible == 0; ++l) {
        text::TextError error;
        const auto number = static_cast<uint32_t>(l + 1);
        // Once a line reads as the legacy code set alone, another such line (or one that reads
        // neither way) changes nothing: only the UTF-8 lines are read both ways then.
        switch (ReadingOf(lines[l], set, legacy.has_value(), legacy_only == 0, error)) {
        case LineReading::BOTH:
            if (both == 0) both = number;
            if (PlausibleUtf8Line(lines[l])) plausible = number;
            break;
        case LineReading::UTF8_ONLY:
            if (utf8_only == 0) {
                utf8_only = number;
                first_invalid = error;
            }
            break;
        case LineReading::LEGACY_ONLY:
            if (legacy_only == 0) legacy_only = number;
            break;
        default: break;
        }
    }
    const char* option = !legacy                       ? ""
                         : *legacy == Encoding::Big5   ? "big5"
                         : *legacy == Encoding::Gb2312 ? "gb2312"
                                                       : "euc-kr";
    // A line valid both ways among lines of the code set alone is refused when its UTF-8 reading is
    // a line of stored characters (a UTF-8 line added to a legacy text); a text with no line of one
    // reading alone is refused at its first such line.
    const uint32_t ambiguous = legacy_only != 0 && utf8_only == 0 ? plausible : both;
    if (legacy && ambiguous != 0 && !(utf8_only != 0 && legacy_only != 0)) {
        both = ambiguous;
        r.Problem(both, 0,
                  Join(Fill(Tr("the text reads both as UTF-8 and as {1}, its header's code set, and the two "
                               "differ; choose with --encoding=utf-8 or --encoding={2}"),
                            {EncodingName(*legacy), option}),
                       BothReadings(lines[both - 1], set)),
                  true);
        return false;
    }
    if (legacy && utf8_only != 0 && legacy_only != 0) {
        r.Problem(std::min(utf8_only, legacy_only), 0,
                  Fill(Tr("the text mixes lines of two encodings: line {1} reads only as UTF-8, line {2} only as "
                          "{3}, its header's code set; choose with --encoding=utf-8 or --encoding={4}"),
                       {std::to_string(utf8_only), std::to_string(legacy_only), EncodingName(*legacy), option}),
                  true);
        return false;
    }
    if (utf8_only != 0) {
        text.encoding = Encoding::Utf8;
        if (legacy) {
            text.problems.push_back(
                qltab::Problem{utf8_only, 0,
                               Join(Fill(Tr("read as UTF-8: the bytes are not valid {1}, the header's code set, and "
                                            "are valid UTF-8"),
                                         {EncodingName(*legacy)}),
                                    Fill(Tr("the first code not valid in {1}: {2}, byte {3} of the line"),
                                         {EncodingName(*legacy), ByteCode(first_invalid.code),
                                          std::to_string(first_invalid.offset + 1)})),
                               false, true});
        }
    } else if (legacy) {
        text.encoding = *legacy;
    } else if (!text::IsAscii(bytes.substr(std::min(bytes.size(), bytes.find('\n') + 1)))) {
        r.Problem(1, 0,
                  Join(Tr("the text is not UTF-8, and its header's code set has no tables"),
                       Tr("code set") + std::string(" ") + std::to_string(text.code_set)),
                  true);
        return false;
    } else {
        text.encoding = Encoding::Utf8;
    }
    return true;
}

} // namespace

std::string Join(const std::string& a, const std::string& b) {
    return a + ", " + b;
}

bool CutAtEndMark(std::string_view& bytes, Reader& r) {
    const std::size_t mark = bytes.find(static_cast<char>(table::TEXT_END));
    if (mark == std::string_view::npos) return true;
    if (mark + 1 < bytes.size()) {
        const auto line =
            static_cast<uint32_t>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(mark), '\n') + 1);
        const std::size_t line_start =
            bytes.rfind('\n', mark) == std::string_view::npos ? 0 : bytes.rfind('\n', mark) + 1;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(bytes[mark + 1])));
        r.Problem(line, static_cast<uint32_t>(mark - line_start + 2),
                  Join(Tr("bytes after the end-of-text mark 1Ah"),
                       std::to_string(bytes.size() - mark - 1) + " " + Tr("bytes, the first") + " " + buffer),
                  true);
        return false;
    }
    bytes = bytes.substr(0, mark);
    return true;
}

// Lines, without their LF or CR LF.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!(last && line.empty())) lines.push_back(line);
        start = end + 1;
        if (last) break;
    }
    return lines;
}

bool ReadHeader(const std::vector<std::string_view>& lines, HeaderMarks& marks, Reader& r) {
    // The header's marks count up to its first CR, as lexvan reads them; a
    // text without a line feed whose header holds a CR has lines ended by CR
    // alone, which would all be the header.
    std::string_view header = lines[0];
    if (const std::size_t cr = header.find('\r'); cr != std::string_view::npos) {
        if (lines.size() == 1) {
            r.Problem(1, static_cast<uint32_t>(cr + 1),
                      Tr("a carriage return inside the header line (lines end in LF or CR LF)"), true);
            return false;
        }
        header = header.substr(0, cr);
    }
    marks.line = header;
    // An /IC header is lexvan's: its code set, and no other mark of qltab's own ("/CS", "/UTF8") read in it.
    long code_set = HeaderNumber(header, "/IC");
    marks.utf8_mark = code_set < 0 && header.find("/UTF8") != std::string_view::npos;
    if (code_set < 0) code_set = HeaderNumber(header, "/CS");
    const std::size_t tf = header.find("/TF");
    if (tf == std::string_view::npos || tf + 3 >= header.size() || header[tf + 3] < '0' || header[tf + 3] > '2' ||
        (tf + 4 < header.size() && header[tf + 4] >= '0' && header[tf + 4] <= '9')) {
        r.Problem(1, tf == std::string_view::npos ? 0 : static_cast<uint32_t>(tf + 1),
                  Tr("the header line has no table type: \"/TF0\", \"/TF1\" or \"/TF2\" expected"), true);
        return false;
    }
    if (code_set < 0) {
        r.Problem(1, 0, Tr("the header line has no code set: \"/CS<number>\" or \"/IC<number>\" expected"), true);
        return false;
    }
    code_set &= 0xFF; // lexvan compares the low byte and records it
    if (!IsKnownCodeSet(static_cast<int>(code_set))) {
        r.Problem(1, 0, UnknownCodeSetText(static_cast<int>(code_set)), true);
        return false;
    }
    r.text.table_type = static_cast<table::TableType>(header[tf + 3] - '0');
    r.text.code_set = static_cast<int16_t>(code_set);
    return true;
}

bool ChooseEncoding(std::string_view bytes, const std::vector<std::string_view>& lines, const HeaderMarks& marks,
                    bool bom, std::optional<Encoding> forced, Reader& r) {
    if (forced) {
        r.text.encoding = *forced;
    } else if (bom || marks.utf8_mark) {
        r.text.encoding = Encoding::Utf8;
    } else if (!DetectEncoding(bytes, lines, r)) {
        return false;
    }
    if (bom && r.text.encoding != Encoding::Utf8) {
        r.Problem(1, 1, Tr("a UTF-8 byte order mark on a text read as a legacy code set"), true);
        return false;
    }
    if (marks.utf8_mark && r.text.encoding != Encoding::Utf8) {
        r.Problem(1, static_cast<uint32_t>(marks.line.find("/UTF8") + 1),
                  Tr("a /UTF8 header on a text read as a legacy code set (--encoding)"), true);
        return false;
    }
    return true;
}

} // namespace qltab
