// SPDX-License-Identifier: Apache-2.0
// Reading a table text: its header line, its record lines, and the building
// of a new table or the merge into an existing one.
//
// The first line names the code set ("/IC" and decimal digits) and the table
// type ("/TF" and one digit). Every further line is one record: a key
// character, optional blanks, then characters written together (type 0) or
// phrases separated by one space (type 1), ended by CR LF. The text ends at
// the end of the file or at the first 1Ah. Each line is converted in place
// into the internal code and parsed over its own text in line_buffer.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lexvan/lexvan.h"
#include "lexvan/report.h"
#include "lexvan/state.h"
#include "lexvan/stops.h"
#include "protocol/resident_calls.h"
#include "resident/resident.h"

namespace lexvan {

namespace {

constexpr uint8_t LF = 0x0A;
constexpr uint8_t EOF_MARK = 0x1A;
constexpr int MAX_LINE = 256; // bytes before the line feed

// ReadTextLine results beside 1 (a line) and 0 (the end of the text).
constexpr int16_t LINE_UNTERMINATED = 2;

// The three warnings about a record line: its key, its conversion, its data.
enum class LineFault { Key, Conversion, Data };

void LineWarning(int16_t line, LineFault fault) {
    if (fault == LineFault::Conversion) {
        ReportWarning("> %s ! %s%s%5d %s%s%s%s !!!\n\a",
                      {Msg::MSG_WARNING, Msg::MSG_SOURCE_FILE, Msg::MSG_ORDINAL, line, Msg::MSG_LINE, Msg::MSG_DATA,
                       Msg::MSG_CONVERT, Msg::MSG_ERROR});
        return;
    }
    ReportWarning("> %s ! %s%s%5d %s%s%s !!!\n\a",
                  {Msg::MSG_WARNING, Msg::MSG_SOURCE_FILE, Msg::MSG_ORDINAL, line, Msg::MSG_LINE,
                   fault == LineFault::Key ? Msg::MSG_INDEX : Msg::MSG_DATA, Msg::MSG_ERROR});
}

// The position of the first line feed or 1Ah in bytes [p, limit), or limit:
// sixteen bytes a step where SSE2 is there, else by memchr.
int64_t FindLineStop(const uint8_t* bytes, int64_t p, int64_t limit) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(static_cast<char>(LF));
    const __m128i eof = _mm_set1_epi8(static_cast<char>(EOF_MARK));
    const auto stops = [&](int64_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, eof))));
    };
    for (; p + 16 <= limit; p += 16) {
        if (const unsigned found = stops(p); found != 0) return p + std::countr_zero(found);
    }
    if (p < limit && limit >= 16) { // the rest, as the last bytes of the sixteen that end at limit
        const int64_t at = limit - 16;
        const unsigned found = stops(at) >> (p - at);
        return found != 0 ? p + std::countr_zero(found) : limit;
    }
    for (; p < limit; ++p) {
        if (bytes[p] == LF || bytes[p] == EOF_MARK) return p;
    }
    return limit;
#else
    int64_t q = limit;
    for (const int stop : {LF, EOF_MARK}) {
        if (const void* at = std::memchr(bytes + p, stop, static_cast<std::size_t>(q - p))) {
            q = static_cast<const uint8_t*>(at) - bytes;
        }
    }
    return q;
#endif
}

