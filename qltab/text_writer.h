// SPDX-License-Identifier: Apache-2.0
// What text_write.cpp writes a table's text with: sets of codes and of
// phrases emptied at once, the table of what each code is written as, and
// the writer of the text's bytes.
#pragma once

#include <algorithm>
#include <bit>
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
    // The length and at most the first and the last four bytes (a phrase is
    // two bytes or more): Same decides between phrases that share them.
    std::size_t Hash(uint32_t offset, uint32_t length) const {
        const uint8_t* d = data_ + offset;
        uint32_t head = 0;
        uint32_t tail = 0;
        if (length >= 4) {
            std::memcpy(&head, d, 4);
            std::memcpy(&tail, d + length - 4, 4);
        } else {
            std::memcpy(&head, d, 2);
        }
        uint64_t h = (static_cast<uint64_t>(length) << 32 | head) * 0x9E3779B97F4A7C15ULL;
        h = (h ^ tail) * 0xC2B2AE3D27D4EB4FULL;
        return static_cast<std::size_t>(h >> 32);
    }
    bool Same(const Slot& s, uint32_t offset, uint32_t length) const {
        return s.length == length && std::memcmp(data_ + s.offset, data_ + offset, length) == 0;
    }
    const uint8_t* data_ = nullptr;
    std::vector<Slot> slots_;
    std::vector<std::size_t> touched_;
    std::size_t mask_ = 0;
};

// What each code of the internal code is written as in one encoding of a
// text: made once per run (and thread) for that encoding, each cell filled
// when its code first comes. A plain cell holds the character's bytes (up
// to three, the first in the low byte) and their count in its top two
// bits. Every other cell is below PLAIN, so that one comparison finds each
// code that needs more than its bytes written: 0 (not filled yet), NONE
// (the encoding has no such character) and, in UTF-8, a character that
// comes back from its Unicode scalar at another code (a round trip changes
// it: its bytes, and their count in bits 24-25; Plain gives its cell to
// write).
class CharTable {
public:
    static constexpr uint32_t PLAIN = 1u << 30; // the least plain cell
    static constexpr uint32_t NONE = 1;
    static constexpr uint32_t Plain(uint32_t changes) { return (changes & 0xFFFFFF) | (changes >> 24 & 3) << 30; }

    // The table of an encoding, made at its first use in the thread.
    static CharTable& For(Encoding encoding);
    explicit CharTable(Encoding encoding);

    uint32_t Of(uint16_t code) {
        const uint32_t v = cells_[code];
        return v != 0 ? v : Fill(code);
    }
    // The cell of a code found for the first time.
    [[gnu::noinline]] uint32_t Fill(uint16_t code);
    // For loops that keep the table in locals (a store through char* could
    // alias any member).
    uint32_t* Cells() const { return cells_.get(); }

    // A cell's bytes written at p (four bytes stored; the room of a record
    // allows for it); past them.
    static char* Put(char* p, uint32_t cell) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(p, &cell, 4);
        } else {
            p[0] = static_cast<char>(cell);
            p[1] = static_cast<char>(cell >> 8);
            p[2] = static_cast<char>(cell >> 16);
        }
        return p + (cell >> 30);
    }
    // Bytes as a plain cell: the line ends of a text ("", "\n", "\r\n").
    static constexpr uint32_t Bytes(std::string_view b) {
        uint32_t cell = static_cast<uint32_t>(b.size()) << 30;
        for (std::size_t i = 0; i < b.size(); ++i) cell |= static_cast<uint32_t>(static_cast<uint8_t>(b[i])) << 8 * i;
        return cell;
    }

private:
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    Encoding encoding_;
    std::unique_ptr<uint32_t[], Free> cells_; // from calloc: only the pages used are touched
    const uint16_t* to_unicode_;
    const uint16_t* from_unicode_;
};

// Writes the text into one buffer, or in chunks to a sink.
class Writer {
public:
    static constexpr std::size_t CHUNK = 32768; // bytes handed to a sink at a time

    // With a sink, out is the chunk buffer, reused as it is from an earlier
    // text (its room is not cleared again).
    Writer(const ExportOptions& options, std::string& out)
        : options_(options), out_(out), chars_(CharTable::For(options.encoding)),
          line_start_(CharTable::Bytes(options.legacy ? "\r\n" : "")),
          line_end_(CharTable::Bytes(options.legacy ? "" : "\n")), p_(out.data()), end_(out.data() + out.size()) {}

    void Header(int code_set, table::TableType type) {
        std::string h;
        if (options_.legacy || options_.encoding != Encoding::Utf8) {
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
    // Room for the lines of a record of n data bytes, and for the four
    // bytes that CharTable::Put stores.
    void ReserveRecord(uint32_t n) { Reserve(8 * static_cast<std::size_t>(n) + 64); }
    // The whole text (with a sink: its rest).
    void End() {
        if (options_.legacy) {
            Reserve(3);
            *p_++ = '\r';
            *p_++ = '\n';
            *p_++ = static_cast<char>(table::TEXT_END);
        }
        if (options_.sink) {
            Flush();
            return;
        }
        out_.resize(Used());
    }
    // The buffer to the sink.
    void Flush() {
        options_.sink(std::string_view(out_.data(), Used()));
        p_ = out_.data();
    }
    CharTable& Chars() const { return chars_; }
    // The bytes that begin and end each record line, as cells.
    uint32_t LineStart() const { return line_start_; }
    uint32_t LineEnd() const { return line_end_; }
    // The write position, for the loops that write a record's lines
    // (within the room reserved).
    char*& Cursor() { return p_; }

private:
    std::size_t Used() const { return out_.empty() ? 0 : static_cast<std::size_t>(p_ - out_.data()); }

    const ExportOptions& options_;
    std::string& out_;
    CharTable& chars_;
    uint32_t line_start_;
    uint32_t line_end_;
    char* p_ = nullptr;
    char* end_ = nullptr;
};

} // namespace qltab
