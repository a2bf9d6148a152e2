// SPDX-License-Identifier: Apache-2.0
// A table's text written: one writer of each table type's records.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "qltab/array_text.h"
#include "qltab/text.h"
#include "qltab/text_io.h"
#include "qltab/text_writer.h"
#include "qltab/tr.h"
#include "qltab/unicode_map.h"
#include "table/text_format.h"

namespace qltab {

namespace {

std::string Join(const std::string& a, const std::string& b) {
    return a + ", " + b;
}

// A UTF-8 round trip brings the character back at another code.
void NoteChangedCodeOf(uint16_t code, ExportedText& out) {
    const char32_t u = InternalToUnicode(code);
    const uint16_t back = u == 0 ? 0 : InternalFromUnicode(u);
    if (u != 0 && back != code) {
        out.notes.push_back(Join(Tr("a character that shares its Unicode scalar comes back at another code"),
                                 DescribeInternal(code) + " " + HexCode(code) + " -> " + HexCode(back)));
    }
}

// Characters repeated in their records: one note, the records counted and
// the first named.
struct Repeats {
    std::size_t records = 0;
    const void* last = nullptr;
    std::string first;
    void Add(const void* record, std::string what) {
        if (record == last) return;
        last = record;
        if (records++ == 0) first = std::move(what);
    }
};

// The sets of codes of the exports of a thread (a run's batch of tables),
// made once: an export empties them by their stamps, not anew.
CodeSet& KeysSeen() {
    thread_local CodeSet set;
    return set;
}
CodeSet& Seen() {
    thread_local CodeSet set;
    return set;
}

// The chunks of the exports to a sink in a thread, made once.
std::string& ChunkBuffer() {
    thread_local std::string chunk;
    return chunk;
}

// One export's writer and what it keeps from record to record.
struct Export {
    Export(const ExportOptions& options, ExportedText& text)
        : w(options, options.sink ? ChunkBuffer() : text.text), out(text), utf8(options.encoding == Encoding::Utf8),
          keys_seen(KeysSeen()), seen(Seen()) {
        keys_seen.Clear();
    }
    Writer w;
    ExportedText& out;
    bool utf8;
    CodeSet& keys_seen;
    CodeSet& seen;
    // A phrase that an earlier line of the record holds is dropped by the
    // merge of its line; one repeated on its own line stays.
    PhraseSet earlier_lines;
    std::vector<std::pair<uint32_t, uint32_t>> line_phrases; // offset, length
    Repeats repeats;
};

// A record's key checked (and, in UTF-8, what a round trip changes of it):
// its cell, or 0 when the record is left out.
uint32_t StartRecord(Export& x, uint16_t key, uint32_t n) {
    const uint32_t k = x.w.Chars().Of(key);
    if (k == CharTable::NONE) {
        x.out.dropped.push_back(
            Join(Tr("a key that has no character in the text's encoding, its record left out"), KeyText(key)));
        return 0;
    }
    if (x.utf8) {
        if ((k & CharTable::CHANGES) != 0) NoteChangedCodeOf(key, x.out);
        if (!x.keys_seen.Insert(key)) {
            x.out.notes.push_back(Join(
                Tr("a key held by more than one record; built from the text, its records become one"), KeyText(key)));
        }
        if (n == 0) {
            x.out.notes.push_back(Join(Tr("an empty record, left out of the text"), KeyText(key)));
            return 0;
        }
    }
    return k;
}

// A characters record in UTF-8: each character looked up once and written
// at once, a line of the key and up to 30 characters; nothing when none is
// left.
void WriteCharactersUtf8(Export& x, const table::Record& record, uint32_t key_cell) {
    constexpr uint32_t per_line = table::LINE_DATA_MAX / 2;
    const uint16_t key = record.key();
    const uint8_t* data = record.data().data();
    const auto n = static_cast<uint32_t>(record.data().size());
    // Locals only: a store through char* could alias any member.
    CharTable& table = x.w.Chars();
    uint32_t* const cells = table.Cells();
    char* p = x.w.Cursor();
    char* const record_start = p;
    uint32_t in_line = per_line;
    bool any = false;
    x.seen.Clear();
    uint16_t* const stamps = x.seen.Stamps();
    const uint16_t now = x.seen.Now();
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const auto c = static_cast<uint16_t>(data[i] << 8 | data[i + 1]);
        const uint32_t v = CellOf(cells, table, c);
        if (v == CharTable::NONE) [[unlikely]] {
            x.out.dropped.push_back(
                Join(Tr("a character that has no Unicode scalar, left out"), KeyText(key) + ", " + HexCode(c)));
            continue;
        }
        if ((v & CharTable::CHANGES) != 0) [[unlikely]]
            NoteChangedCodeOf(c, x.out);
        if (stamps[c] == now) [[unlikely]]
            x.repeats.Add(record.bytes().data(), KeyText(key) + ", " + DescribeInternal(c));
        stamps[c] = now;
        if (in_line == per_line) {
            if (any) *p++ = '\n';
            p = CharTable::Put(p, key_cell);
            *p++ = ' ';
            in_line = 0;
        }
        any = true;
        ++in_line;
        p = CharTable::Put(p, v);
    }
    if (any)
        *p++ = '\n';
    else
        p = record_start;
    x.w.Cursor() = p;
}

// A characters record in a legacy code set: left out whole when one of its
// characters has no code there (lexvan's rule), else lines of the key and
// up to 30 characters.
void WriteCharactersLegacy(Export& x, const table::Record& record, uint32_t key_cell) {
    constexpr uint32_t per_line = table::LINE_DATA_MAX / 2;
    const uint8_t* data = record.data().data();
    const uint32_t count = static_cast<uint32_t>(record.data().size()) / 2;
    CharTable& table = x.w.Chars();
    uint32_t* const cells = table.Cells();
    const uint32_t line_start = x.w.LineStart();
    const uint32_t line_end = x.w.LineEnd();
    char* p = x.w.Cursor();
    char* const record_start = p;
    uint32_t i = 0;
    do {
        p = CharTable::Put(p, line_start);
        p = CharTable::Put(p, key_cell);
        *p++ = ' ';
        for (const uint32_t end = std::min(count, i + per_line); i < end; ++i) {
            const auto c = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
            const uint32_t v = CellOf(cells, table, c);
            if (v == CharTable::NONE) [[unlikely]] {
                x.w.Cursor() = record_start;
                x.out.dropped.push_back(
                    Join(Tr("a record with a character that has none in the text's code set, left out"),
                         KeyText(record.key()) + ", " + DescribeInternal(c)));
                return;
            }
            p = CharTable::Put(p, v);
        }
        p = CharTable::Put(p, line_end);
    } while (i < count);
    x.w.Cursor() = p;
}

// The internal code of character i (a byte offset) of a phrase at p.
uint16_t PhraseChar(const uint8_t* data, uint32_t p, uint32_t i) {
    return static_cast<uint16_t>((data[p + i] << 8 | data[p + i + 1]) | (i == 0 ? 0x8000 : 0));
}

// A phrases record: its phrases on lines as lexvan breaks them
// (table::PhraseLines), a phrase with a character the text's encoding lacks
// left out; in UTF-8, what a build from the text would not keep is noted.
// Each phrase is written as its characters are looked up, and taken back
// when one of them has none.
void WritePhrases(Export& x, const table::Record& record, uint32_t key_cell) {
    const uint16_t key = record.key();
    const uint8_t* data = record.data().data();
    const auto n = static_cast<uint32_t>(record.data().size());
    CharTable& table = x.w.Chars();
    uint32_t* const cells = table.Cells();
    const uint32_t line_start = x.w.LineStart();
    const uint32_t line_end = x.w.LineEnd();
    const bool utf8 = x.utf8;
    table::PhraseLines lines;
    bool open = false;
    // The phrases of the lines before the current one: none on the first.
    bool earlier = false;
    if (utf8) x.line_phrases.clear();
    char* p = x.w.Cursor();
    for (uint32_t at = 0; at + 2 <= n;) {
        uint32_t length = 2;
        while (at + length + 2 <= n && (data[at + length] & 0x80) != 0) length += 2;
        table::PhraseLines after = lines;
        const bool new_line = after.Next(length);
        char* const phrase_start = p;
        if (new_line) {
            if (open) p = CharTable::Put(p, line_end);
            p = CharTable::Put(p, line_start);
            p = CharTable::Put(p, key_cell);
        }
        *p++ = ' ';
        uint32_t flags = 0;
        uint16_t first_bad = 0;
        for (uint32_t i = 0; i < length; i += 2) {
            const uint16_t c = PhraseChar(data, at, i);
            const uint32_t v = CellOf(cells, table, c);
            if (v == CharTable::NONE) [[unlikely]] {
                first_bad = c;
                break;
            }
            flags |= v;
            p = CharTable::Put(p, v);
        }
        if (first_bad != 0) [[unlikely]] {
            p = phrase_start;
            x.out.dropped.push_back(Join(Tr("a phrase with a character that has none in the text's encoding, left out"),
                                         KeyText(key) + ", " + DescribeInternal(first_bad)));
            at += length;
            continue;
        }
        lines = after;
        // With its key, a blank and the CR, over lexvan's line limit:
        // written, but its line cannot be read back.
        if (length > table::MAX_LINE_DATA) [[unlikely]] {
            x.out.notes.push_back(Join(Tr("a phrase too long for a line of the text (over lexvan's limit of "
                                          "256 bytes); built from the text, its line is left out"),
                                       KeyText(key)));
        }
        if (utf8) {
            if (new_line && !x.line_phrases.empty()) {
                if (!earlier) x.earlier_lines.Start(data, n / 2);
                earlier = true;
                for (const auto& [o, l] : x.line_phrases) x.earlier_lines.Insert(o, l);
                x.line_phrases.clear();
            }
            x.line_phrases.emplace_back(at, length);
            if ((flags & CharTable::CHANGES) != 0) [[unlikely]] {
                for (uint32_t i = 0; i < length; i += 2) {
                    const uint16_t c = PhraseChar(data, at, i);
                    if ((table.Of(c) & CharTable::CHANGES) != 0) NoteChangedCodeOf(c, x.out);
                }
            }
            if (earlier && x.earlier_lines.Contains(at, length)) [[unlikely]] {
                std::string s;
                for (uint32_t i = 0; i < length; i += 2) AppendUtf8(s, InternalToUnicode(PhraseChar(data, at, i)));
                x.out.notes.push_back(
                    Join(Tr("a phrase repeated on a later line of its record; built from the text, it is kept once"),
                         KeyText(key) + ", " + s));
            }
        }
        open = open || new_line;
        at += length;
    }
    if (open) p = CharTable::Put(p, line_end);
    x.w.Cursor() = p;
}

} // namespace

