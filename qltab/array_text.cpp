// SPDX-License-Identifier: Apache-2.0
// Array tables as text (qltab/array_text.h): the writer of a record's line,
// the reader of one line, and the table of a text's lines.
#include "qltab/array_text.h"

#include <cstdio>
#include <new>
#include <utility>

#include "qltab/progress.h"
#include "qltab/text.h"
#include "qltab/tr.h"
#include "qltab/unicode_map.h"

namespace qltab {

namespace {

// The largest record data a block holds: the block less the record head and
// its stop byte.
constexpr std::size_t MAX_ARRAY_DATA = table::STORE_BLOCK_SIZE - 1 - 4;
// Output uses capitals only, while HexValue reads both cases.
constexpr char HEX[] = "0123456789ABCDEF";

// Gives 0 to 15, or -1 for any other character: 'B' is 66 - 65 + 10 = 11. Callers also use -1 for
// a position past the end, so one test below zero covers both cases.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// White space beyond ASCII: an editor's or a tool's trimming of blanks at a
// line's end takes it (U+3000, the ideographic space, is in every code set).
bool IsWhiteSpace(char32_t u) {
    return u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 ||
           u == 0x202F || u == 0x205F || u == 0x3000;
}

// Writes 3Dh as "=3D". The sign '=' is itself a byte below 80h, so it too appears in escaped form
// and a bare '=' in the data can only start an escape.
void AppendByte(uint8_t b, std::string& out) {
    out += '=';
    out += HEX[b >> 4];
    out += HEX[b & 0x0F];
}

// An ASCII byte of a line, for messages.
std::string ShowAscii(uint8_t c) {
    if (c == ' ') return Tr("a blank");
    if (c == '\t') return Tr("a tab");
    if (c < 0x20 || c == 0x7F) return text::UPlus(c);
    return std::string("'") + static_cast<char>(c) + "'";
}

// One line's record into text.lines, or its problem named.
void ReadArrayLine(std::string_view s, uint32_t number, ParsedText& text) {
    // Columns count from 1, and 0 means the whole line. The false marks a problem that costs this
    // line only; the places that give up the whole text pass true.
    auto left_out = [&](uint32_t column, std::string what) {
        text.problems.push_back(Problem{number, column, std::move(what), false});
    };
    if (s.empty()) {
        left_out(1, Tr("an empty line, left out"));
        return;
    }
    unsigned key = 0;
    // A short line runs into -1 at its first missing digit: "12" is reported at column 3.
    for (std::size_t i = 0; i < 4; ++i) {
        const int v = i < s.size() ? HexValue(s[i]) : -1;
        if (v < 0) {
            left_out(
                static_cast<uint32_t>(i + 1),
                Tr("an array line begins with its key, four hexadecimal digits (0001 to 7FFF), the line left out"));
            return;
        }
        key = key << 4 | static_cast<unsigned>(v);
    }
    if (key == 0) {
        left_out(1, Tr("key 0000 is the end mark of the records (array keys are 0001 to 7FFF), the line left out"));
        return;
    }
    if (key > 0x7FFF) {
        left_out(1, Fill(Tr("key {1}: bit 7 of its first byte is set (array keys are 0001 to 7FFF), the line left out"),
                         {std::string(s.substr(0, 4))}));
        return;
    }
    const std::string key_text = ArrayKeyText(static_cast<uint16_t>(key));
    TextLine line;
    line.number = number;
    // The key is kept with bit 7 of its first byte set, so 0123h is held as 81h 23h.
    // BuildArrayTable clears the bit again when it writes the record.
    line.key = {static_cast<uint8_t>(key >> 8 | 0x80), static_cast<uint8_t>(key & 0xFF)};
    // A line of just four digits is valid and gives a record without data, which is also how
    // ExportArray writes one.
    if (s.size() > 4) {
        if (s[4] != ' ') {
            left_out(5, Tr("the key is followed by one blank and the data, the line left out") + (", " + key_text));
            return;
        }
        // ExportArray writes no blank after a key without data, so a lone blank here does not come
        // from it.
        if (s.size() == 5) {
            left_out(5, Tr("a blank at the end of the line, the line left out") + (", " + key_text));
            return;
        }
    }
    // The data: characters (two bytes of the internal code each) and "=HH" (one byte each).
    uint32_t column = 5;
    // Two counters run side by side: i counts bytes and column counts characters, for the
    // messages. The first data character is at byte index 5 and column 6; a character of three
    // UTF-8 bytes moves i by 3 but column by 1.
    for (std::size_t i = 5; i < s.size();) {
        ++column;
        const auto b = static_cast<uint8_t>(s[i]);
        if (b == '=') {
            // The bounds are tested before each read, so a line ending in "=" or "=4" is refused
            // without reading past its end.
            const int hi = i + 1 < s.size() ? HexValue(s[i + 1]) : -1;
            const int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                left_out(column,
                         Tr("\"=\" without two hexadecimal digits after it, the line left out") + (", " + key_text));
                return;
            }
            line.data.push_back(static_cast<uint8_t>(hi << 4 | lo));
            i += 3;
            column += 2;
        } else if (b < 0x80) {
            left_out(column, Fill(Tr("{1} in the data: a byte below 80h is written as \"=\" and two hexadecimal "
                                     "digits, the line left out"),
                                  {ShowAscii(b)}) +
                                 ", " + key_text);
            return;
        } else {
            char32_t c = 0;
            // Returns the number of bytes the character takes, with 0 for a malformed sequence; i
            // moves on by that number only once the character has been stored.
            const std::size_t n = text::DecodeUtf8(s, i, c);
            if (n == 0) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "0x%02X", static_cast<unsigned>(b));
                left_out(column, Tr("not UTF-8, the line left out") +
                                     (", " + (Tr("byte") + (" " + std::string(buffer)))) + ", " + key_text);
                return;
            }
            // Zero means that the character has no internal code. Otherwise the code is stored
            // with its high byte first, the order in which AppendArrayData reads it back.
            const uint16_t code = InternalFromUnicode(c);
            if (code == 0) {
                std::string shown;
                AppendUtf8(shown, c);
                left_out(column, shown + " (" + text::UPlus(c) +
                                     "): " + Tr("in none of the code sets (Big5, GB 2312, EUC-KR), the line left out") +
                                     ", " + key_text);
                return;
            }
            line.data.push_back(static_cast<uint8_t>(code >> 8));
            line.data.push_back(static_cast<uint8_t>(code & 0xFF));
            i += n;
        }
    }
    // Measured on the decoded bytes, since "=41" is three characters of text but one byte of data.
    // BuildArrayTable relies on this limit: a record that passes fits an empty block.
    if (line.data.size() > MAX_ARRAY_DATA) {
        left_out(0, Fill(Tr("record data of {1} bytes, more than a record holds ({2}), the line left out"),
                         {std::to_string(line.data.size()), std::to_string(MAX_ARRAY_DATA)}) +
                        ", " + key_text);
        return;
    }
    // Each problem above returns before this point, so a line is taken over whole or not at all.
    text.lines.push_back(std::move(line));
}

} // namespace

