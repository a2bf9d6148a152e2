// SPDX-License-Identifier: Apache-2.0
// A table's text written: one writer of each table type's records.
#include <algorithm>
#include <array>
#include <bit>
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
    Export(const ExportOptions& options, table::TableType type, ExportedText& text)
        : w(options, options.sink ? ChunkBuffer() : text.text), out(text), utf8(options.encoding == Encoding::Utf8),
          keys_seen(utf8 ? &KeysSeen() : nullptr),
          seen(utf8 && type == table::TableType::Characters ? &Seen() : nullptr) {
        if (keys_seen) keys_seen->Clear();
    }
    Writer w;
    ExportedText& out;
    bool utf8;
    // The sets that only UTF-8 needs (seen: of a characters table), made
    // at the first export that does.
    CodeSet* keys_seen;
    CodeSet* seen;
    // A phrase that an earlier line of the record holds is dropped by the
    // merge of its line; one repeated on its own line stays.
    PhraseSet earlier_lines;
    Repeats repeats;
};

// What a record's key says, where it is not a plain character written
// (the messages made out of the record loop): its cell, or 0 when the
// record is left out.
[[gnu::noinline]] uint32_t UnusualKey(Export& x, uint16_t key, uint32_t k) {
    if (k == CharTable::NONE) {
        x.out.dropped.push_back(
            Join(Tr("a key that has no character in the text's encoding, its record left out"), KeyText(key)));
        return 0;
    }
    NoteChangedCodeOf(key, x.out); // only UTF-8 has such characters
    return CharTable::Plain(k);
}
[[gnu::noinline]] void RepeatedKey(Export& x, uint16_t key) {
    x.out.notes.push_back(
        Join(Tr("a key held by more than one record; built from the text, its records become one"), KeyText(key)));
}
[[gnu::noinline]] void EmptyRecord(Export& x, uint16_t key) {
    x.out.notes.push_back(Join(Tr("an empty record, left out of the text"), KeyText(key)));
}

// A record's key checked (and, in UTF-8, what a round trip changes of it):
// its cell, or 0 when the record is left out.
[[gnu::always_inline]] inline uint32_t StartRecord(Export& x, uint16_t key, uint32_t n) {
    uint32_t k = x.w.Chars().Of(key);
    if (k < CharTable::PLAIN) [[unlikely]] {
        k = UnusualKey(x, key, k);
        if (k == 0) return 0;
    }
    if (x.utf8) {
        if (!x.keys_seen->Insert(key)) [[unlikely]]
            RepeatedKey(x, key);
        if (n == 0) [[unlikely]] {
            EmptyRecord(x, key);
            return 0;
        }
    }
    return k;
}

// The code at d (its first byte the high one).
uint16_t CodeAt(const uint8_t* d) {
    uint16_t w = 0;
    std::memcpy(&w, d, 2);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap16(w);
    return w;
}

