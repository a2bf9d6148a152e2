// SPDX-License-Identifier: Apache-2.0
// Association tables: load, read, build, merge and write them.
//
// A table file is a 16-byte header (the magic 'Q' 'L' 10h 00h, the table
// type, the code set of its texts, ten reserved bytes), then records (key 2
// bytes, data length 2 bytes low byte first, data), then two zero bytes. The
// records fill at most three blocks of STORE_BLOCK_SIZE bytes. Characters are
// two bytes of the internal code with bit 7 of the first set; in a record
// that bit is cleared in the key and, in a phrase table, at the start of each
// phrase.
//
// Nothing here throws: every call that can fail returns a result whose ok()
// says whether it did, with a named Error (running out of memory included).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "table/format.h"

namespace table {

// A failure and the byte of the file where it was found (the start of the
// record at fault; the file's size when the records need more room).
struct LoadError {
    Error code = Error::None;
    std::size_t offset = 0;
};

// A value or the error that kept it from being made.
template <typename T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(LoadError error) : error_(error) {}
    bool ok() const { return value_.has_value(); }
    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    const LoadError& error() const { return error_; }

private:
    std::optional<T> value_;
    LoadError error_;
};

struct Header {
    TableType type = TableType::Characters;
    uint8_t code_set = CODE_SET_NATIVE;
    std::array<uint8_t, 10> reserved{};

    // The first 16 bytes of a table file: NotATable when they do not begin
    // with the magic, HeaderCutShort, UnknownType.
    static Result<Header> Parse(std::span<const uint8_t> bytes);
    std::array<uint8_t, TABLE_HEADER_SIZE> Serialize() const;
};

// One entry of a record: a character (a characters table), a phrase (a
// phrases table), the whole data (an array table).
class Entry {
public:
    explicit Entry(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    std::size_t size() const { return bytes_.size() / 2; } // characters
    // Character i in the internal code (bit 15 set).
    uint16_t operator[](std::size_t i) const {
        return static_cast<uint16_t>((bytes_[2 * i] << 8 | bytes_[2 * i + 1]) | 0x8000);
    }
    std::span<const uint8_t> bytes() const { return bytes_; } // as stored
    bool operator==(const Entry& o) const;

private:
    std::span<const uint8_t> bytes_;
};

// A record where its table holds it.
class Record {
public:
    Record(const uint8_t* head, TableType type) : head_(head), type_(type) {}
    uint16_t key() const { return static_cast<uint16_t>((head_[0] << 8 | head_[1]) | 0x8000); }
    std::span<const uint8_t> data() const { return {head_ + 4, static_cast<std::size_t>(head_[2] | head_[3] << 8)}; }
    std::size_t size() const { return 4 + data().size(); } // in the file, head included
    std::span<const uint8_t> bytes() const { return {head_, size()}; }

    class EntryIterator {
    public:
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        EntryIterator() = default;
        EntryIterator(std::span<const uint8_t> data, std::size_t at, TableType type)
            : data_(data), at_(at), type_(type) {}
        Entry operator*() const { return Entry(data_.subspan(at_, Length())); }
        EntryIterator& operator++() {
            at_ += Length();
            return *this;
        }
        EntryIterator operator++(int) {
            EntryIterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const EntryIterator& o) const { return at_ == o.at_; }

    private:
        std::size_t Length() const;
        std::span<const uint8_t> data_;
        std::size_t at_ = 0;
        TableType type_ = TableType::Characters;
    };
    struct Entries {
        EntryIterator first, last;
        EntryIterator begin() const { return first; }
        EntryIterator end() const { return last; }
    };
    Entries entries() const;

private:
    const uint8_t* head_;
    TableType type_;
};

// Records in table order: up to three runs of records laid end to end (the
// blocks of a table, or the records of a file), optionally only those of one
// key. An iterator holds what it walks (the records themselves stay where
// their table keeps them): Records, their iterators, Record and Entry are
// valid until a session adds to the table or ends (a new table's second
// placement gives it new blocks), or the table is destroyed.
class Records {
    struct Walk {
        std::array<std::span<const uint8_t>, MAX_STORE_BLOCKS> runs{};
        TableType type = TableType::Characters;
        // A key's records only: the key as in a record head (bit 15 clear),
        // the run and head of its first record, and how many there are.
        bool keyed = false;
        uint16_t key = 0;
        std::size_t first_run = 0;
        const uint8_t* first = nullptr;
        uint32_t count = 0;
    };

public:
    class Iterator {
    public:
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Record operator*() const { return Record(at_, walk_.type); }
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& o) const { return at_ == o.at_; }

    private:
        friend class Records;
        void Settle(); // onto a record of the key, or the end
        Walk walk_;
        std::size_t run_ = 0;
        const uint8_t* at_ = nullptr; // nullptr: the end
        uint32_t left_ = 0;           // records of the key still to come
    };
    Iterator begin() const;
    Iterator end() const { return {}; }
    bool empty() const { return begin() == end(); }

private:
    friend class Table;
    friend class TableView;
    Walk walk_;
};

struct Engine;

// What became of one text line given to a session.
struct AddResult {
    enum class Kind : uint8_t {
        Stored,  // merged into its key's record, or a new record
        Dropped, // not a line the table can hold: reason says why
        Full,    // no room: needed bytes against room left (a Lines session
                 // ends; a NewTable session goes on for its second placement)
        Failed,  // error says why (the session ends)
    };
    enum class Reason : uint8_t { None, NoEntries, Malformed, TooLong };
    Kind kind = Kind::Stored;
    Reason reason = Reason::None;
    bool existed = false; // the key had a record before the line
    uint32_t needed = 0;  // Full: bytes of the new record, or at most of the grown one
    uint32_t room = 0;    // Full: bytes the last block had left for it
    Error error = Error::None;
    bool ok() const { return kind == Kind::Stored; }
};

