// SPDX-License-Identifier: Apache-2.0
// The floor of an export (bench/whole_process.py): a table of type 0 or 1 to
// the legacy text of its code set (0, 11 or 13), as lexvan writes it, or to
// UTF-8, as qltab export writes it; the same bytes, with one table lookup
// per character, one buffer and the safe write.
//
//   ql_floor_export [--legacy] TABLE OUT|-
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/floor/floor.h"
#include "codesets/codeset_tables.h"

namespace {

using namespace floor_bench;
namespace tables = codesets::tables;

constexpr uint32_t LINE_DATA = 60; // bytes of entries on a line, in the legacy form

// A character's bytes in the text: up to three, their count in the top byte;
// 0 when it has none.
uint32_t utf8_of[CODE_CELLS];
uint32_t legacy_of[CODE_CELLS];

void MakeUtf8() {
    for (unsigned code = CODE_BASE; code < 0x10000; ++code) {
        const unsigned lead = code >> 8, trail = code & 0xFF;
        if (trail < 0x40 || trail > 0xFE) continue;
        const uint32_t u = tables::INTERNAL_UNICODE[(lead - 0x81) * tables::WIDE_TRAILS + (trail - 0x40)];
        if (u == 0) continue;
        uint32_t v = 0;
        if (u < 0x80)
            v = 1u << 24 | u;
        else if (u < 0x800)
            v = 2u << 24 | (0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8;
        else
            v = 3u << 24 | (0xE0 | u >> 12) | (0x80 | (u >> 6 & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16;
        utf8_of[code - CODE_BASE] = v;
    }
}

void MakeLegacy(int code_set) {
    for (unsigned code = CODE_BASE; code < 0x10000; ++code) {
        const unsigned lead = code >> 8, trail = code & 0xFF;
        if (trail < 0x40 || trail > 0xFE) continue;
        unsigned out = 0;
        if (code_set == 0) {
            out = (tables::VALIDITY[code] & tables::VALID_BIG5) != 0 ? code : 0;
        } else {
            const std::size_t row = code_set == 11 ? tables::ROW_KOREAN : tables::ROW_GB;
            out = tables::FROM_INTERNAL[row][(lead - 0x81) * tables::WIDE_TRAILS + (trail - 0x40)];
        }
        if (out != 0) legacy_of[code - CODE_BASE] = 2u << 24 | (out >> 8) | (out & 0xFF) << 8;
    }
}

const uint32_t* to = utf8_of;

inline uint32_t Of(unsigned code) {
    return code < CODE_BASE ? 0 : to[code - CODE_BASE];
}

inline char* Put(char* p, uint32_t v) {
    std::memcpy(p, &v, 4); // little-endian: the bytes first, the count past them
    return p + (v >> 24);
}

} // namespace

int main(int argc, char** argv) {
    bool legacy = false;
    int a = 1;
    if (a < argc && std::strcmp(argv[a], "--legacy") == 0) legacy = true, ++a;
    if (argc - a != 2) {
        errno = 0;
        Fail("usage: ql_floor_export [--legacy] TABLE OUT|-", "ql_floor_export");
    }
    const std::vector<unsigned char> t = ReadFile(argv[a]);
    errno = 0;
    if (t.size() < 18 || std::memcmp(t.data(), "QL\x10\0", 4) != 0 || t[4] > 1)
        Fail("not a table of type 0 or 1", argv[a]);
    const int type = t[4], code_set = t[5];
    if (legacy) {
        if (code_set != 0 && code_set != 11 && code_set != 13) Fail("no legacy code set", argv[a]);
        MakeLegacy(code_set);
        to = legacy_of;
    } else {
        MakeUtf8();
    }
    const char* nl = legacy ? "\r\n" : "\n";
    const std::size_t nl_size = legacy ? 2 : 1;

    // Each line at most 60 data bytes (as many characters, 3 bytes each in
    // UTF-8) and its key, blank and line end.
    std::vector<char> out(t.size() * 4 + 64);
    char* p = out.data();
    p += std::sprintf(p, legacy ? "/IC%d /TF%d" : "/UTF8 /CS%d /TF%d\n", code_set, type);
    const unsigned char* r = t.data() + 16;
    const unsigned char* const end = t.data() + t.size();
    while (r + 4 <= end && (r[0] | r[1]) != 0) {
        const unsigned key = (r[0] | 0x80u) << 8 | r[1];
        const uint32_t n = r[2] | r[3] << 8;
        const unsigned char* d = r + 4;
        if (d + n > end) Fail("a record past the end", argv[a]);
        r = d + n;
        const uint32_t k = Of(key);
        if (k == 0) continue;
        if (type == 0) {
            char* const start = p;
            if (n == 0 && !legacy) continue; // qltab leaves an empty record out
            uint32_t in_line = LINE_DATA;
            bool bad = false;
            for (uint32_t i = 0; i + 1 < n; i += 2) {
                const uint32_t v = Of(d[i] << 8 | d[i + 1]);
                if (v == 0) {
                    bad = true;
                    break;
                }
                if (in_line == LINE_DATA) {
                    if (legacy || i > 0) p = Put(p, nl_size << 24 | (nl[0] | (nl[1] << 8)));
                    p = Put(p, k);
                    *p++ = ' ';
                    in_line = 0;
                }
                in_line += 2;
                p = Put(p, v);
            }
            if (bad) {
                p = start; // lexvan leaves the record out whole
                continue;
            }
            if (n == 0) { // legacy: the key and a blank
                p = Put(p, nl_size << 24 | (nl[0] | (nl[1] << 8)));
                p = Put(p, k);
                *p++ = ' ';
            }
            if (!legacy) *p++ = '\n';
            continue;
        }
        uint32_t column = LINE_DATA + 1;
        bool open = false;
        for (uint32_t i = 0; i + 2 <= n;) {
            uint32_t length = 2;
            while (i + length + 2 <= n && (d[i + length] & 0x80) != 0) length += 2;
            char* const phrase_start = p;
            const bool starts = column + length > LINE_DATA;
            if (starts) {
                if (open && !legacy) *p++ = '\n';
                if (legacy) p = Put(p, 2u << 24 | ('\r' | '\n' << 8));
                p = Put(p, k);
            }
            *p++ = ' ';
            bool bad = false;
            for (uint32_t j = 0; j < length; j += 2) {
                const uint32_t v = Of((d[i + j] | (j == 0 ? 0x80 : 0)) << 8 | d[i + j + 1]);
                if (v == 0) {
                    bad = true;
                    break;
                }
                p = Put(p, v);
            }
            i += length;
            if (bad) { // the phrase left out, its line as it was
                p = phrase_start;
                continue;
            }
            if (starts) column = 0, open = true;
            column += length + 1;
        }
        if (open && !legacy) *p++ = '\n';
    }
    if (legacy) {
        std::memcpy(p, "\r\n\x1a", 3);
        p += 3;
    }
    SafeWrite(argv[a + 1], out.data(), static_cast<std::size_t>(p - out.data()));
    return 0;
}
