// SPDX-License-Identifier: Apache-2.0
// A table's text read: its end mark, its lines, its header, its encoding,
// then its record lines, one reader for each table type's entries.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qltab/progress.h"
#include "qltab/text.h"
#include "qltab/text_io.h"
#include "qltab/tr.h"
#include "qltab/unicode_map.h"
#include "table/text_format.h"

namespace qltab {

namespace {

std::string Join(const std::string& a, const std::string& b) {
    return a + ", " + b;
}

// One character of a line as read: ASCII (internal 0, ascii set), or a
// double-byte character with its internal code (0 when it has none).
struct Unit {
    uint16_t internal = 0;
    char32_t shown = 0; // the Unicode scalar, when known
    uint16_t legacy = 0;
    int ascii = -1;
    uint32_t column = 0;
    bool bad = false; // no internal code (not UTF-8, not of the code set, a lead byte alone)
};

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

std::string ShowUnit(const Unit& u, Encoding e) {
    if (u.ascii >= 0) {
        if (u.ascii == ' ') return Tr("a blank");
        if (u.ascii == '\t') return Tr("a tab");
        // A control character by its code: raw, it would cut the message (NUL) or act on the terminal.
        if (u.ascii < 0x20 || u.ascii == 0x7F) return text::UPlus(static_cast<char32_t>(u.ascii));
        std::string s = "'";
        s += static_cast<char>(u.ascii);
        return s + "'";
    }
    if (u.shown != 0) {
        std::string s;
        AppendUtf8(s, u.shown);
        return s + " (" + text::UPlus(u.shown) + ")";
    }
    return HexCode(u.legacy) + " " + Tr("in") + " " + EncodingName(e);
}

// Bytes of a line's content in its legacy form: what lexvan would read of it
// (ASCII one byte, every other character two). Counted without decoding, so
// that a long line is measured before anything is made of it.
std::size_t LegacySize(std::string_view s, bool utf8) {
    if (!utf8) return s.size();
    std::size_t n = 0;
    for (const char ch : s) {
        const auto b = static_cast<uint8_t>(ch);
        n += b < 0x80 ? 1 : (b & 0xC0) != 0x80 ? 2 : 0;
    }
    return n;
}

// A line's UTF-8 for a message: a control character (C0, DEL, C1) by its
// code, as raw it would act on the terminal; cut after SHOWN_MAX characters.
std::string ShownLine(std::string_view utf8) {
    constexpr std::size_t SHOWN_MAX = 40;
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        if (shown == SHOWN_MAX) return out + "...";
        char32_t c = 0;
        std::size_t n = text::DecodeUtf8(utf8, i, c);
        if (n == 0) {
            c = 0xFFFD;
            n = 1;
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            out += "<" + text::UPlus(c) + ">";
        } else {
            out.append(utf8.substr(i, n));
        }
        i += n;
        ++shown;
    }
    return out;
}

// A code of one or two bytes, for messages: "0x80", "0xC8A1".
std::string ByteCode(uint16_t code) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, code < 0x100 ? "0x%02X" : "0x%04X", static_cast<unsigned>(code));
    return buffer;
}

// How a line of an /IC text reads: both ways differently, in one of them, or neither.
enum class LineReading : uint8_t { ASCII, BOTH, UTF8_ONLY, LEGACY_ONLY, NEITHER };

LineReading ReadingOf(std::string_view line, uint8_t code_set, bool has_legacy, text::TextError& legacy_error) {
    if (text::IsAscii(line)) return LineReading::ASCII;
    const bool utf8 = !text::ValidateUtf8(line);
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
    return std::string("UTF-8 \"") + ShownLine(line) + "\", " + EncodingName(*EncodingOfCodeSet(code_set)) + " \"" +
           ShownLine(legacy) + "\"";
}

// The reading of one text: what has been found so far.
struct Reader {
    ParsedText& text;
    void Problem(uint32_t line, uint32_t column, std::string what, bool failure) {
        text.problems.push_back(qltab::Problem{line, column, std::move(what), failure});
    }
};

// The bytes up to the end-of-text mark 1Ah (which may only end them);
// false when bytes follow it.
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

// What the header line holds besides the table type and code set.
struct HeaderMarks {
    std::string_view line; // up to its first CR
    bool utf8_mark = false;
};