// Masks bit 7 of the first byte, so the plain key 0123h and its stored form 8123h both give
// "0123".
std::string ArrayKey(uint16_t key) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(key & 0x7FFF));
    return buffer;
}

// Takes exactly four digits of either case and the same range as an array line: "00a1" gives
// 00A1h, while "A1", "0000" and "8000" give nothing.
std::optional<uint16_t> ParseArrayKey(std::string_view s) {
    if (s.size() != 4) return std::nullopt;
    unsigned key = 0;
    for (const char c : s) {
        const int v = HexValue(c);
        if (v < 0) return std::nullopt;
        key = key << 4 | static_cast<unsigned>(v);
    }
    if (key == 0 || key > 0x7FFF) return std::nullopt;
    return static_cast<uint16_t>(key);
}

std::string ArrayKeyText(uint16_t key) {
    return Tr("key") + std::string(" ") + ArrayKey(key);
}

// At each position a pair of bytes is tried as a character, and if that fails one byte is written
// as "=HH". ReadArrayLine can restore the same bytes from this text. A null shown sets no further
// condition; otherwise it can turn a character down, which is then written as escapes.
void AppendArrayData(std::span<const uint8_t> data, int code_set, std::string& out, bool (*shown)(char32_t)) {
    for (std::size_t i = 0; i < data.size();) {
        if (i + 1 < data.size() && data[i] >= 0x80) {
            const auto code = static_cast<uint16_t>(data[i] << 8 | data[i + 1]);
            const char32_t u = InternalToUnicode(code);
            // A character only where it comes back at the same code (not 十 at A2CC, whose scalar gives A451),
            // and never white space, which trimming would drop unseen.
            if (u != 0 && !IsWhiteSpace(u) && InternalFromUnicode(u) == code && InCodeSet(code, code_set) &&
                (!shown || shown(u))) {
                AppendUtf8(out, u);
                i += 2;
                continue;
            }
        }
        // Only one byte is consumed, so the following byte gets its own chance to begin a
        // character. A byte below 80h and a last byte without a partner also end up here.
        AppendByte(data[i++], out);
    }
}

