// SPDX-License-Identifier: Apache-2.0
// Small helpers that qltab's commands (qltab.cpp, queries.cpp) share.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qltab/progress.h"
#include "qltab/text_io.h"
#include "qltab/tr.h"
#include "table/engine.h"

namespace qltab {

// Inputs are read up to this bound: no table is over 184,338 bytes (three
// blocks, its header and its terminator), and no text of one over a few
// hundred KB; a larger input is refused before it is read into memory.
inline constexpr std::size_t MAX_INPUT_BYTES = std::size_t{2} << 20;
inline constexpr const char* MAX_INPUT_TEXT = "2 MiB";

enum class ReadResult { Done, Failed, TooLarge, NoMemory };

// The bytes of fd from its current position to its end, at most
// MAX_INPUT_BYTES of them (a regular file over that is refused by its size,
// before anything is read). Failed: errno says why.
inline ReadResult ReadBounded(int fd, std::string& out) {
    out.clear();
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(MAX_INPUT_BYTES)) {
        return ReadResult::TooLarge;
    }
    try {
        if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size) + 1);
        char chunk[65536];
        for (;;) {
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                return ReadResult::Failed;
            }
            if (n == 0) return ReadResult::Done;
            if (out.size() + static_cast<std::size_t>(n) > MAX_INPUT_BYTES) {
                std::string().swap(out);
                return ReadResult::TooLarge;
            }
            out.append(chunk, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        std::string().swap(out);
        return ReadResult::NoMemory;
    }
}

// What a read that did not end Done says, for a message.
inline std::string ReadProblem(ReadResult r, int err) {
    switch (r) {
    case ReadResult::TooLarge:
        return std::string(Tr("larger than the limit of an input")) + ", " + MAX_INPUT_TEXT + " (" +
               Tr("no table or text is that large") + "); " + Tr("not read");
    case ReadResult::NoMemory: return Tr("out of memory");
    case ReadResult::Failed:
    case ReadResult::Done: break;
    }
    return std::string(Tr("cannot read")) + ": " + std::strerror(err);
}

// Bytes that begin as a table file does.
inline bool IsTableBytes(std::string_view bytes) {
    return bytes.size() >= table::TableMagic.size() &&
           std::memcmp(bytes.data(), table::TableMagic.data(), table::TableMagic.size()) == 0;
}

inline std::span<const uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// What is wrong with the header of bytes that begin as a table does; nullptr
// when it is whole and names a table type.
inline const char* TableHeaderProblem(std::string_view bytes) {
    if (bytes.size() < table::TABLE_HEADER_SIZE || static_cast<uint8_t>(bytes[4]) > table::TYPE_ARRAY) {
        return Tr("a table whose header is cut short or names no table type");
    }
    return nullptr;
}

// Why a table's records did not load (e is not None).
inline const char* LoadErrorText(table::Error e) {
    return e == table::Error::TableFormat  ? Tr("the table's records are malformed or cut short")
           : e == table::Error::FileTooBig ? Tr("the table holds more than three blocks of records")
                                           : Tr(table::ErrorName(e));
}

// "FILE", "FILE:LINE" or "FILE:LINE:COLUMN" for a problem's place.
inline std::string PlaceOf(const std::string& file, const Problem& p) {
    std::string place = file;
    if (p.line > 0) place += ":" + std::to_string(p.line);
    if (p.line > 0 && p.column > 0) place += ":" + std::to_string(p.column);
    return place;
}

inline uint16_t LineKey(const TextLine& line) {
    return static_cast<uint16_t>(line.key[0] << 8 | line.key[1]);
}

// The text's lines stored into the engine; `left_out(line)` for each that
// the table cannot hold. The line and error that stopped it, if one did.
struct StoreStop {
    const TextLine* line = nullptr;
    table::Error error = table::Error::None;
    bool existed = false;   // the key had a record before the line
    uint32_t needed = 0;    // bytes of the new record, or at most of the grown one
    uint32_t available = 0; // bytes the last block had left for it
};
template <class LeftOut>
StoreStop StoreLines(table::Engine& engine, const ParsedText& text, LeftOut&& left_out) {
    for (const TextLine& line : text.lines) {
        const std::vector<uint8_t> body = EngineText(line, text.table_type);
        if (engine.ParseLine(line.key.data(), body.data()) == 0) {
            left_out(line);
            continue;
        }
        StoreStop stop{&line};
        int16_t block = 0;
        uint32_t offset = 0;
        stop.existed =
            engine.store.records.Find(static_cast<uint16_t>((line.key[0] & 0x7F) << 8 | line.key[1]), block, offset);
        stop.needed = table::RECORD_HEAD_SIZE + engine.line_data_length;
        if (stop.existed) {
            stop.needed +=
                table::RecordView{engine.store.blocks[static_cast<std::size_t>(block)].get() + offset}.length();
        }
        const uint32_t used = engine.store.block_used[static_cast<std::size_t>(engine.store.last_block)];
        stop.available =
            engine.store.full || used + 1 >= table::STORE_BLOCK_SIZE ? 0 : table::STORE_BLOCK_SIZE - 1 - used;
        if (!stop.existed && used >= table::BLOCK_FILL_LIMIT) stop.available = 0; // closed for new keys
        stop.error = engine.StoreLine();
        if (stop.error != table::Error::None) return stop;
        if ((line.number & 0x3FF) == 0) Progress::Within(&line - text.lines.data(), text.lines.size());
    }
    return {};
}

