// SPDX-License-Identifier: Apache-2.0
// A table's text written: one writer of each table type's records.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "codesets/codesets.h"
#include "codesets/unicode.h"
#include "qltab/text.h"
#include "qltab/text_io.h"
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

// A set of 16-bit codes, emptied at once: a member carries the current
// stamp. Its stamps come zeroed from calloc, so that only the pages used
// are ever touched.
class CodeSet {
public:
    CodeSet() : stamp_(static_cast<uint16_t*>(std::calloc(0x10000, sizeof(uint16_t)))) {
        if (!stamp_) throw std::bad_alloc();
    }
    bool Insert(uint16_t code) { // false when it was there
        if (stamp_[code] == now_) return false;
        stamp_[code] = now_;
        return true;
    }
    // For loops that keep the set in locals: the stamps and the current one.
    uint16_t* Stamps() { return stamp_.get(); }
    uint16_t Now() const { return now_; }
    void Clear() {
        if (++now_ == 0) {
            std::fill(stamp_.get(), stamp_.get() + 0x10000, 0);
            now_ = 1;
        }
    }

private:
    struct Free {
        void operator()(uint16_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint16_t[], Free> stamp_;
    uint16_t now_ = 1;
};

// Phrases of one record, by their bytes in the record: a set emptied in the
// time of its own size, its room kept from record to record.
class PhraseSet {
public:
    void Start(const uint8_t* data, uint32_t phrases) {
        data_ = data;
        std::size_t want = 16;
        while (want < 2 * static_cast<std::size_t>(phrases)) want *= 2;
        if (slots_.size() < want) slots_.assign(want, Slot{});
        mask_ = want - 1;
        Clear();
    }
    bool Contains(uint32_t offset, uint32_t length) const {
        for (std::size_t i = Hash(offset, length) & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.length == 0) return false;
            if (Same(s, offset, length)) return true;
        }
    }
    void Insert(uint32_t offset, uint32_t length) {
        for (std::size_t i = Hash(offset, length) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.length == 0) {
                s = Slot{offset, length};
                touched_.push_back(i);
                return;
            }
            if (Same(s, offset, length)) return;
        }
    }
    void Clear() {
        for (std::size_t i : touched_) slots_[i] = Slot{};
        touched_.clear();
    }

private:
    struct Slot {
        uint32_t offset = 0;
        uint32_t length = 0; // 0: empty
    };
    std::size_t Hash(uint32_t offset, uint32_t length) const {
        std::size_t h = 1469598103934665603ULL;
        for (uint32_t i = 0; i < length; ++i) h = (h ^ data_[offset + i]) * 1099511628211ULL;
        return h;
    }
    bool Same(const Slot& s, uint32_t offset, uint32_t length) const {
        return s.length == length && std::memcmp(data_ + s.offset, data_ + offset, length) == 0;
    }
    const uint8_t* data_ = nullptr;
    std::vector<Slot> slots_;
    std::vector<std::size_t> touched_;
    std::size_t mask_ = 0;
};

// Writes the text into one buffer (UTF-8 through the text codec's encoder,
// a legacy code set character by character), or in chunks to a sink.
class Writer {
public:
    static constexpr std::size_t CHUNK = 32768; // bytes handed to a sink at a time

    Writer(const ExportOptions& options, std::string& out)
        : options_(options), out_(out), utf8_(options.encoding == Encoding::Utf8),
          to_unicode_(codesets::ToUnicodeTable(codesets::CODE_SET_INTERNAL)),
          from_unicode_(codesets::FromUnicodeTable(codesets::CODE_SET_INTERNAL)) {}

