// SPDX-License-Identifier: Apache-2.0
// The floor of a build (bench/whole_process.py): a text (legacy, with an /IC
// header, or UTF-8, with /UTF8 /CS) parsed line by line, each character
// looked up once, the records appended in one buffer and the table written
// with the safe write. The simplest way to the real jobs' bytes for texts
// whose keys are new and whose lines repeat nothing, so that no merge rule
// applies: a line of the key of the record before (a long record's further
// line) adds to it.
//
//   ql_floor_build TEXT TABLE            a new table
//   ql_floor_build --merge TEXT TABLE    the text's records after the table's
//   ql_floor_build --check TEXT          built, nothing written
//   ql_floor_build --list=CODESET [--type=0] LIST TABLE
//                                        a phrase list (PHRASE<TAB>WEIGHT,
//                                        grouped by key, weights falling) to a
//                                        phrases table (--type=0: characters)
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/floor/floor.h"
#include "codesets/codeset_tables.h"
#include "codesets/unicode_tables.h"

namespace {

using namespace floor_bench;
namespace tables = codesets::tables;

uint16_t internal_of[CODE_CELLS]; // legacy code -> internal code, 0 = none

void MakeLegacy(int code_set) {
    for (unsigned code = CODE_BASE; code < 0x10000; ++code) {
        const unsigned lead = code >> 8, trail = code & 0xFF;
        uint16_t in = 0;
        if (code_set == 0) {
            in = (tables::VALIDITY[code] & tables::VALID_BIG5) != 0 ? static_cast<uint16_t>(code) : 0;
        } else if (lead >= 0xA1 && trail >= 0xA1 && trail <= 0xFE) {
            const std::size_t row = code_set == 11 ? tables::ROW_KOREAN : tables::ROW_GB;
            in = tables::TO_INTERNAL[row][(lead - 0xA1) * tables::EUC_SPAN + (trail - 0xA1)];
        }
        internal_of[code - CODE_BASE] = in;
    }
}

const uint16_t* const from_unicode = tables::FROM_UNICODE[tables::UNI_INTERNAL];
bool utf8 = false;
const char* name = "";

[[noreturn]] void Bad(const char* what) {
    errno = 0;
    Fail(what, name);
}

// The character at p (before end) as an internal code; p moved past it.
inline unsigned Next(const unsigned char*& p, const unsigned char* end) {
    unsigned code = 0;
    if (!utf8) {
        if (end - p < 2 || p[0] < 0x81) Bad("not a character");
        code = internal_of[(p[0] << 8 | p[1]) - CODE_BASE];
        p += 2;
    } else {
        unsigned u = 0;
        if (p[0] >= 0xE0 && p[0] < 0xF0 && end - p >= 3) {
            u = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
            p += 3;
        } else if (p[0] >= 0xC2 && p[0] < 0xE0 && end - p >= 2) {
            u = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
            p += 2;
        } else {
            Bad("not a character of two or three bytes");
        }
        code = from_unicode[u];
    }
    if (code == 0) Bad("a character without an internal code");
    return code;
}

// The digits after `mark` in the header line.
int Number(const std::string& header, const char* mark) {
    const std::size_t at = header.find(mark);
    if (at == std::string::npos) return -1;
    int v = 0;
    for (std::size_t i = at + std::strlen(mark); i < header.size() && header[i] >= '0' && header[i] <= '9'; ++i)
        v = v * 10 + (header[i] - '0');
    return v;
}

} // namespace

