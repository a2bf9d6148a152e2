// SPDX-License-Identifier: Apache-2.0
// What text_write.cpp writes a table's text with: sets of codes and of
// phrases emptied at once, and the writer of the text's bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "codesets/codesets.h"
#include "codesets/unicode.h"
#include "qltab/text.h"
#include "qltab/text_io.h"
#include "qltab/unicode_map.h"
#include "table/text_format.h"

namespace qltab {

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

    // With a sink, out is the chunk buffer, reused as it is from an earlier
    // text (its room is not cleared again).
    Writer(const ExportOptions& options, std::string& out)
        : options_(options), out_(out), utf8_(options.encoding == Encoding::Utf8),
          to_unicode_(codesets::ToUnicodeTable(codesets::CODE_SET_INTERNAL)),
          from_unicode_(codesets::FromUnicodeTable(codesets::CODE_SET_INTERNAL)), p_(out.data()),
          end_(out.data() + out.size()) {}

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

} // namespace qltab