// A characters record in UTF-8: each character looked up once and written
// at once, a line of the key and up to 30 characters; nothing when none is
// left.
void WriteCharactersUtf8(Export& x, const table::Record& record, uint32_t key_cell) {
    constexpr uint32_t per_line = table::LINE_DATA_MAX / 2;
    const uint16_t key = record.key();
    const uint8_t* const data = record.data().data();
    const uint8_t* const end = data + (record.data().size() & ~std::size_t{1}); // whole characters only
    // Locals only: a store through char* could alias any member.
    CharTable& table = x.w.Chars();
    uint32_t* const cells = table.Cells();
    char* p = x.w.Cursor();
    x.seen->Clear();
    uint16_t* const stamps = x.seen->Stamps();
    const uint16_t now = x.seen->Now();
    const uint8_t* d = data;
    while (d != end) {
        // A line of the next 30 characters written (of more codes, where
        // some have none); taken back when none is left.
        char* const line_start = p;
        p = CharTable::Put(p, key_cell);
        *p++ = ' ';
        char* const chars_start = p;
        const uint8_t* limit = end - d > 2 * per_line ? d + 2 * per_line : end;
        for (; d != limit; d += 2) {
            const uint16_t c = CodeAt(d);
            uint32_t v = cells[c];
            if (v < CharTable::PLAIN) [[unlikely]] {
                if (v == 0) v = table.Fill(c);
                if (v == CharTable::NONE) {
                    x.out.dropped.push_back(
                        Join(Tr("a character that has no Unicode scalar, left out"), KeyText(key) + ", " + HexCode(c)));
                    if (limit != end) limit += 2; // the line takes one more code
                    continue;
                }
                if (v < CharTable::PLAIN) {
                    NoteChangedCodeOf(c, x.out);
                    v = CharTable::Plain(v);
                }
            }
            if (stamps[c] == now) [[unlikely]]
                x.repeats.Add(record.bytes().data(), KeyText(key) + ", " + DescribeInternal(c));
            stamps[c] = now;
            p = CharTable::Put(p, v);
        }
        if (p == chars_start) {
            p = line_start;
            break;
        }
        *p++ = '\n';
    }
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
            const uint16_t c = CodeAt(data + 2 * i);
            uint32_t v = cells[c];
            if (v < CharTable::PLAIN) [[unlikely]] {
                if (v == 0) v = table.Fill(c);
                if (v == CharTable::NONE) {
                    x.w.Cursor() = record_start;
                    x.out.dropped.push_back(
                        Join(Tr("a record with a character that has none in the text's code set, left out"),
                             KeyText(record.key()) + ", " + DescribeInternal(c)));
                    return;
                }
            }
            p = CharTable::Put(p, v);
        }
        p = CharTable::Put(p, line_end);
    } while (i < count);
    x.w.Cursor() = p;
}

// The internal code of the character at d, the first of its phrase or not.
uint16_t PhraseChar(const uint8_t* d, bool first) {
    return static_cast<uint16_t>(CodeAt(d) | (first ? 0x8000 : 0));
}

// Where a record's phrases are noted in UTF-8: each line's phrases, and
// those of the lines before it. A line holds at most 20 phrases (each takes
// three columns or more of LINE_DATA_MAX).
constexpr std::size_t LINE_PHRASES_MAX = table::LINE_DATA_MAX / 3 + 1;

