// SPDX-License-Identifier: Apache-2.0
#include "qltab/text_io.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "codesets/unicode.h"
#include "qltab/progress.h"
#include "qltab/text.h"
#include "qltab/tr.h"
#include "qltab/unicode_map.h"

namespace qltab {

namespace {

constexpr uint32_t LINE_BYTES = 60; // code-set bytes of entries on one exported line
constexpr uint8_t EOF_MARK = 0x1A;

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
          to_unicode_(codesets::ToUnicodeTable(table::INTERNAL_CODE)),
          from_unicode_(codesets::FromUnicodeTable(table::INTERNAL_CODE)) {}

    void Header(int code_set, int type) {
        std::string h;
        if (options_.legacy || !utf8_) {
            h = "/IC";
            int value = code_set;
            if (value >= 10) {
                h += '1';
                value -= 10;
            }
            h += static_cast<char>('0' + value);
            h += " /TF";
            h += static_cast<char>('0' + type);
        } else {
            h = "/UTF8 /CS" + std::to_string(code_set) + " /TF" + std::to_string(type);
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
            std::memcpy(p_, "\r\n\x1A", 3);
            p_ += 3;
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
    // The internal code Unicode scalar u comes back as.
    uint16_t FromUnicode(char32_t u) const { return from_unicode_[u]; }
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
    // UTF-8 only: 0 when the character has none, 1 when it comes back at
    // its own code, 2 when it comes back at another.
    int Check(uint16_t internal) const {
        const char32_t u = Unicode(internal);
        return u == 0 ? 0 : from_unicode_[u] == internal ? 1 : 2;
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

} // namespace

std::optional<Encoding> EncodingByName(std::string_view name) {
    std::string n(name);
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (n == "utf-8" || n == "utf8") return Encoding::Utf8;
    if (n == "big5" || n == "cp950") return Encoding::Big5;
    if (n == "gb2312" || n == "euc-cn" || n == "gb") return Encoding::Gb2312;
    if (n == "euc-kr" || n == "ksx1001" || n == "euckr") return Encoding::EucKr;
    return std::nullopt;
}

const char* EncodingName(Encoding e) {
    switch (e) {
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Big5: return "Big5";
    case Encoding::Gb2312: return "GB 2312";
    case Encoding::EucKr: return "EUC-KR";
    }
    return "";
}

uint8_t CodeSetOf(Encoding e) {
    switch (e) {
    case Encoding::Big5: return 0;
    case Encoding::EucKr: return 11;
    case Encoding::Gb2312: return 13;
    case Encoding::Utf8: break;
    }
    return 0xFF;
}

std::optional<Encoding> EncodingOfCodeSet(int code_set) {
    switch (code_set) {
    case 0: return Encoding::Big5;
    case 11: return Encoding::EucKr;
    case 13: return Encoding::Gb2312;
    default: return std::nullopt;
    }
}

std::string DescribeInternal(uint16_t code) {
    const char32_t u = InternalToUnicode(code);
    if (u == 0) return HexCode(code) + " " + Tr("(no Unicode character)");
    std::string s;
    AppendUtf8(s, u);
    return s + " (" + text::UPlus(u) + ")";
}

std::string KeyText(uint16_t key) {
    return Tr("key") + std::string(" ") + DescribeInternal(key);
}

bool ParsedText::failed() const {
    return std::any_of(problems.begin(), problems.end(), [](const Problem& p) { return p.failure; });
}

// --- Writing -----------------------------------------------------------------

ExportedText ExportTable(const table::Engine& engine, const std::array<uint8_t, table::TABLE_HEADER_SIZE>& header,
                         const ExportOptions& options) {
    std::vector<table::RecordView> records;
    engine.ForEachRecord([&records](const table::RecordView& r) { records.push_back(r); });
    return ExportRecords(records, engine.table_type, header, options);
}

ExportedText ExportRecords(const std::vector<table::RecordView>& records, int type,
                           const std::array<uint8_t, table::TABLE_HEADER_SIZE>& header, const ExportOptions& options) {
    ExportedText out;
    Writer w(options, out.text);
    const bool utf8 = options.encoding == Encoding::Utf8;
    int code_set = header[5];
    if (!utf8) code_set = CodeSetOf(options.encoding);
    if (!options.sink) {
        std::size_t bytes = 0;
        for (const table::RecordView& r : records) bytes += r.size();
        w.Reserve(bytes * 2 + 64);
    }
    w.Header(code_set, type);

    if (utf8) {
        for (std::size_t i = 6; i < header.size(); ++i) {
            if (header[i] != 0) {
                out.notes.push_back(Tr("the table's header holds reserved bytes that are not zero; a table built from "
                                       "the text has zeros"));
                break;
            }
        }
    }
    CodeSet keys_seen;
    CodeSet seen;
    std::vector<uint32_t> chars; // what Char writes for each
    chars.reserve(table::STORE_BLOCK_SIZE / 2);
    // A phrase that an earlier line of the record holds is dropped by the
    // merge of its line; one repeated on its own line stays.
    PhraseSet earlier_lines;
    std::vector<std::pair<uint32_t, uint32_t>> line_phrases; // offset, length
    // Characters repeated in their records: one note, the records counted and the first named.
    struct Repeats {
        std::size_t records = 0;
        const void* last = nullptr;
        std::string first;
        void Add(const void* record, std::string what) {
            if (record == last) return;
            last = record;
            if (records++ == 0) first = std::move(what);
        }
    } repeats;

    for (const table::RecordView& record : records)
        [&] {
            const uint16_t key = RecordKey(record);
            const uint8_t* data = record.data();
            const uint32_t n = record.length();
            if (!w.CanWrite(key)) {
                out.dropped.push_back(
                    Join(Tr("a key that has no character in the text's encoding, its record left out"), KeyText(key)));
                return;
            }
            if (utf8) {
                NoteChangedCode(w, key, out);
                if (!keys_seen.Insert(key)) {
                    out.notes.push_back(
                        Join(Tr("a key held by more than one record; built from the text, its records become one"),
                             KeyText(key)));
                }
                if (n == 0) {
                    out.notes.push_back(Join(Tr("an empty record, left out of the text"), KeyText(key)));
                    return;
                }
            }
            w.ReserveRecord(n);
            if (utf8 && type == table::TYPE_CHARACTERS) {
                // Each character looked up once and written at once: a line of
                // the key and up to 30 characters; nothing when none is left.
                constexpr uint32_t per_line = LINE_BYTES / 2;
                namespace cs = codesets;
                // Locals only: a store through char* could alias any member.
                const uint16_t* const to = w.UnicodeTable();
                const uint16_t* const from = w.FromUnicodeTable();
                char key_utf8[3];
                const auto key_length = static_cast<std::size_t>(text::EncodeUtf8(w.Unicode(key), key_utf8) - key_utf8);
                char* p = w.Cursor();
                char* const record_start = p;
                uint32_t in_line = per_line;
                bool any = false;
                seen.Clear();
                uint16_t* const stamps = seen.Stamps();
                const uint16_t now = seen.Now();
                for (uint32_t i = 0; i + 1 < n; i += 2) {
                    const uint8_t lead = data[i];
                    const uint8_t trail = data[i + 1];
                    const std::size_t wide = cs::WideIndex(lead, trail);
                    const char32_t u = wide == cs::NOT_WIDE ? 0 : to[wide];
                    const auto c = static_cast<uint16_t>(lead << 8 | trail);
                    if (u == 0) {
                        out.dropped.push_back(Join(Tr("a character that has no Unicode scalar, left out"),
                                                   KeyText(key) + ", " + HexCode(c)));
                        continue;
                    }
                    if (from[u] != c) NoteChangedCode(w, c, out);
                    if (stamps[c] == now) repeats.Add(&record, KeyText(key) + ", " + DescribeInternal(c));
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
                w.Cursor() = p;
                return;
            }
            if (type == table::TYPE_CHARACTERS) {
                chars.clear();
                seen.Clear();
                bool whole = true;
                uint16_t first_bad = 0;
                for (uint32_t i = 0; i + 1 < n; i += 2) {
                    const uint16_t c = CodeAt(data + i);
                    const uint32_t v = w.ValueOf(c);
                    if (v == 0) {
                        if (whole) first_bad = c;
                        whole = false;
                        if (utf8) {
                            out.dropped.push_back(Join(Tr("a character that has no Unicode scalar, left out"),
                                                       KeyText(key) + ", " + HexCode(c)));
                        }
                        continue;
                    }
                    if (utf8) {
                        if (w.FromUnicode(v) != c) NoteChangedCode(w, c, out);
                        if (!seen.Insert(c)) repeats.Add(&record, KeyText(key) + ", " + DescribeInternal(c));
                    }
                    chars.push_back(v);
                }
                if (!whole && !utf8) {
                    // lexvan's rule: a record that does not convert whole is left out.
                    out.dropped.push_back(
                        Join(Tr("a record with a character that has none in the text's code set, left out"),
                             KeyText(key) + ", " + DescribeInternal(first_bad)));
                    return;
                }
                if (utf8 && chars.empty()) return;
                constexpr std::size_t per_line = LINE_BYTES / 2;
                const uint32_t key_value = w.ValueOf(key);
                const uint32_t* next = chars.data();
                const uint32_t* const last = chars.data() + chars.size();
                do {
                    const uint32_t* end = last - next > static_cast<std::ptrdiff_t>(per_line) ? next + per_line : last;
                    w.LineStart();
                    w.Value(key_value);
                    w.Byte(' ');
                    for (; next != end; ++next) w.Value(*next);
                    w.LineEnd();
                } while (next != last);
                return;
            }
            // Phrases.
            uint32_t column = LINE_BYTES + 1; // the record's first phrase starts a line
            bool open = false;
            if (utf8) {
                earlier_lines.Start(data, n / 2);
                line_phrases.clear();
            }
            uint32_t p = 0;
            while (p + 2 <= n) {
                uint32_t length = 2;
                while (p + length + 2 <= n && (data[p + length] & 0x80) != 0) length += 2;
                bool ok = true;
                uint16_t first_bad = 0;
                for (uint32_t i = 0; i < length; i += 2) {
                    uint16_t c = CodeAt(data + p + i);
                    if (i == 0) c |= 0x8000;
                    if (!w.CanWrite(c) && ok) {
                        ok = false;
                        first_bad = c;
                    }
                }
                if (!ok) {
                    out.dropped.push_back(
                        Join(Tr("a phrase with a character that has none in the text's encoding, left out"),
                             KeyText(key) + ", " + DescribeInternal(first_bad)));
                } else {
                    // With its key, a blank and the CR, over lexvan's line limit:
                    // written, but its line cannot be read back.
                    if (length > table::MAX_LINE_DATA) {
                        out.notes.push_back(Join(Tr("a phrase too long for a line of the text (over lexvan's limit of "
                                                    "256 bytes); built from the text, its line is left out"),
                                                 KeyText(key)));
                    }
                    const bool new_line = column + length > LINE_BYTES;
                    if (utf8) {
                        if (new_line) {
                            for (const auto& [o, l] : line_phrases) earlier_lines.Insert(o, l);
                            line_phrases.clear();
                        }
                        line_phrases.emplace_back(p, length);
                        std::string s;
                        for (uint32_t i = 0; i < length; i += 2) {
                            const uint16_t c = static_cast<uint16_t>(CodeAt(data + p + i) | (i == 0 ? 0x8000 : 0));
                            NoteChangedCode(w, c, out);
                        }
                        if (earlier_lines.Contains(p, length)) {
                            for (uint32_t i = 0; i < length; i += 2) {
                                AppendUtf8(s, InternalToUnicode(
                                                  static_cast<uint16_t>(CodeAt(data + p + i) | (i == 0 ? 0x8000 : 0))));
                            }
                            out.notes.push_back(Join(Tr("a phrase repeated on a later line of its record; built from "
                                                        "the text, it is kept once"),
                                                     KeyText(key) + ", " + s));
                        }
                    }
                    if (new_line) {
                        if (open) w.LineEnd();
                        w.LineStart();
                        w.Char(key);
                        open = true;
                        column = 0;
                    }
                    w.Byte(' ');
                    for (uint32_t i = 0; i < length; i += 2) {
                        w.Char(static_cast<uint16_t>(CodeAt(data + p + i) | (i == 0 ? 0x8000 : 0)));
                    }
                    column += length + 1;
                }
                p += length;
            }
            if (open) w.LineEnd();
        }();
    if (repeats.records > 0) {
        const std::string note =
            Join(Tr("a character repeated in its record; built from the text, it is kept once"), repeats.first);
        out.notes.push_back(repeats.records == 1 ? note
                                                 : Fill(Tr("{1} records, {2}"), {std::to_string(repeats.records),
                                                                                 Fill(Tr("{1} (the first)"), {note})}));
    }
    w.End();
    return out;
}

// --- Reading -----------------------------------------------------------------

namespace {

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

// The number after mark in the header as lexvan reads it: the decimal digits
// that follow at once (none: 0), wrapping in 16 bits; -1 when the mark is absent.
long HeaderNumber(std::string_view header, std::string_view mark) {
    const std::size_t at = header.find(mark);
    if (at == std::string_view::npos) return -1;
    uint16_t value = 0;
    for (std::size_t i = at + mark.size(); i < header.size() && header[i] >= '0' && header[i] <= '9'; ++i) {
        value = static_cast<uint16_t>(value * 10 + (header[i] - '0'));
    }
    return value;
}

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

// A line's UTF-8 for a message: a control character (C0, DEL, C1) by its
// code, as raw it would act on the terminal; cut after SHOWN_MAX characters.
std::string ShownLine(std::string_view utf8) {
    constexpr std::size_t SHOWN_MAX = 40;
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        if (shown == SHOWN_MAX) return out + "...";
        char32_t c = 0;
        std::size_t n = text::DecodeUtf8(utf8, i, c);
        if (n == 0) {
            c = 0xFFFD;
            n = 1;
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            out += "<" + text::UPlus(c) + ">";
        } else {
            out.append(utf8.substr(i, n));
        }
        i += n;
        ++shown;
    }
    return out;
}

// A code of one or two bytes, for messages: "0x80", "0xC8A1".
std::string ByteCode(uint16_t code) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, code < 0x100 ? "0x%02X" : "0x%04X", static_cast<unsigned>(code));
    return buffer;
}

// How a line of an /IC text reads: both ways differently, in one of them, or neither.
enum class LineReading : uint8_t { ASCII, BOTH, UTF8_ONLY, LEGACY_ONLY, NEITHER };

LineReading ReadingOf(std::string_view line, uint8_t code_set, bool has_legacy, text::TextError& legacy_error) {
    if (text::IsAscii(line)) return LineReading::ASCII;
    const bool utf8 = !text::ValidateUtf8(line);
    legacy_error = has_legacy ? text::ValidateLegacy(line, code_set) : text::TextError{text::Problem::NO_TABLES};
    const bool legacy = !legacy_error;
    if (utf8 && legacy) return LineReading::BOTH;
    if (utf8) return LineReading::UTF8_ONLY;
    return legacy ? LineReading::LEGACY_ONLY : LineReading::NEITHER;
}

// A line whose UTF-8 reading could be a line of a table: characters that
// have an internal code, separated by blanks.
bool PlausibleUtf8Line(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        char32_t c = 0;
        const std::size_t n = text::DecodeUtf8(line, i, c);
        if (n == 0) return false;
        if (c < 0x80 ? c != ' ' && c != '\t' : InternalFromUnicode(c) == 0) return false;
        i += n;
    }
    return true;
}

// Both readings of a line, shown.
std::string BothReadings(std::string_view line, uint8_t code_set) {
    std::string legacy;
    text::LegacyToUtf8(line, code_set, legacy);
    return std::string("UTF-8 \"") + ShownLine(line) + "\", " + EncodingName(*EncodingOfCodeSet(code_set)) + " \"" +
           ShownLine(legacy) + "\"";
}

} // namespace

bool IsKnownCodeSet(int code_set) {
    return code_set == 0 || code_set == 11 || code_set == 13 || code_set == table::CODE_SET_NATIVE;
}

std::string CodeSetLabel(int code_set) {
    if (code_set == table::CODE_SET_NATIVE) return "15 (" + std::string(Tr("none recorded")) + ")";
    if (auto e = EncodingOfCodeSet(code_set)) return std::to_string(code_set) + " (" + EncodingName(*e) + ")";
    return std::to_string(code_set);
}

std::string UnknownCodeSetText(int code_set) {
    return Tr("code set") + std::string(" ") + std::to_string(code_set) + ": " +
           Tr("not one of 0 (Big5), 11 (EUC-KR), 13 (GB 2312) and 15 (none recorded); lexvan refuses it");
}

bool InCodeSet(uint16_t internal, int code_set) {
    if (code_set == table::CODE_SET_NATIVE) return true;
    return HasLegacyTables(static_cast<uint8_t>(code_set)) &&
           InternalToLegacy(static_cast<uint8_t>(code_set), internal) != 0;
}

std::string NotInCodeSetText(int code_set, int table_type) {
    const std::string name = EncodingName(*EncodingOfCodeSet(code_set));
    return table_type == table::TYPE_CHARACTERS
               ? Fill(Tr("not in {1}, the table's code set: lexvan's export will leave this record out"), {name})
               : Fill(Tr("not in {1}, the table's code set: lexvan's export will leave this phrase out"), {name});
}

ParsedText ReadText(std::string_view bytes, std::optional<Encoding> forced) {
    ParsedText text;
    auto problem = [&](uint32_t line, uint32_t column, std::string what, bool failure) {
        text.problems.push_back(Problem{line, column, std::move(what), failure});
    };

    bool bom = false;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bom = true;
        bytes.remove_prefix(3);
    }
    const std::size_t mark = bytes.find(static_cast<char>(EOF_MARK));
    if (mark != std::string_view::npos) {
        if (mark + 1 < bytes.size()) {
            const auto line =
                static_cast<uint32_t>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(mark), '\n') + 1);
            const std::size_t line_start =
                bytes.rfind('\n', mark) == std::string_view::npos ? 0 : bytes.rfind('\n', mark) + 1;
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "0x%02X",
                          static_cast<unsigned>(static_cast<uint8_t>(bytes[mark + 1])));
            problem(line, static_cast<uint32_t>(mark - line_start + 2),
                    Join(Tr("bytes after the end-of-text mark 1Ah"),
                         std::to_string(bytes.size() - mark - 1) + " " + Tr("bytes, the first") + " " + buffer),
                    true);
            return text;
        }
        bytes = bytes.substr(0, mark);
    }

    // Lines, without their LF or CR LF.
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!(last && line.empty())) lines.push_back(line);
        start = end + 1;
        if (last) break;
    }
    if (lines.empty()) {
        problem(0, 0, Tr("an empty text, with no header line"), true);
        return text;
    }

    // The header's marks count up to its first CR, as lexvan reads them; a
    // text without a line feed whose header holds a CR has lines ended by CR
    // alone, which would all be the header.
    std::string_view header = lines[0];
    if (const std::size_t cr = header.find('\r'); cr != std::string_view::npos) {
        if (lines.size() == 1) {
            problem(1, static_cast<uint32_t>(cr + 1),
                    Tr("a carriage return inside the header line (lines end in LF or CR LF)"), true);
            return text;
        }
        header = header.substr(0, cr);
    }
    // An /IC header is lexvan's: its code set, and no other mark of qltab's own ("/CS", "/UTF8") read in it.
    long code_set = HeaderNumber(header, "/IC");
    const bool utf8_mark = code_set < 0 && header.find("/UTF8") != std::string_view::npos;
    if (code_set < 0) code_set = HeaderNumber(header, "/CS");
    const std::size_t tf = header.find("/TF");
    if (tf == std::string_view::npos || tf + 3 >= header.size() || header[tf + 3] < '0' || header[tf + 3] > '2' ||
        (tf + 4 < header.size() && header[tf + 4] >= '0' && header[tf + 4] <= '9')) {
        problem(1, tf == std::string_view::npos ? 0 : static_cast<uint32_t>(tf + 1),
                Tr("the header line has no table type: \"/TF0\" or \"/TF1\" expected"), true);
        return text;
    }
    if (code_set < 0) {
        problem(1, 0, Tr("the header line has no code set: \"/CS<number>\" or \"/IC<number>\" expected"), true);
        return text;
    }
    code_set &= 0xFF; // lexvan compares the low byte and records it
    if (!IsKnownCodeSet(static_cast<int>(code_set))) {
        problem(1, 0, UnknownCodeSetText(static_cast<int>(code_set)), true);
        return text;
    }
    text.table_type = static_cast<int16_t>(header[tf + 3] - '0');
    text.code_set = static_cast<int16_t>(code_set);
    if (text.table_type == table::TYPE_ARRAY) {
        problem(1, static_cast<uint32_t>(tf + 1), Tr("an array table (/TF2) has no text form"), true);
        return text;
    }

    if (forced) {
        text.encoding = *forced;
    } else if (bom || utf8_mark) {
        text.encoding = Encoding::Utf8;
    } else {
        // Judged line by line (the header's own bytes are only searched for its marks): a line that reads
        // both ways, or lines of each reading, would store other characters than those meant under a guess.
        const auto legacy = EncodingOfCodeSet(static_cast<int>(code_set));
        const auto set = static_cast<uint8_t>(code_set);
        uint32_t both = 0, plausible = 0, utf8_only = 0, legacy_only = 0;
        text::TextError first_invalid;
        for (std::size_t l = 1; l < lines.size() && plausible == 0; ++l) {
            text::TextError error;
            const auto number = static_cast<uint32_t>(l + 1);
            switch (ReadingOf(lines[l], set, legacy.has_value(), error)) {
            case LineReading::BOTH:
                if (both == 0) both = number;
                if (PlausibleUtf8Line(lines[l])) plausible = number;
                break;
            case LineReading::UTF8_ONLY:
                if (utf8_only == 0) {
                    utf8_only = number;
                    first_invalid = error;
                }
                break;
            case LineReading::LEGACY_ONLY:
                if (legacy_only == 0) legacy_only = number;
                break;
            default: break;
            }
        }
        const char* option = !legacy                       ? ""
                             : *legacy == Encoding::Big5   ? "big5"
                             : *legacy == Encoding::Gb2312 ? "gb2312"
                                                           : "euc-kr";
        // A line valid both ways among lines of the code set alone is refused when its UTF-8 reading is
        // a line of stored characters (a UTF-8 line added to a legacy text); a text with no line of one
        // reading alone is refused at its first such line.
        const uint32_t ambiguous = legacy_only != 0 && utf8_only == 0 ? plausible : both;
        if (legacy && ambiguous != 0 && !(utf8_only != 0 && legacy_only != 0)) {
            both = ambiguous;
            problem(both, 0,
                    Join(Fill(Tr("the text reads both as UTF-8 and as {1}, its header's code set, and the two "
                                 "differ; choose with --encoding=utf-8 or --encoding={2}"),
                              {EncodingName(*legacy), option}),
                         BothReadings(lines[both - 1], set)),
                    true);
            return text;
        }
        if (legacy && utf8_only != 0 && legacy_only != 0) {
            problem(std::min(utf8_only, legacy_only), 0,
                    Fill(Tr("the text mixes lines of two encodings: line {1} reads only as UTF-8, line {2} only as "
                            "{3}, its header's code set; choose with --encoding=utf-8 or --encoding={4}"),
                         {std::to_string(utf8_only), std::to_string(legacy_only), EncodingName(*legacy), option}),
                    true);
            return text;
        }
        if (utf8_only != 0) {
            text.encoding = Encoding::Utf8;
            if (legacy) {
                text.problems.push_back(
                    Problem{utf8_only, 0,
                            Join(Fill(Tr("read as UTF-8: the bytes are not valid {1}, the header's code set, and are "
                                         "valid UTF-8"),
                                      {EncodingName(*legacy)}),
                                 Fill(Tr("the first code not valid in {1}: {2}, byte {3} of the line"),
                                      {EncodingName(*legacy), ByteCode(first_invalid.code),
                                       std::to_string(first_invalid.offset + 1)})),
                            false, true});
            }
        } else if (legacy) {
            text.encoding = *legacy;
        } else if (!text::IsAscii(bytes.substr(std::min(bytes.size(), bytes.find('\n') + 1)))) {
            problem(1, 0,
                    Join(Tr("the text is not UTF-8, and its header's code set has no tables"),
                         Tr("code set") + std::string(" ") + std::to_string(code_set)),
                    true);
            return text;
        } else {
            text.encoding = Encoding::Utf8;
        }
    }
    if (bom && text.encoding != Encoding::Utf8) {
        problem(1, 1, Tr("a UTF-8 byte order mark on a text read as a legacy code set"), true);
        return text;
    }
    if (utf8_mark && text.encoding != Encoding::Utf8) {
        problem(1, static_cast<uint32_t>(header.find("/UTF8") + 1),
                Tr("a /UTF8 header on a text read as a legacy code set (--encoding)"), true);
        return text;
    }

    const bool utf8 = text.encoding == Encoding::Utf8;
    const bool characters = text.table_type == table::TYPE_CHARACTERS;
    std::vector<Unit> units;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const std::string_view s = lines[l];
        const auto number = static_cast<uint32_t>(l + 1);
        if ((l & 0x3FF) == 0) Progress::Within(l, lines.size());
        // lexvan's limit: 256 bytes before the line feed, the CR included.
        if (const std::size_t size = LegacySize(s, utf8); size + 1 > LINE_LIMIT) {
            problem(number, 0,
                    Fill(Tr("a line of {1} bytes in its legacy form (its CR included), over lexvan's limit of 256: "
                            "the line left out; a second line with the same key adds to the same record"),
                         {std::to_string(size + 1)}),
                    false);
            continue;
        }
        units.clear();
        uint32_t column = 0;
        bool convertible = true;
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
                u.internal = i + 1 < s.size() ? LegacyToInternal(CodeSetOf(text.encoding), u.legacy) : 0;
                u.shown = u.internal != 0 ? InternalToUnicode(u.internal) : 0;
                u.bad = u.internal == 0;
                i += 2;
            }
            units.push_back(u);
        }
        // The key: a double-byte character first (lexvan's key warning).
        if (units.empty()) {
            problem(number, 1, Tr("an empty line, left out"), false);
            continue;
        }
        if (units[0].ascii >= 0) {
            problem(number, 1,
                    Join(Tr("the line does not begin with a key character, the line left out"),
                         ShowUnit(units[0], text.encoding)),
                    false);
            continue;
        }
        // Every character up to the first CR or NUL converts (lexvan's conversion warning).
        for (const Unit& u : units) {
            if (u.ascii == '\r' || u.ascii == 0) break;
            if (!u.bad) continue;
            std::string what;
            if (utf8 && u.shown == 0) {
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, "0x%02X", static_cast<unsigned>(u.legacy));
                what = Join(Tr("not UTF-8, the line left out"), Tr("byte") + std::string(" ") + buffer);
            } else if (utf8) {
                what = ShowUnit(u, text.encoding) + ": " +
                       Tr("in none of the code sets (Big5, GB 2312, EUC-KR), the line left out");
            } else if (u.legacy < 0x100) {
                what = Join(Tr("a lead byte without its second byte, the line left out"), HexCode(u.legacy));
            } else {
                what = Join(Fill(Tr("not a character of {1}, the line left out"), {EncodingName(text.encoding)}),
                            HexCode(u.legacy));
            }
            problem(number, u.column, what, false);
            convertible = false;
            break;
        }
        if (!convertible) continue;

        // The entries after the key and any blanks or tabs (lexvan's data warning).
        const Unit& key = units[0];
        const std::string key_text = Tr("key") + std::string(" ") + ShowUnit(key, text.encoding);
        auto data_fault = [&](uint32_t col, const std::string& why) {
            problem(number, col, Join(why, key_text), false);
        };
        std::size_t i = 1;
        while (i < units.size() && (units[i].ascii == ' ' || units[i].ascii == '\t')) ++i;
        if (i == units.size()) {
            data_fault(0, Tr("no entries after the key, the line left out"));
            continue;
        }
        TextLine line;
        line.number = number;
        line.key = {static_cast<uint8_t>(key.internal >> 8), static_cast<uint8_t>(key.internal & 0xFF)};
        bool well_formed = true;
        bool in_entry = false;
        for (; i < units.size(); ++i) {
            const Unit& u = units[i];
            if (u.ascii < 0) {
                if (characters || !in_entry) line.entries.emplace_back();
                line.entries.back().push_back(u.internal);
                in_entry = true;
                continue;
            }
            const bool at_end = i + 1 == units.size();
            const Unit* next = at_end ? nullptr : &units[i + 1];
            std::string why;
            if (u.ascii == ' ' && at_end) {
                why = Tr("a blank at the end of the line, the line left out");
            } else if (u.ascii == ' ' && characters) {
                why = Tr("a blank between characters (type 0 writes them together), the line left out");
            } else if (u.ascii == ' ' && next->ascii >= 0) {
                why = Fill(Tr("a blank followed by {1} (phrases are separated by one blank), the line left out"),
                           {ShowUnit(*next, text.encoding)});
            } else if (u.ascii == ' ') {
                in_entry = false;
                continue;
            } else if (u.ascii == '\t') {
                why = characters ? Tr("a tab between characters (type 0 writes them together), the line left out")
                                 : Tr("a tab between phrases (phrases are separated by one blank), the line left out");
            } else if (u.ascii == '\r') {
                why = Tr("a carriage return inside the line, the line left out");
            } else {
                why = Fill(Tr("not a character of the table: {1}, the line left out"), {ShowUnit(u, text.encoding)});
            }
            data_fault(u.ascii == ' ' && !at_end && !characters ? next->column : u.column, why);
            well_formed = false;
            break;
        }
        if (!well_formed) continue;
        // Characters of the internal code that the table's code set lacks: kept, named.
        if (text.code_set != table::CODE_SET_NATIVE) {
            for (const Unit& u : units) {
                if (u.ascii < 0 && !InCodeSet(u.internal, text.code_set)) {
                    const int type =
                        &u == &units[0] ? int{table::TYPE_CHARACTERS} : int{text.table_type}; // a key: its record
                    text.problems.push_back(Problem{
                        number, u.column, ShowUnit(u, text.encoding) + ": " + NotInCodeSetText(text.code_set, type),
                        false, false, true});
                }
            }
        }
        text.lines.push_back(std::move(line));
    }
    return text;
}

std::vector<uint8_t> EngineText(const TextLine& line, int16_t table_type) {
    std::vector<uint8_t> out;
    for (std::size_t e = 0; e < line.entries.size(); ++e) {
        if (table_type != table::TYPE_CHARACTERS && e > 0) out.push_back(' ');
        for (uint16_t c : line.entries[e]) {
            out.push_back(static_cast<uint8_t>(c >> 8));
            out.push_back(static_cast<uint8_t>(c & 0xFF));
        }
    }
    out.push_back('\r');
    out.push_back('\n');
    out.push_back(0);
    return out;
}

} // namespace qltab