// How a session places the records when the table will not hold them as the
// lines come: Lines, never otherwise (lexvan's build and merge); NewTable,
// a new table that lexvan's placement overflows gets each key's record as a
// merge of its lines gives it, the records in the order of their keys' first
// lines, placed as a merge places them (blocks filled to their room); for a
// table made by New.
enum class Placement : uint8_t { Lines, NewTable };

class Session;

// An owning table. Moves, does not copy.
class Table {
public:
    Table(Table&&) noexcept;
    Table& operator=(Table&&) noexcept;
    ~Table();

    // An empty table of the header's type and code set.
    static Result<Table> New(const Header& header);
    // A table file's bytes, checked whole before anything is kept.
    static Result<Table> Load(std::span<const uint8_t> file);

    const Header& header() const { return header_; }
    TableType type() const { return header_.type; }
    uint8_t code_set() const { return header_.code_set; }

    Records records() const;
    // Every record of the key (internal code; bit 15 may be set or clear).
    Records Find(uint16_t key) const;
    std::size_t record_count() const;
    // Bytes used of each block (0 for a block the table does not have).
    std::array<uint32_t, MAX_STORE_BLOCKS> block_use() const;
    // The file's size and bytes; the table stays as it is.
    std::size_t file_size() const;
    Result<std::vector<uint8_t>> Serialize() const;

    // A session that adds one text's lines; the text's type must be the
    // table's (else every Add fails with TypeMismatch). When the session ends
    // the table's header takes the text's code set, as lexvan writes it.
    Session Merge(TableType text_type, uint8_t text_code_set, Placement placement = Placement::Lines);

private:
    friend class Session;
    explicit Table(std::unique_ptr<Engine> engine, const Header& header);
    std::unique_ptr<Engine> engine_;
    Header header_;
};

// The records of a table file where they lie, checked as Load checks them;
// the bytes must outlive it.
class TableView {
public:
    static Result<TableView> Open(std::span<const uint8_t> file);
    const Header& header() const { return header_; }
    TableType type() const { return header_.type; }
    Records records() const;
    Records Find(uint16_t key) const; // a walk over the records

private:
    Header header_;
    std::span<const uint8_t> records_; // from the first record to the terminator
};

// One text's lines into a table, each as lexvan stores a line: merged into
// the first record of its key (its new entries first, repeats removed), or a
// new record behind the others; blocks spill as lexvan's do. A session works
// on the Table object it was made from: that object must stay alive and
// must not be moved from until the session is done with.
class Session {
public:
    Session(Session&&) noexcept;
    Session& operator=(Session&&) = delete;
    ~Session();

    // A line's entries as record data (as ParseCharacterList and
    // ParsePhraseList give them): characters, or phrases with bit 7 of
    // each first byte clear.
    AddResult Add(uint16_t key, std::span<const uint8_t> data);
    // A line's entries as characters of the internal code (bit 15 set): for
    // a characters table each character an entry, repeats within the line
    // dropped; for a phrases table each inner list one phrase.
    template <typename Entries>
    AddResult AddEntries(uint16_t key, const Entries& entries) {
        std::array<uint8_t, MAX_LINE_DATA + 2> data{};
        std::size_t n = 0;
        for (const auto& entry : entries) {
            bool first = true;
            for (const uint16_t c : entry) {
                if (n + 2 > MAX_LINE_DATA) return TooLong();
                data[n++] = static_cast<uint8_t>(first && phrases_ ? (c >> 8) & 0x7F : c >> 8);
                data[n++] = static_cast<uint8_t>(c & 0xFF);
                first = false;
            }
        }
        return AddEncoded(key, std::span<const uint8_t>(data.data(), n));
    }

    // After the session has ended (Finish, Failed, a Lines session's Full),
    // Add returns that end again, as does Add after Finish (Failed, error
    // None).
    //
    // Ends the run. Lines placement: the first line that did not fit, if
    // one did not. NewTable placement: the records placed (overflow_at:
    // 0 when the lines' own placement held them, else the ordinal, from 1,
    // of the Add at which it overflowed), or the Add that no placement holds.
    struct Outcome {
        AddResult result;   // Full or Failed; Stored when all went in
        std::size_t at = 0; // the ordinal of that Add (from 1); 0: none, or an
                            // end at no Add (a type mismatch seen at Finish)
        std::size_t overflow_at = 0;
        bool ok() const { return result.ok(); }
    };
    Outcome Finish();

private:
    friend class Table;
    Session(Table& table, TableType type, uint8_t code_set, Placement placement);
    AddResult TooLong();
    AddResult AddEncoded(uint16_t key, std::span<const uint8_t> data);
    struct Lines; // the lines a NewTable session keeps for its second placement
    Table* table_;
    TableType type_;
    uint8_t code_set_;
    Placement placement_;
    bool phrases_;
    std::size_t adds_ = 0;
    Outcome stop_;
    bool finished_ = false;
    std::unique_ptr<Lines> lines_;
    // The line being stored, as the engine takes it (key, entries, CR LF, a
    // zero byte; a merge leaves its kept entries in it).
    std::array<uint8_t, MAX_LINE_DATA + 6> line_;
};

} // namespace table
