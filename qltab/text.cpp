// SPDX-License-Identifier: Apache-2.0
// UTF-8 and legacy codecs over the direct tables of codesets/unicode.h.
#include "qltab/text.h"

#include <cstdio>
#include <cstring>

#include "codesets/unicode.h"

namespace qltab::text {
namespace {

namespace cs = codesets;

inline bool IsCont(uint8_t b) {
    // Continuation bytes have the form 10xxxxxx, 80h to BFh.
    return (b & 0xC0) == 0x80;
}

// Eight ASCII bytes at `p`.
inline bool AsciiWord(const char* p) {
    // Copied rather than read through a cast pointer, since p may lie at any alignment.
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    // Tests the high bit of all eight bytes at once; the byte order of the machine makes no
    // difference.
    return (w & 0x8080808080808080ULL) == 0;
}

// One UTF-8 sequence at s[i] (s[i] >= 80h): its scalar and length, or 0
// when malformed (overlong, surrogate, truncated, above U+10FFFF).
inline std::size_t DecodeSequence(const uint8_t* s, std::size_t i, std::size_t n, char32_t& c) {
    // Each branch checks that the sequence fits before it reads on. A stray continuation byte,
    // C0h, C1h and F5h upward match no branch and give 0, with c left as it was.
    const uint8_t b = s[i];
    if (b >= 0xC2 && b <= 0xDF) {
        if (i + 1 >= n || !IsCont(s[i + 1])) {
            return 0;
        }
        // C3h A9h gives 3 << 6 | 29h = E9h, that is U+00E9.
        c = (char32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (i + 2 >= n || !IsCont(s[i + 1]) || !IsCont(s[i + 2])) {
            return 0;
        }
        // E0h 9Fh BFh would be U+07FF, which fits in two bytes, and EDh A0h 80h would be U+D800,
        // the first surrogate.
        if ((b == 0xE0 && s[i + 1] < 0xA0) || (b == 0xED && s[i + 1] >= 0xA0)) {
            return 0; // overlong, surrogate
        }
        c = (char32_t(b & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (i + 3 >= n || !IsCont(s[i + 1]) || !IsCont(s[i + 2]) || !IsCont(s[i + 3])) {
            return 0;
        }
        // F0h 8Fh BFh BFh would be U+FFFF, which fits in three bytes, and F4h 90h 80h 80h would be
        // U+110000.
        if ((b == 0xF0 && s[i + 1] < 0x90) || (b == 0xF4 && s[i + 1] >= 0x90)) {
            return 0; // overlong, above U+10FFFF
        }
        c = (char32_t(b & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12) | (char32_t(s[i + 2] & 0x3F) << 6) |
            (s[i + 3] & 0x3F);
        return 4;
    }
    return 0;
}

// Returns the position after the bytes written, from which callers go on or take the length.
inline char* PutUtf8(char32_t c, char* out) {
    return EncodeUtf8(c, out);
}

TextError Error(Problem p, std::size_t offset, std::size_t column, char32_t c = 0, uint16_t code = 0) {
    return TextError{p, offset, column, c, code};
}

// The legacy character at s[i] (s[i] >= 80h): its wide index into the set's
// Unicode table, or an error.
inline bool LegacyAt(const uint8_t* s, std::size_t i, std::size_t n, uint8_t code_set, const uint16_t* to,
                     std::size_t column, std::size_t& wide, TextError& error) {
    const uint8_t lead = s[i];
    // The pair is looked up first, and what is wrong with it is sorted out only after that has
    // failed.
    if (i + 1 < n) {
        wide = cs::WideIndex(lead, s[i + 1]);
        if (wide != cs::NOT_WIDE && to[wide] != 0) {
            return true;
        }
    }
    // A byte that cannot lead in this set is reported alone. A lead at the end of the text is a
    // bad trail with the lead as its code; otherwise the code holds both bytes, also for a
    // well-formed pair that has no scalar.
    if (!cs::IsLeadByte(code_set, lead)) {
        error = Error(Problem::BAD_LEAD, i, column, 0, lead);
    } else if (i + 1 >= n) {
        error = Error(Problem::BAD_TRAIL, i, column, 0, lead);
    } else {
        error = Error(Problem::BAD_TRAIL, i, column, 0, static_cast<uint16_t>(lead << 8 | s[i + 1]));
    }
    return false;
}

} // namespace

std::string_view StripBom(std::string_view text, bool* had_bom) {
    // substr cuts at the end of the text, so a text shorter than the mark simply compares unequal.
    const bool bom = text.substr(0, UTF8_BOM.size()) == UTF8_BOM;
    if (had_bom != nullptr) {
        *had_bom = bom;
    }
    return bom ? text.substr(UTF8_BOM.size()) : text;
}

bool IsAscii(std::string_view bytes) {
    std::size_t i = 0;
    // Whole words of eight bytes first, then the up to seven bytes left over.
    for (; i + 8 <= bytes.size(); i += 8) {
        if (!AsciiWord(bytes.data() + i)) {
            return false;
        }
    }
    for (; i < bytes.size(); ++i) {
        if (static_cast<uint8_t>(bytes[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::size_t DecodeUtf8(std::string_view utf8, std::size_t i, char32_t& c) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    // The byte at i is read without a check, so i must be below the text's size. A result of 0
    // means malformed, and the caller must then advance by itself.
    if (s[i] < 0x80) {
        c = s[i];
        return 1;
    }
    return DecodeSequence(s, i, utf8.size(), c);
}

TextError ValidateUtf8(std::string_view utf8) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t column = 1;
    for (std::size_t i = 0; i < n;) {
        // Eight ASCII bytes are eight columns. Columns count characters from 1, while the offset
        // in an error counts bytes from 0.
        if (i + 8 <= n && AsciiWord(utf8.data() + i)) {
            i += 8;
            column += 8;
            continue;
        }
        if (s[i] < 0x80) {
            ++i;
        } else {
            char32_t c = 0;
            const std::size_t len = DecodeSequence(s, i, n, c);
            if (len == 0) {
                return Error(Problem::INVALID_UTF8, i, column);
            }
            i += len;
        }
        ++column;
    }
    return {};
}

Detected Detect(std::string_view text) {
    bool bom = false;
    const std::string_view body = StripBom(text, &bom);
    if (bom) {
        return {Encoding::UTF8, true};
    }
    // A text of ASCII alone is called LEGACY, as it shows no sign of UTF-8. ValidateUtf8 returns
    // an error that tests true, hence the negation. A mark at the start has decided for UTF-8
    // above without a look at the body.
    return {!IsAscii(body) && !ValidateUtf8(body) ? Encoding::UTF8 : Encoding::LEGACY, false};
}

// The buffer must hold utf8.size() bytes. That is enough: ASCII stays one byte, and a sequence of
// two to four bytes becomes two. On an error the return value counts the bytes written before the
// character at fault.
std::size_t Utf8ToLegacy(std::string_view utf8, uint8_t code_set, char* out, TextError& error) {
    error = {};
    const uint16_t* from = cs::FromUnicodeTable(code_set);
    if (from == nullptr) {
        error = Error(Problem::NO_TABLES, 0, 1);
        return 0;
    }
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const std::size_t n = utf8.size();
    char* o = out;
    std::size_t column = 1;
    for (std::size_t i = 0; i < n;) {
        if (i + 8 <= n && AsciiWord(utf8.data() + i)) {
            std::memcpy(o, utf8.data() + i, 8);
            o += 8;
            i += 8;
            column += 8;
            continue;
        }
        if (s[i] < 0x80) {
            *o++ = static_cast<char>(s[i++]);
            ++column;
            continue;
        }
        char32_t c = 0;
        const std::size_t len = DecodeSequence(s, i, n, c);
        if (len == 0) {
            error = Error(Problem::INVALID_UTF8, i, column);
            break;
        }
        // The bound keeps a scalar past the table from being used as an index; such a scalar and
        // an empty cell both count as not in the code set.
        const uint16_t code = c < cs::tables::BMP_CELLS ? from[c] : 0;
        if (code == 0) {
            error = Error(Problem::NOT_IN_CODE_SET, i, column, c);
            break;
        }
        *o++ = static_cast<char>(code >> 8);
        *o++ = static_cast<char>(code & 0xFF);
        i += len;
        ++column;
    }
    return static_cast<std::size_t>(o - out);
}

TextError Utf8ToLegacy(std::string_view utf8, uint8_t code_set, std::string& out) {
    const std::size_t start = out.size();
    // Room for the longest result after what out already holds, cut back below to what was
    // written. After an error the converted beginning stays in out.
    out.resize(start + utf8.size());
    TextError error;
    const std::size_t written = Utf8ToLegacy(utf8, code_set, out.data() + start, error);
    out.resize(start + written);
    return error;
}

// The buffer needs the room that the string overload below reserves with MaxUtf8Size, since a
// two-byte code can become three bytes.
std::size_t LegacyToUtf8(std::string_view legacy, uint8_t code_set, char* out, TextError& error,
                         std::vector<OneWay>* one_way) {
    error = {};
    const uint16_t* to = cs::ToUnicodeTable(code_set);
    if (to == nullptr) {
        error = Error(Problem::NO_TABLES, 0, 1);
        return 0;
    }
    const uint16_t* from = cs::FromUnicodeTable(code_set);
    const auto* s = reinterpret_cast<const uint8_t*>(legacy.data());
    const std::size_t n = legacy.size();
    char* o = out;
    std::size_t column = 1;
    for (std::size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            if (i + 8 <= n && AsciiWord(legacy.data() + i)) {
                std::memcpy(o, legacy.data() + i, 8);
                o += 8;
                i += 8;
                column += 8;
                continue;
            }
            *o++ = static_cast<char>(s[i++]);
            ++column;
            continue;
        }
        std::size_t wide = 0;
        // The index is worked out in place for speed. A lead of 80h makes it wrap to a huge
        // number, so the next test has to refuse that lead before it reads to[wide].
        if (i + 1 < n && s[i + 1] >= 0x40 && s[i + 1] <= 0xFE && s[i] <= 0xFE) {
            wide = static_cast<std::size_t>(s[i] - 0x81) * cs::tables::WIDE_TRAILS + (s[i + 1] - 0x40);
        }
        if (s[i] < 0x81 || i + 1 >= n || s[i + 1] < 0x40 || s[i + 1] > 0xFE || s[i] > 0xFE || to[wide] == 0) {
            // Reached for a pair that the quick test refuses: LegacyAt either finds the index
            // after all or fills in the error that ends the loop.
            if (!LegacyAt(s, i, n, code_set, to, column, wide, error)) {
                break;
            }
        }
        const char32_t c = to[wide];
        if (one_way != nullptr) {
            const auto code = static_cast<uint16_t>(s[i] << 8 | s[i + 1]);
            // Two codes may share one scalar, and the way back leads to one of them. The other is
            // recorded here, since converting the text back would change it.
            if (from[c] != code) {
                one_way->push_back({i, column, code, c});
            }
        }
        o = PutUtf8(c, o);
        i += 2;
        ++column;
    }
    return static_cast<std::size_t>(o - out);
}

TextError LegacyToUtf8(std::string_view legacy, uint8_t code_set, std::string& out, std::vector<OneWay>* one_way) {
    const std::size_t start = out.size();
    out.resize(start + MaxUtf8Size(legacy.size()));
    TextError error;
    const std::size_t written = LegacyToUtf8(legacy, code_set, out.data() + start, error, one_way);
    out.resize(start + written);
    return error;
}

TextError ValidateLegacy(std::string_view legacy, uint8_t code_set) {
    const uint16_t* to = cs::ToUnicodeTable(code_set);
    if (to == nullptr) {
        return Error(Problem::NO_TABLES, 0, 1);
    }
    const auto* s = reinterpret_cast<const uint8_t*>(legacy.data());
    const std::size_t n = legacy.size();
    // Most lines are valid: a scan without columns first, the error only after it.
    std::size_t at = 0;
    while (at < n) {
        const uint8_t lead = s[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // A character of the set: lead 81h-FEh, trail 40h-FEh, with a scalar.
        const unsigned row = lead - 0x81u;
        // Unsigned arithmetic lets one comparison test both ends: a trail of 20h wraps to a huge
        // number and fails like one that is too high. A lead at the end of the text gets the first
        // value out of range.
        const unsigned cell = at + 1 < n ? s[at + 1] - 0x40u : cs::tables::WIDE_TRAILS;
        // The table is read last, once row and cell are known to lie inside it.
        if (row > 0xFE - 0x81 || cell >= cs::tables::WIDE_TRAILS || to[row * cs::tables::WIDE_TRAILS + cell] == 0) {
            break;
        }
        at += 2;
    }
    // A pair is stepped over only when both its bytes are there, so at cannot pass n.
    if (at == n) return {};
    std::size_t column = 1;
    TextError error;
    for (std::size_t i = 0; i < n; ++column) {
        if (i + 8 <= n && AsciiWord(legacy.data() + i)) {
            i += 8;
            // Seven, because the loop's own ++column adds the eighth.
            column += 7;
            continue;
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t wide = 0;
        if (!LegacyAt(s, i, n, code_set, to, column, wide, error)) {
            return error;
        }
        i += 2;
    }
    return {};
}

TextError ConvertLegacy(std::string_view legacy, uint8_t from, uint8_t to, std::string& out) {
    if (!cs::HasTables(to)) {
        return Error(Problem::NO_TABLES, 0, 1);
    }
    if (from == to) {
        const TextError error = ValidateLegacy(legacy, from);
        // With the same set on both sides nothing is converted: the valid beginning is appended,
        // or the whole text when there is no error.
        out.append(legacy.substr(0, error ? error.offset : legacy.size()));
        return error;
    }
    const uint16_t* unicode = cs::ToUnicodeTable(from);
    if (unicode == nullptr) {
        return Error(Problem::NO_TABLES, 0, 1);
    }
    const std::size_t start = out.size();
    // The length cannot grow, as one byte gives one and two give two. The loop does not resize
    // out, so the pointer o stays valid.
    out.resize(start + legacy.size());
    char* o = out.data() + start;
    const auto* s = reinterpret_cast<const uint8_t*>(legacy.data());
    const std::size_t n = legacy.size();
    std::size_t column = 1;
    TextError error;
    for (std::size_t i = 0; i < n; ++column) {
        if (s[i] < 0x80) {
            *o++ = static_cast<char>(s[i++]);
            continue;
        }
        std::size_t wide = 0;
        if (!LegacyAt(s, i, n, from, unicode, column, wide, error)) {
            break;
        }
        const auto code = static_cast<uint16_t>(s[i] << 8 | s[i + 1]);
        const uint16_t converted = cs::ConvertCode(from, to, code);
        if (converted == 0) {
            // The character is valid in the first set but has no counterpart in the second, so the
            // error carries both its scalar and its code.
            error = Error(Problem::NOT_IN_CODE_SET, i, column, unicode[wide], code);
            break;
        }
        *o++ = static_cast<char>(converted >> 8);
        *o++ = static_cast<char>(converted & 0xFF);
        i += 2;
    }
    // Measured from the start of out, not from `start`, so the text that was there before is kept.
    out.resize(static_cast<std::size_t>(o - out.data()));
    return error;
}

std::size_t CountCharacters(std::string_view legacy, uint8_t code_set) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < legacy.size(); ++count) {
        const auto b = static_cast<uint8_t>(legacy[i]);
        // A lead byte takes the next byte with it whatever that is, and a lead at the very end
        // counts as one character. Malformed text is thus counted too, without an error.
        i += b >= 0x80 && cs::IsLeadByte(code_set, b) && i + 1 < legacy.size() ? 2 : 1;
    }
    return count;
}

bool AppendUtf8(uint8_t code_set, uint16_t code, std::string& out) {
    const uint16_t* to = cs::ToUnicodeTable(code_set);
    const std::size_t wide = cs::WideIndex(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
    if (to == nullptr || wide == cs::NOT_WIDE || to[wide] == 0) {
        return false;
    }
    // Three bytes are enough, because the table's scalars have 16 bits and so lie below U+10000.
    char buffer[3];
    out.append(buffer, static_cast<std::size_t>(PutUtf8(to[wide], buffer) - buffer));
    return true;
}

std::string UPlus(char32_t c) {
    char buffer[16];
    // At least four digits, more where needed: U+0009, U+1F600.
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

std::string ShownLine(std::string_view utf8) {
    constexpr std::size_t SHOWN_MAX = 40;
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // Tested before the next character is read, so a text of exactly 40 characters is shown
        // whole, without dots.
        if (shown == SHOWN_MAX) return out + "...";
        char32_t c = 0;
        std::size_t n = DecodeUtf8(utf8, i, c);
        if (n == 0) {
            c = 0xFFFD;
            n = 1;
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            // Control characters are spelled out, a tab as <U+0009>, so that they cannot act on
            // the terminal. Each counts as one of the 40.
            out += "<" + UPlus(c) + ">";
        } else {
            out.append(utf8.substr(i, n));
        }
        i += n;
        ++shown;
    }
    return out;
}

} // namespace qltab::text