// The header line: the table type and code set into the text; false
// (named) when they are missing or refused.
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
                  Tr("the header line has no table type: \"/TF0\" or \"/TF1\" expected"), true);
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
    if (r.text.table_type == table::TableType::Array) {
        r.Problem(1, static_cast<uint32_t>(tf + 1), Tr("an array table (/TF2) has no text form"), true);
        return false;
    }
    return true;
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
        switch (ReadingOf(lines[l], set, legacy.has_value(), error)) {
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

// The encoding: forced, marked (a BOM, /UTF8) or detected; false (named)
// when the marks contradict it.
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

// A line's characters as units, in the text's encoding.
void DecodeLine(std::string_view s, Encoding encoding, std::vector<Unit>& units) {
    const bool utf8 = encoding == Encoding::Utf8;
    units.clear();
    uint32_t column = 0;
    for (std::size_t i = 0; i < s.size();) {
        Unit u;
        u.column = ++column;
        const auto b = static_cast<uint8_t>(s[i]);
        if (b < 0x80) {
            u.ascii = b;
            ++i;
        } else if (utf8) {
            char32_t c = 0;
            const std::size_t n = text::DecodeUtf8(s, i, c);
            if (n == 0) {
                u.legacy = b;
                u.bad = true;
                ++i;
            } else {
                u.shown = c;
                u.internal = InternalFromUnicode(c);
                u.bad = u.internal == 0;
                i += n;
            }
        } else {
            u.legacy = static_cast<uint16_t>(i + 1 < s.size() ? b << 8 | static_cast<uint8_t>(s[i + 1]) : b);
            u.internal = i + 1 < s.size() ? LegacyToInternal(CodeSetOf(encoding), u.legacy) : 0;
            u.shown = u.internal != 0 ? InternalToUnicode(u.internal) : 0;
            u.bad = u.internal == 0;
            i += 2;
        }
        units.push_back(u);
    }
}

// Why the line's first character that does not convert (up to the first CR
// or NUL: lexvan's conversion warning) keeps the line out; nullptr when all
// convert.
const Unit* FirstUnconverted(const std::vector<Unit>& units) {
    for (const Unit& u : units) {
        if (u.ascii == '\r' || u.ascii == 0) break;
        if (u.bad) return &u;
    }
    return nullptr;
}

std::string UnconvertedText(const Unit& u, Encoding encoding) {
    const bool utf8 = encoding == Encoding::Utf8;
    if (utf8 && u.shown == 0) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "0x%02X", static_cast<unsigned>(u.legacy));
        return Join(Tr("not UTF-8, the line left out"), Tr("byte") + std::string(" ") + buffer);
    }
    if (utf8) {
        return ShowUnit(u, encoding) + ": " + Tr("in none of the code sets (Big5, GB 2312, EUC-KR), the line left out");
    }
    if (u.legacy < 0x100) return Join(Tr("a lead byte without its second byte, the line left out"), HexCode(u.legacy));
    return Join(Fill(Tr("not a character of {1}, the line left out"), {EncodingName(encoding)}), HexCode(u.legacy));
}

// Where an ASCII unit among the entries makes the line malformed, and why.
struct Fault {
    uint32_t column = 0;
    std::string why;
};

// Why an ASCII unit other than a blank breaks a line of either type.
std::string OtherAscii(const Unit& u, Encoding encoding, bool characters) {
    if (u.ascii == '\t') {
        return characters ? Tr("a tab between characters (type 0 writes them together), the line left out")
                          : Tr("a tab between phrases (phrases are separated by one blank), the line left out");
    }
    if (u.ascii == '\r') return Tr("a carriage return inside the line, the line left out");
    return Fill(Tr("not a character of the table: {1}, the line left out"), {ShowUnit(u, encoding)});
}

// A characters line's entries from units[i] on: characters written
// together, each an entry.
std::optional<Fault> ReadCharacters(const std::vector<Unit>& units, std::size_t i, Encoding encoding, TextLine& line) {
    for (; i < units.size(); ++i) {
        const Unit& u = units[i];
        if (u.ascii < 0) {
            line.entries.push_back({u.internal});
            continue;
        }
        if (u.ascii == ' ' && i + 1 == units.size()) {
            return Fault{u.column, Tr("a blank at the end of the line, the line left out")};
        }
        if (u.ascii == ' ') {
            return Fault{u.column, Tr("a blank between characters (type 0 writes them together), the line left out")};
        }
        return Fault{u.column, OtherAscii(u, encoding, true)};
    }
    return std::nullopt;
}

