// SPDX-License-Identifier: Apache-2.0
// A table's text written: one writer of each table type's records.
#include <algorithm>
#include <cstdint>
#include <cstring>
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

uint16_t CodeAt(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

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

inline void NoteChangedCode(const Writer& w, uint16_t code, ExportedText& out) {
    if (!w.RoundTrips(code)) NoteChangedCodeOf(code, out);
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

// One export's writer and what it keeps from record to record.
// The chunks of the exports to a sink in a thread, made once.
std::string& ChunkBuffer() {
    thread_local std::string chunk;
    return chunk;
}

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
    std::vector<uint32_t> chars; // what Char writes for each
    // A phrase that an earlier line of the record holds is dropped by the
    // merge of its line; one repeated on its own line stays.
    PhraseSet earlier_lines;
    std::vector<std::pair<uint32_t, uint32_t>> line_phrases; // offset, length
    Repeats repeats;
};

// A record's key checked (and, in UTF-8, what a round trip changes of it);
// false when the record is left out.
bool StartRecord(Export& x, uint16_t key, uint32_t n) {
    if (!x.w.CanWrite(key)) {
        x.out.dropped.push_back(
            Join(Tr("a key that has no character in the text's encoding, its record left out"), KeyText(key)));
        return false;
    }
    if (x.utf8) {
        NoteChangedCode(x.w, key, x.out);
        if (!x.keys_seen.Insert(key)) {
            x.out.notes.push_back(Join(
                Tr("a key held by more than one record; built from the text, its records become one"), KeyText(key)));
        }
        if (n == 0) {
            x.out.notes.push_back(Join(Tr("an empty record, left out of the text"), KeyText(key)));
            return false;
        }
    }
    return true;
}

// A characters record in UTF-8: each character looked up once and written
// at once, a line of the key and up to 30 characters; nothing when none is
// left.
void WriteCharactersUtf8(Export& x, const table::Record& record) {
    constexpr uint32_t per_line = table::LINE_DATA_MAX / 2;
    namespace cs = codesets;
    const uint16_t key = record.key();
    const uint8_t* data = record.data().data();
    const auto n = static_cast<uint32_t>(record.data().size());
    // Locals only: a store through char* could alias any member.
    const uint16_t* const to = x.w.UnicodeTable();
    const uint16_t* const from = x.w.FromUnicodeTable();
    char key_utf8[3];
    const auto key_length = static_cast<std::size_t>(text::EncodeUtf8(x.w.Unicode(key), key_utf8) - key_utf8);
    char* p = x.w.Cursor();
    char* const record_start = p;
    uint32_t in_line = per_line;
    bool any = false;
    x.seen.Clear();
    uint16_t* const stamps = x.seen.Stamps();
    const uint16_t now = x.seen.Now();
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const uint8_t lead = data[i];
        const uint8_t trail = data[i + 1];
        const std::size_t wide = cs::WideIndex(lead, trail);
        const char32_t u = wide == cs::NOT_WIDE ? 0 : to[wide];
        const auto c = static_cast<uint16_t>(lead << 8 | trail);
        if (u == 0) {
            x.out.dropped.push_back(
                Join(Tr("a character that has no Unicode scalar, left out"), KeyText(key) + ", " + HexCode(c)));
            continue;
        }
        if (from[u] != c) NoteChangedCodeOf(c, x.out);
        if (stamps[c] == now) x.repeats.Add(record.bytes().data(), KeyText(key) + ", " + DescribeInternal(c));
        stamps[c] = now;
        if (in_line == per_line) {
            if (any) *p++ = '\n';
            std::memcpy(p, key_utf8, key_length);
            p += key_length;
            *p++ = ' ';
            in_line = 0;
        }
        any = true;
        ++in_line;
        p = text::EncodeUtf8(u, p);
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
void WriteCharactersLegacy(Export& x, const table::Record& record) {
    const uint16_t key = record.key();
    const uint8_t* data = record.data().data();
    const auto n = static_cast<uint32_t>(record.data().size());
    x.chars.clear();
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const uint16_t c = CodeAt(data + i);
        const uint32_t v = x.w.ValueOf(c);
        if (v == 0) {
            x.out.dropped.push_back(Join(Tr("a record with a character that has none in the text's code set, left out"),
                                         KeyText(key) + ", " + DescribeInternal(c)));
            return;
        }
        x.chars.push_back(v);
    }
    constexpr std::size_t per_line = table::LINE_DATA_MAX / 2;
    const uint32_t key_value = x.w.ValueOf(key);
    const uint32_t* next = x.chars.data();
    const uint32_t* const last = x.chars.data() + x.chars.size();
    do {
        const uint32_t* end = last - next > static_cast<std::ptrdiff_t>(per_line) ? next + per_line : last;
        x.w.LineStart();
        x.w.Value(key_value);
        x.w.Byte(' ');
        for (; next != end; ++next) x.w.Value(*next);
        x.w.LineEnd();
    } while (next != last);
}

// The internal code of character i (a byte offset) of a phrase at p.
uint16_t PhraseChar(const uint8_t* data, uint32_t p, uint32_t i) {
    return static_cast<uint16_t>(CodeAt(data + p + i) | (i == 0 ? 0x8000 : 0));
}

// A phrases record: its phrases on lines as lexvan breaks them
// (table::PhraseLines), a phrase with a character the text's encoding lacks
// left out; in UTF-8, what a build from the text would not keep is noted.
void WritePhrases(Export& x, const table::Record& record) {
    const uint16_t key = record.key();
    const uint8_t* data = record.data().data();
    const auto n = static_cast<uint32_t>(record.data().size());
    table::PhraseLines lines;
    bool open = false;
    const uint32_t key_value = x.w.ValueOf(key); // StartRecord found it writable
    if (x.utf8) {
        x.earlier_lines.Start(data, n / 2);
        x.line_phrases.clear();
    }
    for (uint32_t p = 0; p + 2 <= n;) {
        uint32_t length = 2;
        while (p + length + 2 <= n && (data[p + length] & 0x80) != 0) length += 2;
        // Each character converted once: what Value writes for it.
        uint16_t first_bad = 0;
        x.chars.clear();
        for (uint32_t i = 0; i < length; i += 2) {
            const uint32_t v = x.w.ValueOf(PhraseChar(data, p, i));
            if (v == 0) {
                first_bad = PhraseChar(data, p, i);
                break;
            }
            x.chars.push_back(v);
        }
        if (first_bad != 0) {
            x.out.dropped.push_back(Join(Tr("a phrase with a character that has none in the text's encoding, left out"),
                                         KeyText(key) + ", " + DescribeInternal(first_bad)));
            p += length;
            continue;
        }
        // With its key, a blank and the CR, over lexvan's line limit:
        // written, but its line cannot be read back.
        if (length > table::MAX_LINE_DATA) {
            x.out.notes.push_back(Join(Tr("a phrase too long for a line of the text (over lexvan's limit of "
                                          "256 bytes); built from the text, its line is left out"),
                                       KeyText(key)));
        }
        const bool new_line = lines.Next(length);
        if (x.utf8) {
            if (new_line) {
                for (const auto& [o, l] : x.line_phrases) x.earlier_lines.Insert(o, l);
                x.line_phrases.clear();
            }
            x.line_phrases.emplace_back(p, length);
            for (uint32_t i = 0; i < length; i += 2) NoteChangedCode(x.w, PhraseChar(data, p, i), x.out);
            if (x.earlier_lines.Contains(p, length)) {
                std::string s;
                for (uint32_t i = 0; i < length; i += 2) AppendUtf8(s, InternalToUnicode(PhraseChar(data, p, i)));
                x.out.notes.push_back(
                    Join(Tr("a phrase repeated on a later line of its record; built from the text, it is kept once"),
                         KeyText(key) + ", " + s));
            }
        }
        if (new_line) {
            if (open) x.w.LineEnd();
            x.w.LineStart();
            x.w.Value(key_value);
            open = true;
        }
        x.w.Byte(' ');
        for (const uint32_t v : x.chars) x.w.Value(v);
        p += length;
    }
    if (open) x.w.LineEnd();
}

} // namespace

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
        if (!StartRecord(x, record.key(), n)) continue;
        x.w.ReserveRecord(n);
        if (header.type != table::TableType::Characters)
            WritePhrases(x, record);
        else if (x.utf8)
            WriteCharactersUtf8(x, record);
        else
            WriteCharactersLegacy(x, record);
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