CharTable::CharTable(Encoding encoding)
    : encoding_(encoding), cells_(static_cast<uint32_t*>(std::calloc(0x10000, sizeof(uint32_t)))) {
    if (!cells_) throw std::bad_alloc();
}

CharTable& CharTable::For(Encoding encoding) {
    thread_local std::array<std::unique_ptr<CharTable>, 4> tables;
    std::unique_ptr<CharTable>& t = tables.at(static_cast<std::size_t>(encoding));
    if (!t) t = std::make_unique<CharTable>(encoding);
    return *t;
}

uint32_t CharTable::Fill(uint16_t code) {
    uint32_t cell = NONE;
    if (encoding_ == Encoding::Utf8) {
        if (const char32_t u = InternalToUnicode(code); u != 0) {
            char bytes[4] = {};
            const auto size = static_cast<uint32_t>(text::EncodeUtf8(u, bytes) - bytes);
            cell = KNOWN | size << 24 | static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 |
                   static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 16;
            // As a build from the text reads it back.
            if (codesets::FromUnicodeTable(codesets::CODE_SET_INTERNAL)[u] != code) cell |= CHANGES;
        }
    } else if (const uint16_t legacy = InternalToLegacy(CodeSetOf(encoding_), code); legacy != 0) {
        cell = KNOWN | 2u << 24 | legacy >> 8 | (legacy & 0xFFu) << 8;
    }
    cells_[code] = cell;
    return cell;
}