// With a sink the text is handed over in pieces and the returned text is empty, leaving only the
// notes. Without one the whole text is returned.
ExportedText ExportArray(const table::Records& records, const table::Header& header, const ExportOptions& options) {
    constexpr std::size_t CHUNK = 32768; // bytes handed to a sink at a time
    ExportedText out;
    std::string& text = out.text;
    text = "/UTF8 /CS" + std::to_string(header.code_set) + " /TF2\n";
    // One note is enough however many reserved bytes are set, so the loop stops at the first.
    for (const uint8_t b : header.reserved) {
        if (b != 0) {
            out.notes.push_back(
                Tr("the table's header holds reserved bytes that are not zero; a table built from the text has zeros"));
            break;
        }
    }
    for (const table::Record record : records) {
        text += ArrayKey(record.key());
        // The blank is written only when data follows, because ReadArrayLine refuses a line that
        // ends in one.
        if (!record.data().empty()) {
            text += ' ';
            AppendArrayData(record.data(), header.code_set, text);
        }
        text += '\n';
        // Tested only after a complete line, so a piece ends at a line end and may be somewhat
        // longer than CHUNK. Clearing the text afterwards keeps the next piece from repeating it.
        if (options.sink && text.size() >= CHUNK) {
            options.sink(text);
            text.clear();
        }
    }
    // Hands over the remainder below CHUNK, and skips the call when the last record has just
    // emptied the text.
    if (options.sink) {
        if (!text.empty()) options.sink(text);
        text.clear();
    }
    return out;
}

void ReadArrayLines(const std::vector<std::string_view>& lines, std::optional<Encoding> forced, ParsedText& text) {
    text.encoding = Encoding::Utf8;
    // A forced encoding other than UTF-8 refuses the whole text before a line is read, so
    // text.lines gains nothing here.
    if (forced && *forced != Encoding::Utf8) {
        text.problems.push_back(Problem{
            0, 0, Fill(Tr("an array table's text is read as UTF-8 only, not as {1}"), {EncodingName(*forced)}), true});
        return;
    }
    // Index 0 is skipped: it is the place of the line of switches that ExportArray writes first.
    // Messages count lines from 1, hence l + 1.
    for (std::size_t l = 1; l < lines.size(); ++l) {
        // Reports progress once every 1024 lines, when the low ten bits of the index are zero.
        if ((l & 0x3FF) == 0) Progress::Within(l, lines.size());
        ReadArrayLine(lines[l], static_cast<uint32_t>(l + 1), text);
    }
}

// Builds the bytes of a table file in memory and lets Table::Load read them, so the result has
// passed the same loader as any other image given to it. Records keep the order of text.lines, and
// no test for order or repeated keys is made here. Failures go to the report and give nullopt;
// writing only adds to the overflow message that nothing was written.
std::optional<table::Table> BuildArrayTable(const std::string& name, const ParsedText& text, bool writing,
                                            Report& report) try {
    table::Header header;
    header.type = table::TableType::Array;
    header.code_set = static_cast<uint8_t>(text.code_set);
    const auto head = header.Serialize();
    std::vector<uint8_t> file(head.begin(), head.end());
    // Blocks filled to their room (the loosest placement the loader tries): a
    // record that finds no room in the third block is the line that overflows.
    uint32_t used = 0;
    // Counts blocks only to find the line that overflows. The file itself holds the records back
    // to back, with no mark or padding where a block ends.
    int block = 0;
    for (const TextLine& line : text.lines) {
        // The 4 is the record head: two bytes of key and two of length.
        const auto size = static_cast<uint32_t>(4 + line.data.size());
        // The extra 1 keeps room for the block's stop byte. A record that does not fit moves whole
        // to the next block, and the space left behind stays unused in this count.
        if (used > 0 && used + size + 1 > table::STORE_BLOCK_SIZE) {
            if (++block == table::MAX_STORE_BLOCKS) {
                report.At(name,
                          Problem{line.number, 0,
                                  Fill(Tr("the records need more than three blocks: this line's record needs {1} "
                                          "bytes, and the third block has {2} bytes left"),
                                       {std::to_string(size), std::to_string(table::STORE_BLOCK_SIZE - 1 - used)}) +
                                      (writing ? std::string("; ") + Tr("nothing written") : std::string()) + ", " +
                                      ArrayKeyText(static_cast<uint16_t>(line.key[0] << 8 | line.key[1])),
                                  true});
                return std::nullopt;
            }
            used = 0;
        }
        used += size;
        // The key goes out high byte first, but the length low byte first: 300 bytes of data
        // (012Ch) are written as 2Ch 01h.
        file.push_back(static_cast<uint8_t>(line.key[0] & 0x7F));
        file.push_back(line.key[1]);
        file.push_back(static_cast<uint8_t>(line.data.size() & 0xFF));
        file.push_back(static_cast<uint8_t>(line.data.size() >> 8));
        file.insert(file.end(), line.data.begin(), line.data.end());
    }
    // Two zero bytes form the key 0000 that ends the records, which is why ReadArrayLine refuses
    // that key.
    file.push_back(0);
    file.push_back(0);
    table::Result<table::Table> loaded = table::Table::Load(file);
    if (!loaded.ok()) {
        report.Fail(name, loaded.error().code == table::Error::OutOfMemory ? Tr("out of memory")
                                                                           : Tr(table::ErrorName(loaded.error().code)));
        return std::nullopt;
    }
    return std::move(loaded).value();
} catch (const std::bad_alloc&) {
    // The handler covers the whole function body, including the growth of the file bytes. The
    // locals are already destroyed here, so only the parameters can be used.
    report.Fail(name, Tr("out of memory"));
    return std::nullopt;
}

} // namespace qltab
