// SPDX-License-Identifier: Apache-2.0
// Text codecs of qltab: UTF-8 and the legacy bytes of a code set (0, 11, 13,
// 14; see codesets/unicode.h) to and from each other, with errors that say
// where and what. Single bytes below 80h (ASCII: the header line, blanks,
// CR, LF) pass through every conversion unchanged.
//
// "Legacy bytes" are what lexvan reads and writes: ASCII bytes and the two
// bytes (lead, trail) of each double-byte character of the code set.
//
// Every conversion writes into a caller's buffer of the stated size or
// appends to a std::string (grown once per call); none allocates per
// character. Offsets are 0-based bytes of the input; columns are 1-based
// characters (an ASCII byte, a UTF-8 sequence or a double-byte character
// each count one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qltab::text {

enum class Problem : uint8_t {
    NONE,
    INVALID_UTF8,    // malformed, overlong, surrogate, truncated or above U+10FFFF
    NOT_IN_CODE_SET, // `character` has no code in the target set (above U+FFFF included)
    BAD_LEAD,        // legacy: a byte 80h-FFh that begins no character of the set
    BAD_TRAIL,       // legacy: a lead byte without a trail byte that makes a character
    NO_TABLES,       // the code set has no tables
};

struct TextError {
    Problem problem = Problem::NONE;
    std::size_t offset = 0; // of the first byte of the offending character
    std::size_t column = 0; // 1-based
    char32_t character = 0; // NOT_IN_CODE_SET: the character
    uint16_t code = 0;      // NOT_IN_CODE_SET from legacy: its code in the source set;
                            // BAD_LEAD: the byte; BAD_TRAIL: lead << 8 | trail, or the
                            // lead alone when it is the last byte
    explicit operator bool() const { return problem != Problem::NONE; }
};

// A character that reaches Unicode but would come back as another code (the
// doubled cp950 codes, see codesets::RoundTrips).
struct OneWay {
    std::size_t offset = 0;
    std::size_t column = 0;
    uint16_t code = 0;
    char32_t character = 0;
};

inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// The text without a leading UTF-8 byte order mark; `had_bom` (if given)
// says whether there was one.
std::string_view StripBom(std::string_view text, bool* had_bom = nullptr);

// One scalar of UTF-8 at utf8[i]: its length (1 for ASCII), or 0 when the
// sequence is malformed (as ValidateUtf8 judges it).
std::size_t DecodeUtf8(std::string_view utf8, std::size_t i, char32_t& c);

// Bytes below 80h only.
bool IsAscii(std::string_view bytes);

// The first problem of UTF-8 text (NONE when valid).
TextError ValidateUtf8(std::string_view utf8);

enum class Encoding : uint8_t { UTF8, LEGACY };
struct Detected {
    Encoding encoding = Encoding::LEGACY;
    bool bom = false;
};
// A text with a BOM, or valid UTF-8 with a byte 80h or above, is UTF-8;
// anything else (ASCII only included) is legacy.
Detected Detect(std::string_view text);

// UTF-8 -> legacy bytes of `code_set`. Never longer than the input: `out`
// holds at least utf8.size() bytes. Returns the bytes written, up to the
// first error, which goes to `error` (cleared on success).
std::size_t Utf8ToLegacy(std::string_view utf8, uint8_t code_set, char* out, TextError& error);
// Appends; on an error, what comes before it.
TextError Utf8ToLegacy(std::string_view utf8, uint8_t code_set, std::string& out);

// Legacy bytes of `code_set` -> UTF-8. `out` holds MaxUtf8Size(legacy.size())
// bytes. Doubled cp950 codes convert, and are listed in `one_way` if given.
inline constexpr std::size_t MaxUtf8Size(std::size_t legacy_size) {
    return legacy_size + (legacy_size + 1) / 2;
}
std::size_t LegacyToUtf8(std::string_view legacy, uint8_t code_set, char* out, TextError& error,
                         std::vector<OneWay>* one_way = nullptr);
TextError LegacyToUtf8(std::string_view legacy, uint8_t code_set, std::string& out,
                       std::vector<OneWay>* one_way = nullptr);

// Legacy bytes of a code set checked with its lead-byte and character tables.
TextError ValidateLegacy(std::string_view legacy, uint8_t code_set);

// Legacy bytes of `from` -> legacy bytes of `to` (the same length); from ==
// to copies after validation. A character without an equivalent is
// NOT_IN_CODE_SET with its code and character.
TextError ConvertLegacy(std::string_view legacy, uint8_t from, uint8_t to, std::string& out);

// Characters in legacy bytes (valid ones; a double-byte character counts one).
std::size_t CountCharacters(std::string_view legacy, uint8_t code_set);

// One code of a set -> UTF-8 appended; false (nothing appended) when it is
// not a character of the set.
bool AppendUtf8(uint8_t code_set, uint16_t code, std::string& out);

// A scalar of the BMP as UTF-8 at `out` (1 to 3 bytes); the end.
inline char* EncodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// "U+4E2D" (at least four hex digits), for messages.
std::string UPlus(char32_t c);

// UTF-8 for a message: a control character (C0, DEL, C1) as "<U+001B>",
// since raw it would act on the terminal (a zero byte would end the
// message); cut after 40 characters ("...").
std::string ShownLine(std::string_view utf8);

} // namespace qltab::text
