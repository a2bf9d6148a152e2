// SPDX-License-Identifier: Apache-2.0
// The lines of a table text, once in the internal code: the header line and
// the record lines of both table types.
#include "table/text_format.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace table {

namespace {

constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Position of the three bytes of mark in line[0, length), or -1.
int FindMark(const uint8_t* line, int length, const char* mark) {
    for (int i = 0; i + 3 <= length; ++i) {
        if (line[i] == mark[0] && line[i + 1] == mark[1] && line[i + 2] == mark[2]) return i;
    }
    return -1;
}

} // namespace

TextHeader ParseTextHeader(const uint8_t* line) {
    TextHeader header;
    // The marks count up to the first carriage return, or the line feed.
    int length = 0;
    while (line[length] != CR && line[length] != LF) ++length;

    int ic = FindMark(line, length, "/IC");
    if (ic < 0) {
        header.code_set_error = Error::SourceFormat;
    } else {
        uint16_t code_set = 0; // wraps in 16 bits
        for (int i = ic + 3; i < length && IsDigit(line[i]); ++i) {
            code_set = static_cast<uint16_t>(code_set * 10 + (line[i] - '0'));
        }
        header.code_set = code_set;
    }

    int tf = FindMark(line, length, "/TF");
    if (tf < 0) {
        header.type_error = Error::SourceFormat;
        return header;
    }
    int type = line[tf + 3] - '0';
    if (type < 0 || type > 2 || IsDigit(line[tf + 4])) {
        header.type_error = Error::SourceFormat;
        return header;
    }
    header.table_type = static_cast<int16_t>(type);
    return header;
}

TextHeaderLine WriteTextHeader(int code_set, int table_type) {
    TextHeaderLine line;
    auto put = [&line](uint8_t b) { line.bytes[line.size++] = b; };
    for (const char c : {'/', 'I', 'C'}) put(static_cast<uint8_t>(c));
    int value = code_set;
    if (value >= 10) {
        put('1');
        value -= 10;
    }
    put(static_cast<uint8_t>('0' + value));
    for (const char c : {' ', '/', 'T', 'F'}) put(static_cast<uint8_t>(c));
    put(static_cast<uint8_t>('0' + table_type));
    return line;
}

namespace {

// The characters a list has written: a mark per character (by its two
// bytes as one unit in memory order), new for every list (all cleared when
// the marks wrap).
struct WrittenCharacters {
    std::array<uint16_t, 0x10000> mark{};
    uint16_t current = 0;
    void Next() {
        if (++current == 0) {
            mark.fill(0);
            current = 1;
        }
    }
    // false when the character at p was written before; marks it written.
    bool Add(const uint8_t* p) {
        uint16_t unit = 0;
        std::memcpy(&unit, p, 2);
        uint16_t& m = mark[unit];
        if (m == current) return false;
        m = current;
        return true;
    }
};

// Made at the first list (128 KiB: not in every thread's start-up), from
// zeroed memory as the system gives it: no pass over the marks, and pages
// only where marks are set.
struct FreeMarks {
    void operator()(WrittenCharacters* p) const { std::free(p); }
};
thread_local std::unique_ptr<WrittenCharacters, FreeMarks> written_marks;
WrittenCharacters& Written() {
    if (!written_marks) {
        // All zero is the marks' first state (an aggregate, made by calloc).
        auto* made = static_cast<WrittenCharacters*>(std::calloc(1, sizeof(WrittenCharacters)));
        if (made == nullptr) throw std::bad_alloc();
        written_marks.reset(made);
    }
    return *written_marks;
}

} // namespace

uint16_t DistinctCharacters(const uint8_t* in, std::size_t n, uint8_t* out) {
    if (!written_marks) {
        // A malformed list needs no marks.
        for (std::size_t i = 0; i < n; i += 2) {
            if ((in[i] & 0x80) == 0) return 0;
        }
    }
    WrittenCharacters& written = Written();
    written.Next();
    uint8_t* w = out;
    const uint16_t current = written.current;
    for (std::size_t i = 0; i < n; i += 2) {
        // As WrittenCharacters::Add, the unit loaded once.
        uint16_t unit = 0;
        std::memcpy(&unit, in + i, 2);
        if ((in[i] & 0x80) == 0) return 0;
        uint16_t& m = written.mark[unit];
        if (m != current) {
            m = current;
            std::memcpy(w, &unit, 2);
            w += 2;
        }
    }
    return static_cast<uint16_t>(w - out);
}

uint16_t ParseCharacterList(const uint8_t* in, uint8_t* out) {
    WrittenCharacters& written = Written();
    const uint8_t* r = in;
    uint8_t* w = out;
    while (*r == ' ' || *r == '\t') ++r;
    if ((r[0] & 0x80) == 0) return 0;
    written.Next();
    written.Add(r);
    w[0] = r[0];
    w[1] = r[1];
    r += 2;
    w += 2;
    // As WrittenCharacters::Add, each unit loaded once (out may be in itself).
    const uint16_t current = written.current;
    for (;;) {
        const uint8_t first = r[0];
        if ((first & 0x80) == 0) {
            if (first != CR || r[1] != LF) return 0;
            w[0] = CR;
            w[1] = LF;
            w[2] = 0;
            return static_cast<uint16_t>(w - out);
        }
        uint16_t unit = 0;
        std::memcpy(&unit, r, 2);
        uint16_t& m = written.mark[unit];
        if (m != current) {
            m = current;
            std::memcpy(w, &unit, 2);
            w += 2;
        }
        r += 2;
    }
}

uint16_t ParsePhraseList(const uint8_t* in, uint8_t* out) {
    const uint8_t* r = in;
    uint8_t* w = out;
    while (*r == ' ' || *r == '\t') ++r;
    if ((r[0] & 0x80) == 0) return 0;
    w[0] = static_cast<uint8_t>(r[0] & 0x7F);
    w[1] = r[1];
    r += 2;
    w += 2;
    // Each unit through a register (out may be in itself, a byte or more behind).
    for (;;) {
        const uint8_t first = r[0];
        if ((first & 0x80) != 0) { // a character of the phrase
            uint16_t unit = 0;
            std::memcpy(&unit, r, 2);
            std::memcpy(w, &unit, 2);
            r += 2;
            w += 2;
        } else if (first == ' ') { // the next phrase's first character
            const uint8_t lead = r[1];
            if ((lead & 0x80) == 0) return 0;
            const uint8_t trail = r[2];
            w[0] = static_cast<uint8_t>(lead & 0x7F);
            w[1] = trail;
            r += 3;
            w += 2;
        } else if (first == CR) {
            if (r[1] != LF) return 0;
            w[0] = CR;
            w[1] = LF;
            w[2] = 0;
            return static_cast<uint16_t>(w - out);
        } else {
            return 0;
        }
    }
}

} // namespace table
