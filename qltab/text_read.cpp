// SPDX-License-Identifier: Apache-2.0
// A table's text read: its end mark, lines, header and encoding (in
// text_header.cpp), then its record lines, one reader for each table type's
// entries.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codesets/codesets.h"
#include "codesets/unicode.h"
#include "qltab/array_text.h"
#include "qltab/progress.h"
#include "qltab/text.h"
#include "qltab/text_header.h"
#include "qltab/text_io.h"
#include "qltab/tr.h"
#include "qltab/unicode_map.h"

namespace qltab {

namespace {

namespace cs = codesets;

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

// A characters line's entries from units[i] on, appended to `out` as
// record data: characters written together, each an entry.
std::optional<Fault> ReadCharacters(const std::vector<Unit>& units, std::size_t i, Encoding encoding,
                                    std::vector<uint8_t>& out) {
    for (; i < units.size(); ++i) {
        const Unit& u = units[i];
        if (u.ascii < 0) {
            out.push_back(static_cast<uint8_t>(u.internal >> 8));
            out.push_back(static_cast<uint8_t>(u.internal & 0xFF));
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

// A phrases line's entries from units[i] on, appended to `out` as record
// data (bit 7 of each phrase's first byte clear): phrases separated by one
// blank.
std::optional<Fault> ReadPhrases(const std::vector<Unit>& units, std::size_t i, Encoding encoding,
                                 std::vector<uint8_t>& out) {
    bool in_entry = false;
    for (; i < units.size(); ++i) {
        const Unit& u = units[i];
        if (u.ascii < 0) {
            const auto high = static_cast<uint8_t>(u.internal >> 8);
            out.push_back(in_entry ? high : static_cast<uint8_t>(high & 0x7F));
            out.push_back(static_cast<uint8_t>(u.internal & 0xFF));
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

// What reading a text's plain lines needs, chosen once a text: how a
// character that the code table has not met yet is judged.
struct PlainCodes {
    const uint16_t* from_unicode = nullptr; // UTF-8: the internal code of each BMP scalar
    cs::PairConversion from_legacy;         // a legacy code set: its codes to the internal code
    cs::PairConversion to_code_set;         // the internal code to the table's code set
    bool check_code_set = false;            // the table's code set is not the internal code
    bool same_codes = false;                // that code set's characters keep their internal codes
    bool utf8 = true;
    bool characters = true;

    explicit PlainCodes(const ParsedText& text)
        : from_unicode(cs::FromUnicodeTable(cs::CODE_SET_INTERNAL)),
          from_legacy(text.encoding == Encoding::Utf8
                          ? cs::PairConversion()
                          : cs::PairConversion(CodeSetOf(text.encoding), cs::CODE_SET_INTERNAL)),
          to_code_set(text.code_set != table::CODE_SET_NATIVE && EncodingOfCodeSet(text.code_set)
                          ? cs::PairConversion(cs::CODE_SET_INTERNAL, static_cast<uint8_t>(text.code_set))
                          : cs::PairConversion()),
          check_code_set(text.code_set != table::CODE_SET_NATIVE), utf8(text.encoding == Encoding::Utf8),
          characters(text.table_type == table::TableType::Characters) {
        same_codes = to_code_set.KeepsCodes();
    }

    // The internal code of a BMP scalar (UTF-8) or a legacy double-byte
    // code, when it is a character of the table's code set; 0 otherwise (a
    // surrogate, no internal code, not in that code set).
    uint16_t Judge(uint32_t index) const {
        uint16_t internal = 0;
        if (utf8) {
            internal = index >= 0xD800 && index <= 0xDFFF ? 0 : from_unicode[index];
        } else {
            internal = from_legacy.Convert(static_cast<uint16_t>(index));
        }
        return internal != 0 && InTableCodeSet(internal) ? internal : 0;
    }
    bool InTableCodeSet(uint16_t internal) const {
        if (!check_code_set) return true;
        return same_codes ? to_code_set.Valid(internal) : to_code_set.Convert(internal) != 0;
    }
};

// The internal codes of a text's characters, indexed by the Unicode scalar
// (UTF-8, BMP) or the legacy code, each judged once a run, when first met:
// UNJUDGED before, NO_CODE when it has none in the table's code set
// (internal codes are double-byte, never either).
inline constexpr uint16_t UNJUDGED = 0;
inline constexpr uint16_t NO_CODE = 1;
using CodeTable = std::array<uint16_t, 0x10000>;

struct FreeTable {
    void operator()(CodeTable* table) const { std::free(table); }
};

// One table for each encoding and code set a text may record, made at its
// first use in the thread. calloc: fresh zero pages (UNJUDGED), none
// cleared or touched before a character needs it, so that a small text
// costs little.
CodeTable& CodeTableFor(const ParsedText& text) {
    thread_local std::array<std::unique_ptr<CodeTable, FreeTable>, 16> tables;
    const int set = text.code_set == 0 ? 0 : text.code_set == 11 ? 1 : text.code_set == 13 ? 2 : 3;
    auto& table = tables[static_cast<std::size_t>(static_cast<int>(text.encoding) * 4 + set)];
    if (!table) {
        table.reset(static_cast<CodeTable*>(std::calloc(1, sizeof(CodeTable))));
        if (!table) throw std::bad_alloc();
    }
    return *table;
}

// A line kept has at most LINE_LIMIT - 1 bytes in its legacy form; each of
// its characters is one byte of ASCII or two of the legacy code, or two or
// three of UTF-8 for two legacy bytes. So no longer line can be plain.
template <bool UTF8>
inline constexpr std::size_t PLAIN_MAX = UTF8 ? (LINE_LIMIT - 1) * 3 / 2 : LINE_LIMIT - 1;

// The code of table[index], judged now: the first time it is met.
[[gnu::noinline]] uint16_t Judged(CodeTable& table, const PlainCodes& codes, uint32_t index) {
    const uint16_t judged = codes.Judge(index);
    return table[index] = judged != 0 ? judged : NO_CODE;
}

// The character at p[i] (not ASCII) in the internal code, i moved past it;
// false for one that is not well formed or has no code in the table's
// code set.
template <bool UTF8>
[[gnu::always_inline]] inline bool NextCode(const uint8_t* p, std::size_t n, std::size_t& i, CodeTable& table,
                                            const PlainCodes& codes, uint16_t& code) {
    uint32_t index = 0;
    const uint8_t b = p[i];
    if constexpr (UTF8) {
        if ((b & 0xF0) == 0xE0) {
            if (i + 2 >= n) return false;
            const uint8_t b1 = p[i + 1], b2 = p[i + 2];
            if (((b1 ^ 0x80) | (b2 ^ 0x80)) >= 0x40) return false; // not continuation bytes
            index = static_cast<uint32_t>((b & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
            if (index < 0x800) return false; // overlong
            i += 3;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (i + 1 >= n) return false;
            const uint8_t b1 = p[i + 1];
            if ((b1 ^ 0x80) >= 0x40) return false;
            index = static_cast<uint32_t>((b & 0x1F) << 6 | (b1 & 0x3F));
            i += 2;
        } else {
            return false; // four bytes (no internal code) or not UTF-8
        }
    } else {
        if (i + 1 >= n) return false;
        index = static_cast<uint32_t>(b << 8 | p[i + 1]);
        i += 2;
    }
    code = table[index];
    if (code == UNJUDGED) [[unlikely]]
        code = Judged(table, codes, index);
    return code != NO_CODE;
}

// A plain record line, one that the full reading keeps without a word (the
// key, any blanks or tabs, the entries as the table type writes them, every
// character of the table's code set, within lexvan's limit), read in one
// pass into text.lines; false, nothing kept, for any other line.
template <bool UTF8, bool CHARACTERS>
bool ReadPlainLine(std::string_view s, uint32_t number, CodeTable& table, const PlainCodes& codes, ParsedText& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const std::size_t n = s.size();
    if (n == 0 || n > PLAIN_MAX<UTF8> || p[0] < 0x80 || text.entries.Room() < n) return false;
    std::size_t i = 0;
    uint16_t key = 0;
    if (!NextCode<UTF8>(p, n, i, table, codes, key)) return false;
    const std::size_t key_end = i;
    while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
    if (i == n) return false;
    std::size_t ascii = i - key_end;          // the line's ASCII bytes after the key
    uint8_t* const data = text.entries.End(); // two bytes a character, each of two bytes or more: within n
    std::size_t size = 0;
    // What the next character's code is masked with: bit 15 cleared at a
    // phrase's first character (START), kept after it (INSIDE).
    constexpr uint16_t START = CHARACTERS ? 0xFFFF : 0x7FFF, INSIDE = 0xFFFF;
    uint16_t mask = START;
    const auto put = [&](uint16_t c) {
        const uint16_t bytes = __builtin_bswap16(static_cast<uint16_t>(c & mask)); // first byte first
        std::memcpy(data + size, &bytes, 2);
        size += 2;
        mask = INSIDE;
    };
    while (i < n) {
        if constexpr (UTF8) {
            // A run of three-byte characters (most of a line), each checked as NextCode checks it,
            // and of the blanks between phrases (none at the end: two bytes at least follow).
            while (i + 2 < n) {
                const uint32_t b = p[i];
                if (!CHARACTERS && b == ' ') {
                    if (mask == START) return false;
                    ++ascii;
                    mask = START;
                    ++i;
                    continue;
                }
                // The continuation bytes' low six bits (each below 0x40 only when it is one).
                const uint32_t c1 = p[i + 1] ^ 0x80u, c2 = p[i + 2] ^ 0x80u;
                if ((b & 0xF0) != 0xE0 || (c1 | c2) >= 0x40) break;
                const uint32_t index = (b & 0x0F) << 12 | c1 << 6 | c2;
                if (index < 0x800) return false; // overlong
                uint16_t c = table[index];
                if (c <= NO_CODE) [[unlikely]] {
                    if (c == NO_CODE || (c = Judged(table, codes, index)) == NO_CODE) return false;
                }
                put(c);
                i += 3;
            }
            if (i == n) break;
        } else {
            // A run of double-byte characters and of the blanks between phrases, as above.
            while (i + 1 < n) {
                const uint8_t b = p[i];
                if (!CHARACTERS && b == ' ') {
                    if (mask == START) return false;
                    ++ascii;
                    mask = START;
                    ++i;
                    continue;
                }
                if (b < 0x80) break;
                const auto index = static_cast<uint32_t>(b << 8 | p[i + 1]);
                uint16_t c = table[index];
                if (c <= NO_CODE) [[unlikely]] {
                    if (c == NO_CODE || (c = Judged(table, codes, index)) == NO_CODE) return false;
                }
                put(c);
                i += 2;
            }
            if (i == n) break;
        }
        if (p[i] < 0x80) {
            // One blank between phrases, never at the end.
            if (CHARACTERS || p[i] != ' ' || mask == START || i + 1 == n) return false;
            ++i;
            ++ascii;
            mask = START;
            continue;
        }
        uint16_t c = 0;
        if (!NextCode<UTF8>(p, n, i, table, codes, c)) return false;
        put(c);
    }
    if (2 + ascii + size + 1 > LINE_LIMIT) return false; // its legacy form and CR
    TextLine& line = text.lines.emplace_back();
    line.number = number;
    line.key = {static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key & 0xFF)};
    line.at = static_cast<uint32_t>(text.entries.size());
    line.size = static_cast<uint32_t>(size);
    text.entries.Grow(size);
    return true;
}

// One record line (line `number`, l in lines): into text.lines, or named
// and left out.
void ReadRecordLine(std::string_view s, uint32_t number, std::vector<Unit>& units, std::vector<uint8_t>& data,
                    Reader& r) {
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
    // Made only for a message.
    const auto key_text = [&] { return Tr("key") + std::string(" ") + ShowUnit(key, text.encoding); };
    std::size_t i = 1;
    while (i < units.size() && (units[i].ascii == ' ' || units[i].ascii == '\t')) ++i;
    if (i == units.size()) {
        r.Problem(number, 0, Join(Tr("no entries after the key, the line left out"), key_text()), false);
        return;
    }
    TextLine line;
    line.number = number;
    line.key = {static_cast<uint8_t>(key.internal >> 8), static_cast<uint8_t>(key.internal & 0xFF)};
    data.clear();
    const std::optional<Fault> fault = text.table_type == table::TableType::Characters
                                           ? ReadCharacters(units, i, text.encoding, data)
                                           : ReadPhrases(units, i, text.encoding, data);
    if (fault) {
        r.Problem(number, fault->column, Join(fault->why, key_text()), false);
        return;
    }
    text.entries.Reserve(data.size());
    line.at = static_cast<uint32_t>(text.entries.size());
    line.size = static_cast<uint32_t>(data.size());
    std::copy(data.begin(), data.end(), text.entries.End());
    text.entries.Grow(data.size());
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

// The text, its plain record lines read in one pass when `plain`.
ParsedText Read(std::string_view bytes, std::optional<Encoding> forced, bool plain) {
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
    if (!ReadHeader(lines, marks, r)) return text;
    if (text.table_type == table::TableType::Array) {
        ReadArrayLines(lines, forced, text); // always UTF-8 (qltab/array_text.h)
        return text;
    }
    if (!ChooseEncoding(bytes, lines, marks, bom, forced, r)) return text;
    text.entries.Reserve(bytes.size()); // no more than the text's bytes (two a character, the keys left out)
    text.lines.reserve(lines.size() - 1);
    const PlainCodes codes(text);
    CodeTable& table = CodeTableFor(text);
    const auto read_plain = codes.utf8 ? (codes.characters ? ReadPlainLine<true, true> : ReadPlainLine<true, false>)
                                       : (codes.characters ? ReadPlainLine<false, true> : ReadPlainLine<false, false>);
    std::vector<Unit> units;
    std::vector<uint8_t> data;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        if ((l & 0x3FF) == 0) Progress::Within(l, lines.size());
        const auto number = static_cast<uint32_t>(l + 1);
        if (!plain || !read_plain(lines[l], number, table, codes, text))
            ReadRecordLine(lines[l], number, units, data, r);
    }
    return text;
}

} // namespace

ParsedText ReadText(std::string_view bytes, std::optional<Encoding> forced) {
    return Read(bytes, forced, true);
}

ParsedText ReadTextFully(std::string_view bytes, std::optional<Encoding> forced) {
    return Read(bytes, forced, false);
}

} // namespace qltab