// A new table of the text where lexvan's placement overflows: every key's
// record as the text's lines make it (each key's lines merged on their own,
// which is what the merge rules give a record), the records in the order
// their keys first appear, then placed as the loader places a table that a
// merge filled (blocks up to the spill limit, then to their room). Lines
// that do not parse are passed over (StoreLines names them). Into `engine`,
// loaded; false when no placement holds the records.
inline bool PlaceAsMerge(const ParsedText& text, table::Engine& engine) {
    std::vector<uint16_t> order;
    std::unordered_map<uint16_t, std::vector<const TextLine*>> by_key;
    for (const TextLine& line : text.lines) {
        auto [it, fresh] = by_key.try_emplace(LineKey(line));
        if (fresh) order.push_back(it->first);
        it->second.push_back(&line);
    }
    const auto header = table::TableHeaderBytes(text.table_type, text.code_set);
    std::string file(reinterpret_cast<const char*>(header.data()), header.size());
    for (uint16_t key : order) {
        auto one = std::make_unique<table::Engine>();
        one->table_type = one->text_table_type = text.table_type;
        one->text_code_set = text.code_set;
        if (one->StartNewTable() != table::Error::None) return false;
        for (const TextLine* line : by_key[key]) {
            const std::vector<uint8_t> body = EngineText(*line, text.table_type);
            if (one->ParseLine(line->key.data(), body.data()) == 0) continue;
            if (one->StoreLine() != table::Error::None) return false; // a record larger than a block
        }
        one->ForEachRecord(
            [&file](const table::RecordView& r) { file.append(reinterpret_cast<const char*>(r.head), r.size()); });
    }
    file.append(2, '\0');
    engine = table::Engine{};
    engine.table_type = engine.text_table_type = text.table_type;
    engine.text_code_set = engine.table_code_set = text.code_set;
    return engine.LoadTable(Bytes(file)) == table::Error::None;
}

// Why a line could not be stored: the bytes needed and left for a full table.
inline std::string StopText(const StoreStop& stop) {
    if (stop.error != table::Error::FileTooBig) return Tr(table::ErrorName(stop.error));
    const std::string needed = std::to_string(stop.needed);
    const std::string available = std::to_string(stop.available);
    // A record larger than any block: no room elsewhere would help.
    if (stop.existed && stop.needed > table::STORE_BLOCK_SIZE - 1) {
        return Fill(Tr("the key's record grows to up to {1} bytes, and a block holds a record of at most {2} bytes "
                       "(however empty the other blocks)"),
                    {needed, std::to_string(table::STORE_BLOCK_SIZE - 1)});
    }
    return stop.existed ? Fill(Tr("the table is full: the key's record grows to up to {1} bytes and must move, and "
                                  "the last of the three blocks has {2} bytes left"),
                               {needed, available})
                        : Fill(Tr("the table is full: a new record needs {1} bytes, and the last of the three blocks "
                                  "has {2} bytes left for it (a block takes no new key past 59392 bytes)"),
                               {needed, available});
}

// What lexvan's legacy export in code_set leaves out of a table: records
// (type 0: one with a character the code set lacks; type 1: one whose key it
// lacks) and phrases (type 1: one with such a character), with the first
// keys and characters so found.
struct Unshowable {
    std::size_t records = 0;
    std::size_t phrases = 0;
    std::vector<std::pair<uint16_t, uint16_t>> first; // key, character (at most FIRST)
    static constexpr std::size_t FIRST = 10;
};
inline Unshowable FindUnshowable(const table::Engine& engine, int type, int code_set) {
    Unshowable u;
    if (code_set == table::CODE_SET_NATIVE || type == table::TYPE_ARRAY) return u;
    engine.ForEachRecord([&](const table::RecordView& r) {
        const auto key = static_cast<uint16_t>(r.key() | 0x8000);
        auto name = [&](uint16_t c) {
            if (u.first.size() < Unshowable::FIRST) u.first.emplace_back(key, c);
        };
        if (!InCodeSet(key, code_set)) {
            ++u.records;
            name(key);
            return;
        }
        const uint8_t* d = r.data();
        bool phrase_bad = false;
        bool record_named = false;
        for (uint32_t i = 0; i + 1 < r.length(); i += 2) {
            const bool start = (d[i] & 0x80) == 0;
            if (type == table::TYPE_PHRASES && start) {
                if (phrase_bad) ++u.phrases;
                phrase_bad = false;
            }
            const auto c = static_cast<uint16_t>((d[i] << 8 | d[i + 1]) | 0x8000);
            if (InCodeSet(c, code_set)) continue;
            if (type == table::TYPE_CHARACTERS) {
                ++u.records;
                name(c);
                return;
            }
            phrase_bad = true;
            if (!record_named) name(c);
            record_named = true;
        }
        if (phrase_bad) ++u.phrases;
    });
    return u;
}

// "2 records that GB 2312, the table's code set, cannot show: lexvan's
// export will leave them out: 们 (U+4EEC), key 一 (U+4E00); key 鮟 (U+9B9F)".
inline std::string UnshowableText(const Unshowable& u, int type, int code_set) {
    const std::string name = EncodingName(*EncodingOfCodeSet(code_set));
    std::string s =
        type == table::TYPE_PHRASES
            ? Fill(Tr("{1} records and {2} phrases that {3}, the table's code set, cannot show: lexvan's export will "
                      "leave them out: "),
                   {std::to_string(u.records), std::to_string(u.phrases), name})
            : Fill(Tr("{1} records that {2}, the table's code set, cannot show: lexvan's export will leave them out: "),
                   {std::to_string(u.records), name});
    for (std::size_t i = 0; i < u.first.size(); ++i) {
        const auto [key, c] = u.first[i];
        if (i > 0) s += "; ";
        s += c == key ? KeyText(key) : DescribeInternal(c) + ", " + KeyText(key);
    }
    return s + (u.records + u.phrases > u.first.size() ? "; ..." : "");
}

} // namespace qltab