// A phrases line's entries from units[i] on: phrases separated by one blank.
std::optional<Fault> ReadPhrases(const std::vector<Unit>& units, std::size_t i, Encoding encoding, TextLine& line) {
    bool in_entry = false;
    for (; i < units.size(); ++i) {
        const Unit& u = units[i];
        if (u.ascii < 0) {
            if (!in_entry) line.entries.emplace_back();
            line.entries.back().push_back(u.internal);
            in_entry = true;
            continue;
        }
        if (u.ascii == ' ' && i + 1 == units.size()) {
            return Fault{u.column, Tr("a blank at the end of the line, the line left out")};
        }
        if (u.ascii == ' ' && units[i + 1].ascii >= 0) {
            return Fault{units[i + 1].column,
                         Fill(Tr("a blank followed by {1} (phrases are separated by one blank), the line left out"),
                              {ShowUnit(units[i + 1], encoding)})};
        }
        if (u.ascii == ' ') {
            in_entry = false;
            continue;
        }
        return Fault{u.column, OtherAscii(u, encoding, false)};
    }
    return std::nullopt;
}

// One record line (line `number`, l in lines): into text.lines, or named
// and left out.
void ReadRecordLine(std::string_view s, uint32_t number, std::vector<Unit>& units, Reader& r) {
    ParsedText& text = r.text;
    const bool utf8 = text.encoding == Encoding::Utf8;
    // lexvan's limit: 256 bytes before the line feed, the CR included.
    if (const std::size_t size = LegacySize(s, utf8); size + 1 > LINE_LIMIT) {
        r.Problem(number, 0,
                  Fill(Tr("a line of {1} bytes in its legacy form (its CR included), over lexvan's limit of 256: "
                          "the line left out; a second line with the same key adds to the same record"),
                       {std::to_string(size + 1)}),
                  false);
        return;
    }
    DecodeLine(s, text.encoding, units);
    // The key: a double-byte character first (lexvan's key warning).
    if (units.empty()) {
        r.Problem(number, 1, Tr("an empty line, left out"), false);
        return;
    }
    if (units[0].ascii >= 0) {
        r.Problem(number, 1,
                  Join(Tr("the line does not begin with a key character, the line left out"),
                       ShowUnit(units[0], text.encoding)),
                  false);
        return;
    }
    if (const Unit* bad = FirstUnconverted(units)) {
        r.Problem(number, bad->column, UnconvertedText(*bad, text.encoding), false);
        return;
    }
    // The entries after the key and any blanks or tabs (lexvan's data warning).
    const Unit& key = units[0];
    const std::string key_text = Tr("key") + std::string(" ") + ShowUnit(key, text.encoding);
    std::size_t i = 1;
    while (i < units.size() && (units[i].ascii == ' ' || units[i].ascii == '\t')) ++i;
    if (i == units.size()) {
        r.Problem(number, 0, Join(Tr("no entries after the key, the line left out"), key_text), false);
        return;
    }
    TextLine line;
    line.number = number;
    line.key = {static_cast<uint8_t>(key.internal >> 8), static_cast<uint8_t>(key.internal & 0xFF)};
    const std::optional<Fault> fault = text.table_type == table::TableType::Characters
                                           ? ReadCharacters(units, i, text.encoding, line)
                                           : ReadPhrases(units, i, text.encoding, line);
    if (fault) {
        r.Problem(number, fault->column, Join(fault->why, key_text), false);
        return;
    }
    // Characters of the internal code that the table's code set lacks: kept, named.
    if (text.code_set != table::CODE_SET_NATIVE) {
        for (const Unit& u : units) {
            if (u.ascii < 0 && !InCodeSet(u.internal, text.code_set)) {
                // A key: its record.
                const table::TableType type = &u == &units[0] ? table::TableType::Characters : text.table_type;
                text.problems.push_back(qltab::Problem{
                    number, u.column, ShowUnit(u, text.encoding) + ": " + NotInCodeSetText(text.code_set, type), false,
                    false, true});
            }
        }
    }
    text.lines.push_back(std::move(line));
}

} // namespace

ParsedText ReadText(std::string_view bytes, std::optional<Encoding> forced) {
    ParsedText text;
    Reader r{text};
    bool bom = false;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bom = true;
        bytes.remove_prefix(3);
    }
    if (!CutAtEndMark(bytes, r)) return text;
    const std::vector<std::string_view> lines = SplitLines(bytes);
    if (lines.empty()) {
        r.Problem(0, 0, Tr("an empty text, with no header line"), true);
        return text;
    }
    HeaderMarks marks;
    if (!ReadHeader(lines, marks, r) || !ChooseEncoding(bytes, lines, marks, bom, forced, r)) return text;
    std::vector<Unit> units;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        if ((l & 0x3FF) == 0) Progress::Within(l, lines.size());
        ReadRecordLine(lines[l], static_cast<uint32_t>(l + 1), units, r);
    }
    return text;
}

} // namespace qltab