// n bytes from src to dst (apart), in pieces of sixteen, eight, four or one
// that overlap where n is not a multiple of them: no call for a short line.
void CopyLine(uint8_t* dst, const uint8_t* src, std::size_t n) {
    if (n >= 16) {
        for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(dst + i, src + i, 16);
        std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n > 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

} // namespace

// Reads one line of the source in memory, from source_cursor, into buffer:
// its bytes, a line feed and a zero byte. Returns 1 for a line, 0 at the end
// of the text (the end of the file or a 1Ah before any byte of a line),
// LINE_UNTERMINATED for a last line that has bytes but no line feed, ended
// by the end of the file or by a 1Ah (nothing stored). The bytes are read as
// one by one: a line ends at its line feed or 1Ah, or at the last byte of
// the file (the position reaching source_size), so a byte FFh is ordinary
// data; the cursor is left past the last byte read. More than 256 bytes
// before the line feed stops the run. The line's end is found by one scan.
int16_t ReadTextLine(uint8_t* buffer) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(state.source_bytes.data());
    const auto size = static_cast<int64_t>(state.source_bytes.size());
    const int64_t p = state.source_cursor;
    if (p >= size) return 0;
    const int64_t limit = std::min(size, p + MAX_LINE + 1);
    const int64_t q = FindLineStop(bytes, p, limit);                  // the first line feed or 1Ah, or limit
    const int64_t last = std::max<int64_t>(state.source_size - 1, p); // its position reaches source_size
    const int64_t longest = p + MAX_LINE;                             // the byte that makes the line too long
    // The bytes before `end` into buffer, the cursor at `cursor`.
    const auto take = [&](int64_t end, int64_t cursor) {
        CopyLine(buffer, bytes + p, static_cast<std::size_t>(end - p));
        state.source_cursor = cursor;
    };
    if (q <= last && q <= longest) { // a line feed or 1Ah (q < size: last is below size)
        take(q, q + 1);
        if (bytes[q] == EOF_MARK) return q > p ? LINE_UNTERMINATED : 0;
        buffer[q - p] = LF;
        buffer[q - p + 1] = 0;
        return 1;
    }
    if (last <= longest) { // then last < q
        take(last, last + 1);
        return LINE_UNTERMINATED;
    }
    take(longest + 1, longest + 1);
    StopSourceFormat();
}

void ParseTextHeader() {
    uint8_t* line = state.line_buffer.data();
    if (ReadTextLine(line) != 1) StopSourceFormat();
    const table::TextHeader header = table::ParseTextHeader(line);
    if (header.code_set_error != table::Error::None) StopEngineError(header.code_set_error);
    state.text_code_set = static_cast<int16_t>(header.code_set);
    if (IsCodeSetAvailable(state.text_code_set) == 0) {
        StopTextCode(state.text_code_set);
    }
    if (header.type_error != table::Error::None) StopEngineError(header.type_error);
    state.text_table_type = header.table_type;
}

// The record lines' data, written over the text (line_buffer + 2).
uint16_t ParseCharacterList(uint8_t* text) {
    return table::ParseCharacterList(text, text);
}

uint16_t ParsePhraseList(uint8_t* text) {
    return table::ParsePhraseList(text, text);
}

void ImportLines() {
    uint8_t* line = state.line_buffer.data();
    int16_t number = 2;
    for (;;) {
        int16_t got = ReadTextLine(line);
        if (got == 0) break;
        if (got == LINE_UNTERMINATED) {
            LineWarning(number, LineFault::Data);
            break;
        }
        if ((line[0] & 0x80) == 0) {
            LineWarning(number, LineFault::Key);
        } else if (const uint16_t ax = resident::ConvertLine(static_cast<uint8_t>(state.text_code_set), INTERNAL_CODE,
                                                             line, state.line_buffer.size());
                   ax != protocol::CONVERTED) {
            if (protocol::Unanswered(protocol::CONVERT_LINE, ax)) StopResidentAbsent();
            LineWarning(number, LineFault::Conversion);
        } else {
            state.line_data_length =
                state.text_table_type == TYPE_CHARACTERS ? ParseCharacterList(line + 2) : ParsePhraseList(line + 2);
            if (state.line_data_length == 0) {
                LineWarning(number, LineFault::Data);
            } else {
                StoreLine();
            }
        }
        number = static_cast<int16_t>(number + 1);
    }
    FlushStore();
}

void ImportNewTable() {
    WriteTableHeader();
    AllocateBlock(state.engine.store.last_block);
    ImportLines();
}

// Array tables carry no record lines that this converter reads: the new
// target stays empty.
void ImportArray() {}

void MergeTable() {
    LoadTable(state.target_file);
    std::fclose(state.target_file);
    state.target_file = nullptr;

    const std::string path = state.arguments[2];
    if (!state.target_writer) state.target_writer = std::make_unique<host::SafeFile>();
    if (!state.target_writer->Open(path)) { // the lock taken at the first open is kept
        state.target_writer.reset();
        StopTargetOpen();
    }
    state.target_is_table = true;
    WriteTableHeader();
    ImportLines();
}

// An existing array table stays as it was.
void MergeArray() {}

} // namespace lexvan