ExportedText ExportRecords(const table::Records& records, const table::Header& header, const ExportOptions& options) {
    if (header.type == table::TableType::Array) return ExportArray(records, header, options);
    ExportedText out;
    Export x(options, out);
    const int code_set = x.utf8 ? header.code_set : CodeSetOf(options.encoding);
    if (!options.sink) {
        std::size_t bytes = 0;
        for (const table::Record r : records) bytes += r.size();
        x.w.Reserve(bytes * 2 + 64);
    }
    x.w.Header(code_set, header.type);
    if (x.utf8 && std::any_of(header.reserved.begin(), header.reserved.end(), [](uint8_t b) { return b != 0; })) {
        out.notes.push_back(
            Tr("the table's header holds reserved bytes that are not zero; a table built from the text has zeros"));
    }
    for (const table::Record record : records) {
        const auto n = static_cast<uint32_t>(record.data().size());
        const uint32_t key_cell = StartRecord(x, record.key(), n);
        if (key_cell == 0) continue;
        x.w.ReserveRecord(n);
        if (header.type != table::TableType::Characters)
            WritePhrases(x, record, key_cell);
        else if (x.utf8)
            WriteCharactersUtf8(x, record, key_cell);
        else
            WriteCharactersLegacy(x, record, key_cell);
    }
    if (x.repeats.records > 0) {
        const std::string note =
            Join(Tr("a character repeated in its record; built from the text, it is kept once"), x.repeats.first);
        out.notes.push_back(x.repeats.records == 1
                                ? note
                                : Fill(Tr("{1} records, {2}"),
                                       {std::to_string(x.repeats.records), Fill(Tr("{1} (the first)"), {note})}));
    }
    x.w.End();
    return out;
}

} // namespace qltab