int main(int argc, char** argv) {
    enum class Mode { Build, Merge, Check, List } mode = Mode::Build;
    int list_code_set = 0, list_type = 1;
    int a = 1;
    if (a < argc && std::strcmp(argv[a], "--merge") == 0)
        mode = Mode::Merge, ++a;
    else if (a < argc && std::strcmp(argv[a], "--check") == 0)
        mode = Mode::Check, ++a;
    else if (a < argc && std::strncmp(argv[a], "--list=", 7) == 0)
        mode = Mode::List, list_code_set = std::atoi(argv[a] + 7), ++a;
    if (mode == Mode::List && a < argc && std::strcmp(argv[a], "--type=0") == 0) list_type = 0, ++a;
    if (argc - a != (mode == Mode::Check ? 1 : 2)) {
        errno = 0;
        Fail("usage: ql_floor_build [--merge|--check|--list=CODESET [--type=0]] TEXT [TABLE]", "ql_floor_build");
    }
    name = argv[a];
    const std::vector<unsigned char> text = ReadFile(argv[a]);
    std::vector<unsigned char> old;
    if (mode == Mode::Merge) old = ReadFile(argv[a + 1]);

    const unsigned char* p = text.data();
    const unsigned char* const end = text.data() + text.size();
    int type = list_type, code_set = list_code_set;
    if (mode == Mode::List) {
        utf8 = true;
    } else {
        const unsigned char* eol = static_cast<const unsigned char*>(std::memchr(p, '\n', text.size()));
        if (eol == nullptr) eol = end;
        const std::string header(p, eol);
        p = eol < end ? eol + 1 : end;
        if (header.find("/IC") != std::string::npos) {
            code_set = Number(header, "/IC");
        } else if (header.find("/UTF8") != std::string::npos) {
            utf8 = true;
            code_set = Number(header, "/CS");
        } else {
            Bad("no /IC or /UTF8 in the header");
        }
        type = Number(header, "/TF");
        if (type != 0 && type != 1) Bad("no table type 0 or 1");
    }
    if (code_set != 0 && code_set != 11 && code_set != 13) Bad("no code set 0, 11 or 13");
    if (!utf8) MakeLegacy(code_set);

    // The table: header, the old table's records, the text's, terminator.
    std::vector<unsigned char> out(16 + old.size() + text.size() + 2);
    unsigned char* w = out.data();
    std::memcpy(w, "QL\x10\0", 4);
    w[4] = static_cast<unsigned char>(type);
    w[5] = static_cast<unsigned char>(code_set);
    std::memset(w + 6, 0, 10);
    w += 16;
    if (mode == Mode::Merge) {
        if (old.size() < 18 || old[4] != type) Bad("not a table of the text's type");
        const std::size_t records = old.size() - 18; // up to the terminator
        std::memcpy(w, old.data() + 16, records);
        w += records;
    }
    unsigned char* record = nullptr; // the last record's head
    unsigned last_key = 0;
    while (p < end && *p != 0x1A) {
        const unsigned char* eol = static_cast<const unsigned char*>(std::memchr(p, '\n', end - p));
        if (eol == nullptr) eol = end;
        const unsigned char* line_end = eol > p && eol[-1] == '\r' ? eol - 1 : eol;
        const unsigned char* q = p;
        p = eol < end ? eol + 1 : end;
        if (q == line_end) Bad("an empty line");
        const unsigned key = Next(q, line_end);
        if (mode == Mode::List) { // PHRASE<TAB>WEIGHT: the weight passed over
            const unsigned char* tab = static_cast<const unsigned char*>(std::memchr(q, '\t', line_end - q));
            if (tab != nullptr) line_end = tab;
        } else {
            while (q < line_end && (*q == ' ' || *q == '\t')) ++q;
        }
        if (key != last_key || record == nullptr) {
            record = w;
            record[0] = static_cast<unsigned char>((key >> 8) & 0x7F);
            record[1] = static_cast<unsigned char>(key);
            record[2] = record[3] = 0;
            w += 4;
            last_key = key;
        }
        bool first = true; // the phrase's first character
        while (q < line_end) {
            if (type == 1 && *q == ' ') {
                ++q;
                first = true;
                continue;
            }
            const unsigned c = Next(q, line_end);
            *w++ = static_cast<unsigned char>(type == 1 && first ? (c >> 8) & 0x7F : c >> 8);
            *w++ = static_cast<unsigned char>(c);
            first = false;
        }
        const std::size_t n = static_cast<std::size_t>(w - record - 4);
        if (n > 0xFFFF) Bad("a record over 65535 bytes");
        record[2] = static_cast<unsigned char>(n);
        record[3] = static_cast<unsigned char>(n >> 8);
    }
    *w++ = 0;
    *w++ = 0;
    if (mode != Mode::Check)
        SafeWrite(argv[a + 1], reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(w - out.data()));
    return 0;
}
