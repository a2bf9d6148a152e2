// SPDX-License-Identifier: Apache-2.0
// Table-to-text export.
//
// The text (its layout: table/text_format.h): the header line, then for
// every line of every record a line break, the key converted into the
// text's code set and the line's content, and at the end a line break and
// 1Ah. The store is converted in place, record by record (type 0) or phrase
// by phrase (type 1), and each block is released once written. Every scan
// stays inside its record.
#include <cstring>

#include "lexvan/lexvan.h"
#include "lexvan/report.h"
#include "lexvan/state.h"
#include "lexvan/stops.h"
#include "protocol/resident_calls.h"
#include "resident/resident.h"

namespace lexvan {

namespace {

using table::LINE_DATA_MAX;
using table::TEXT_END;

// The text goes to the target's writer in pieces of a few kilobytes.
struct OutBuffer {
    uint8_t bytes[4096];
    std::size_t n = 0;
};
OutBuffer g_out;

void FlushOut() {
    if (g_out.n > 0) state.target_writer->Write(g_out.bytes, g_out.n);
    g_out.n = 0;
}

void Out(const void* data, std::size_t n) {
    if (g_out.n + n > sizeof(g_out.bytes)) {
        FlushOut();
        if (n > sizeof(g_out.bytes)) {
            state.target_writer->Write(data, n);
            return;
        }
    }
    std::memcpy(g_out.bytes + g_out.n, data, n);
    g_out.n += n;
}

// A phrase: a few double-byte characters, copied one at a time without a call.
void OutPhrase(const uint8_t* data, std::size_t n) {
    if (n > 16 || n % 2 != 0 || g_out.n + n > sizeof(g_out.bytes)) {
        Out(data, n);
        return;
    }
    uint8_t* to = g_out.bytes + g_out.n;
    g_out.n += n;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        std::memcpy(to + i, data + i, 2);
    }
}

void OutByte(uint8_t b) {
    if (g_out.n == sizeof(g_out.bytes)) FlushOut();
    g_out.bytes[g_out.n++] = b;
}

void LineBreak() {
    Out("\r\n", 2);
}

void DataWarning() {
    ReportWarning("> %s ! %s%s%s%s !!!\n\a",
                  {Msg::MSG_WARNING, Msg::MSG_DATA, Msg::MSG_CODE, Msg::MSG_CONVERT, Msg::MSG_ERROR});
}

// The record's key in the text's code set; false (with the key warning) when
// the resident has no such character.
bool ConvertKey(uint8_t* record, uint8_t converted[2]) {
    record[0] |= 0x80;
    const uint16_t ax =
        resident::ConvertChar(INTERNAL_CODE, static_cast<uint8_t>(state.table_code_set), record[0], record[1]);
    // Only into the internal code can 9382h be a character; the presence
    // test tells then.
    if (protocol::Unanswered(protocol::CONVERT_CHAR, ax) &&
        (state.table_code_set != INTERNAL_CODE ||
         protocol::Unanswered(protocol::INFO, resident::ResidentInfo(protocol::INFO).ax))) {
        StopResidentAbsent();
    }
    if (protocol::NoSuchCharacter(ax)) {
        ReportWarning("> %s ! %s%s%s%s !!!\n\a",
                      {Msg::MSG_WARNING, Msg::MSG_INDEX, Msg::MSG_CODE, Msg::MSG_CONVERT, Msg::MSG_ERROR});
        return false;
    }
    state.converted_char = ax;
    converted[0] = static_cast<uint8_t>(state.converted_char & 0xFF); // AL
    converted[1] = static_cast<uint8_t>(state.converted_char >> 8);   // AH
    return true;
}

// n bytes in place, from the internal code into the text's code set.
bool ConvertData(uint8_t* data, uint32_t n) {
    if (n == 0) return true;
    const uint16_t ax = resident::ConvertBytes(INTERNAL_CODE, static_cast<uint8_t>(state.table_code_set), data, n,
                                               static_cast<uint16_t>(n));
    if (protocol::Unanswered(protocol::CONVERT_BYTES, ax)) StopResidentAbsent();
    return ax == protocol::CONVERTED;
}

// Walks the records in store order: where they lie in the source, or those
// of every block, each block released after its last record.
template <typename Fn>
void ForEachRecord(Fn&& export_record) {
    if (!state.source_records.empty()) {
        for (const RecordView& record : state.source_records) export_record(record);
        state.source_records.clear();
        return;
    }
    table::Engine& engine = state.engine;
    for (int16_t b = 0; b <= engine.store.last_block && b < MAX_STORE_BLOCKS; ++b) {
        engine.ForEachRecordOfBlock(b, export_record);
        engine.store.blocks[static_cast<std::size_t>(b)].reset();
    }
}

} // namespace

void WriteTextHeader() {
    g_out.n = 0; // nothing left from a run that stopped
    const table::TextHeaderLine header = table::WriteTextHeader(state.table_code_set, state.table_type);
    Out(header.bytes.data(), header.size);
    FlushOut();
}

void ExportCharacters() {
    LoadTableToRead(state.source_file);
    WriteTextHeader();
    ForEachRecord([](const RecordView& record) {
        uint8_t key[2]{};
        if (!ConvertKey(record.head, key)) return;
        uint8_t* data = record.data();
        const uint32_t n = record.length();
        if (!ConvertData(data, n)) {
            DataWarning();
            return;
        }
        uint32_t remaining = n;
        uint32_t start = 0;
        while (remaining > LINE_DATA_MAX) {
            LineBreak();
            Out(key, 2);
            OutByte(' ');
            Out(data + start, LINE_DATA_MAX);
            remaining -= LINE_DATA_MAX;
            start += LINE_DATA_MAX;
        }
        LineBreak();
        Out(key, 2);
        OutByte(' ');
        Out(data + start, remaining);
    });
    LineBreak();
    OutByte(TEXT_END);
    FlushOut();
}

void ExportPhrases() {
    LoadTableToRead(state.source_file);
    WriteTextHeader();
    ForEachRecord([](const RecordView& record) {
        uint8_t key[2]{};
        if (!ConvertKey(record.head, key)) return;
        table::PhraseLines lines;
        uint8_t* data = record.data();
        const uint32_t n = record.length();
        uint32_t p = 0;
        while (p + 2 <= n) {
            data[p] |= 0x80;
            uint32_t length = 2;
            while (p + length + 2 <= n && (data[p + length] & 0x80) != 0) length += 2;
            if (!ConvertData(data + p, length)) {
                DataWarning(); // this phrase is left out
            } else {
                if (lines.Next(length)) {
                    LineBreak();
                    Out(key, 2);
                }
                OutByte(' ');
                OutPhrase(data + p, length);
            }
            p += length;
        }
    });
    LineBreak();
    OutByte(TEXT_END);
    FlushOut();
}

void ExportArray() {
    // An array table has no text form: the text file stays empty.
}

} // namespace lexvan
