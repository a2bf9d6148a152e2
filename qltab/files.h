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
#include <vector>

#include "qltab/text_io.h"
#include "qltab/tr.h"
#include "table/table.h"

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

// The text's lines stored into the engine; `left_out(line)` for each that
// the table cannot hold. The line and error that stopped it, if one did.
struct StoreStop {
    const TextLine* line = nullptr;
    table::Error error = table::Error::None;
};
template <class LeftOut>
StoreStop StoreLines(table::Engine& engine, const ParsedText& text, LeftOut&& left_out) {
    for (const TextLine& line : text.lines) {
        const std::vector<uint8_t> body = EngineText(line, text.table_type);
        if (engine.ParseLine(line.key.data(), body.data()) == 0) {
            left_out(line);
            continue;
        }
        const table::Error e = engine.StoreLine();
        if (e != table::Error::None) return {&line, e};
    }
    return {};
}

inline uint16_t LineKey(const TextLine& line) {
    return static_cast<uint16_t>(line.key[0] << 8 | line.key[1]);
}

} // namespace qltab