// A phrases record: its phrases on lines as lexvan breaks them
// (table::PhraseLines), a phrase with a character the text's encoding lacks
// left out; in UTF-8, what a build from the text would not keep is noted.
// Each phrase is written as its characters are looked up (its length known
// at its end): taken back when one of them has none, moved past the start
// of a new line when it begins one.
void WritePhrases(Export& x, const table::Record& record, uint32_t key_cell) {
    const uint16_t key = record.key();
    const uint8_t* const data = record.data().data();
    const auto n = static_cast<uint32_t>(record.data().size());
    const uint8_t* const end = data + (n & ~1u); // whole characters only
    CharTable& table = x.w.Chars();
    uint32_t* const cells = table.Cells();
    const bool utf8 = x.utf8;
    table::PhraseLines lines;
    bool open = false;
    // The phrases of the lines before the current one: none on the first.
    bool earlier = false;
    std::pair<uint32_t, uint32_t> line_phrases[LINE_PHRASES_MAX]; // offset, length
    std::size_t on_line = 0;
    // The start of every line after the first, and of the first, written
    // before its first phrase (taken back when no phrase is written).
    char next_line[16];
    char* q = CharTable::Put(next_line, x.w.LineEnd());
    q = CharTable::Put(q, x.w.LineStart());
    q = CharTable::Put(q, key_cell);
    const auto next_line_size = static_cast<std::size_t>(q - next_line);
    char* p = x.w.Cursor();
    char* const record_start = p;
    p = CharTable::Put(p, x.w.LineStart());
    p = CharTable::Put(p, key_cell);
    for (const uint8_t* d = data; d < end;) {
        const uint8_t* const phrase = d;
        char* const phrase_start = p;
        *p++ = ' ';
        bool changes = false;
        uint16_t first_bad = 0;
        for (bool first = true;; first = false) {
            const uint16_t c = PhraseChar(d, first);
            uint32_t v = cells[c];
            if (v < CharTable::PLAIN) [[unlikely]] {
                if (v == 0) v = table.Fill(c);
                if (v == CharTable::NONE) {
                    first_bad = c;
                    break;
                }
                if (v < CharTable::PLAIN) {
                    changes = true;
                    v = CharTable::Plain(v);
                }
            }
            p = CharTable::Put(p, v);
            d += 2;
            if (d == end || (d[0] & 0x80) == 0) break;
        }
        if (first_bad != 0) [[unlikely]] {
            for (d += 2; d != end && (d[0] & 0x80) != 0;) d += 2;
            p = phrase_start;
            x.out.dropped.push_back(Join(Tr("a phrase with a character that has none in the text's encoding, left out"),
                                         KeyText(key) + ", " + DescribeInternal(first_bad)));
            continue;
        }
        const auto at = static_cast<uint32_t>(phrase - data);
        const auto length = static_cast<uint32_t>(d - phrase);
        // With its key, a blank and the CR, over lexvan's line limit:
        // written, but its line cannot be read back.
        if (length > table::MAX_LINE_DATA) [[unlikely]] {
            x.out.notes.push_back(Join(Tr("a phrase too long for a line of the text (over lexvan's limit of "
                                          "256 bytes); built from the text, its line is left out"),
                                       KeyText(key)));
        }
        // The first phrase written starts the first line, whose start is there.
        const bool new_line = lines.Next(length);
        if (new_line && open) {
            std::memmove(phrase_start + next_line_size, phrase_start, static_cast<std::size_t>(p - phrase_start));
            std::memcpy(phrase_start, next_line, next_line_size);
            p += next_line_size;
        }
        open = true;
        if (utf8) {
            if (new_line && on_line > 0) {
                if (!earlier) x.earlier_lines.Start(data, n / 2);
                earlier = true;
                for (std::size_t i = 0; i < on_line; ++i)
                    x.earlier_lines.Insert(line_phrases[i].first, line_phrases[i].second);
                on_line = 0;
            }
            line_phrases[on_line++] = {at, length};
            if (changes) [[unlikely]] {
                for (uint32_t i = 0; i < length; i += 2) {
                    const uint16_t c = PhraseChar(phrase + i, i == 0);
                    if (table.Of(c) < CharTable::PLAIN) NoteChangedCodeOf(c, x.out);
                }
            }
            if (earlier && x.earlier_lines.Contains(at, length)) [[unlikely]] {
                std::string s;
                for (uint32_t i = 0; i < length; i += 2)
                    AppendUtf8(s, InternalToUnicode(PhraseChar(phrase + i, i == 0)));
                x.out.notes.push_back(
                    Join(Tr("a phrase repeated on a later line of its record; built from the text, it is kept once"),
                         KeyText(key) + ", " + s));
            }
        }
    }
    if (open)
        p = CharTable::Put(p, x.w.LineEnd());
    else
        p = record_start;
    x.w.Cursor() = p;
}

} // namespace

CharTable::CharTable(Encoding encoding)
    : encoding_(encoding), cells_(static_cast<uint32_t*>(std::calloc(0x10000, sizeof(uint32_t)))),
      to_unicode_(codesets::ToUnicodeTable(codesets::CODE_SET_INTERNAL)),
      from_unicode_(codesets::FromUnicodeTable(codesets::CODE_SET_INTERNAL)) {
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
        const std::size_t i = codesets::WideIndex(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
        if (const char32_t u = i == codesets::NOT_WIDE ? 0 : to_unicode_[i]; u != 0) {
            // Its UTF-8 (text::EncodeUtf8's bytes), plain or not.
            uint32_t bytes = 0;
            uint32_t size = 0;
            if (u < 0x80) {
                bytes = u;
                size = 1;
            } else if (u < 0x800) {
                bytes = (0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8;
                size = 2;
            } else {
                bytes = (0xE0 | u >> 12) | (0x80 | (u >> 6 & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16;
                size = 3;
            }
            // Not plain: a build from the text reads it back as another code.
            cell = from_unicode_[u] == code ? bytes | size << 30 : bytes | size << 24;
        }
    } else if (const uint16_t legacy = InternalToLegacy(CodeSetOf(encoding_), code); legacy != 0) {
        cell = 2u << 30 | legacy >> 8 | (legacy & 0xFFu) << 8;
    }
    cells_[code] = cell;
    return cell;
}

ExportedText ExportRecords(const table::Records& records, const table::Header& header, const ExportOptions& options) {
    if (header.type == table::TableType::Array) return ExportArray(records, header, options);
    ExportedText out;
    Export x(options, header.type, out);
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