    void Header(int code_set, table::TableType type) {
        std::string h;
        if (options_.legacy || !utf8_) {
            const table::TextHeaderLine line = table::WriteTextHeader(code_set, static_cast<int>(type));
            h.assign(reinterpret_cast<const char*>(line.bytes.data()), line.size);
        } else {
            h = "/UTF8 /CS" + std::to_string(code_set) + " /TF" + std::to_string(static_cast<int>(type));
        }
        if (!options_.legacy) h += '\n';
        Reserve(h.size());
        std::memcpy(p_, h.data(), h.size());
        p_ += h.size();
    }
    // Room for `n` more bytes (the pointer stays valid up to them). With a
    // sink, what the buffer holds goes out first when its chunk is full.
    void Reserve(std::size_t n) {
        if (options_.sink && Used() > 0 && Used() + n > CHUNK) Flush();
        if (static_cast<std::size_t>(end_ - p_) >= n) return;
        const std::size_t used = Used();
        out_.resize(std::max({out_.size() * 2, used + n + 4096, options_.sink ? CHUNK : std::size_t{0}}));
        p_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }
    void LineStart() {
        if (options_.legacy) {
            *p_++ = '\r';
            *p_++ = '\n';
        }
    }
    void LineEnd() {
        if (!options_.legacy) *p_++ = '\n';
    }
    // Room for the lines of a record of n data bytes.
    void ReserveRecord(uint32_t n) { Reserve(8 * static_cast<std::size_t>(n) + 64); }
    // The whole text (with a sink: its rest); false when the codec found a
    // code it cannot convert.
    bool End() {
        if (options_.legacy) {
            Reserve(3);
            *p_++ = '\r';
            *p_++ = '\n';
            *p_++ = static_cast<char>(table::TEXT_END);
        }
        if (options_.sink) {
            Flush();
            out_.clear();
            return true;
        }
        out_.resize(Used());
        return true;
    }
    // The buffer to the sink.
    void Flush() {
        options_.sink(std::string_view(out_.data(), Used()));
        p_ = out_.data();
    }
    // What Char writes for a character, 0 when it has none: its Unicode
    // scalar (UTF-8) or its legacy code.
    uint32_t ValueOf(uint16_t internal) const {
        return utf8_ ? Unicode(internal) : InternalToLegacy(CodeSetOf(options_.encoding), internal);
    }
    // A value of ValueOf written.
    void Value(uint32_t v) {
        if (utf8_) {
            p_ = text::EncodeUtf8(v, p_);
        } else {
            *p_++ = static_cast<char>(v >> 8);
            *p_++ = static_cast<char>(v & 0xFF);
        }
    }
    // A character of the text's encoding (CanWrite said so).
    void Char(uint16_t internal) {
        if (utf8_) {
            p_ = text::EncodeUtf8(Unicode(internal), p_);
            return;
        }
        const uint16_t code = InternalToLegacy(CodeSetOf(options_.encoding), internal);
        *p_++ = static_cast<char>(code >> 8);
        *p_++ = static_cast<char>(code & 0xFF);
    }
    bool CanWrite(uint16_t internal) const {
        if (utf8_) return Unicode(internal) != 0;
        return InternalToLegacy(CodeSetOf(options_.encoding), internal) != 0;
    }
    // The character comes back from Unicode at its own code.
    bool RoundTrips(uint16_t internal) const {
        const char32_t u = Unicode(internal);
        return u != 0 && from_unicode_[u] == internal;
    }
    void Byte(char c) { *p_++ = c; }
    // The write position, for loops that write many characters themselves
    // (within the room reserved).
    char*& Cursor() { return p_; }
    const uint16_t* UnicodeTable() const { return to_unicode_; }
    const uint16_t* FromUnicodeTable() const { return from_unicode_; }

    char32_t Unicode(uint16_t internal) const {
        const std::size_t i = codesets::WideIndex(static_cast<uint8_t>(internal >> 8), static_cast<uint8_t>(internal));
        return i == codesets::NOT_WIDE ? 0 : to_unicode_[i];
    }

private:
    std::size_t Used() const { return out_.empty() ? 0 : static_cast<std::size_t>(p_ - out_.data()); }

    const ExportOptions& options_;
    std::string& out_;
    bool utf8_;
    const uint16_t* to_unicode_;
    const uint16_t* from_unicode_;
    char* p_ = nullptr;
    char* end_ = nullptr;
};

// A UTF-8 round trip brings the character back at another code.
void NoteChangedCode(const Writer& w, uint16_t code, ExportedText& out) {
    if (w.RoundTrips(code)) return;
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

// One export's writer and what it keeps from record to record.
struct Export {
    Export(const ExportOptions& options, ExportedText& text)
        : w(options, text.text), out(text), utf8(options.encoding == Encoding::Utf8) {}
    Writer w;
    ExportedText& out;
    bool utf8;
    CodeSet keys_seen;
    CodeSet seen;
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
        if (from[u] != c) NoteChangedCode(x.w, c, x.out);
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
    if (x.utf8) {
        x.earlier_lines.Start(data, n / 2);
        x.line_phrases.clear();
    }
    for (uint32_t p = 0; p + 2 <= n;) {
        uint32_t length = 2;
        while (p + length + 2 <= n && (data[p + length] & 0x80) != 0) length += 2;
        uint16_t first_bad = 0;
        for (uint32_t i = 0; i < length && first_bad == 0; i += 2) {
            if (!x.w.CanWrite(PhraseChar(data, p, i))) first_bad = PhraseChar(data, p, i);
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
            x.w.Char(key);
            open = true;
        }
        x.w.Byte(' ');
        for (uint32_t i = 0; i < length; i += 2) x.w.Char(PhraseChar(data, p, i));
        p += length;
    }
    if (open) x.w.LineEnd();
}

} // namespace

ExportedText ExportRecords(const table::Records& records, const table::Header& header, const ExportOptions& options) {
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
