// SPDX-License-Identifier: Apache-2.0
#include "tests/support/merge_reference.h"

#include <cstring>
#include <numeric>

namespace qltest {

// Compares each entry of a line with a record and settles every repeat one way or the other. A
// repeat of something in the first look.added bytes is dropped from the line; a repeat of older
// data is deleted from the record and reported in leaving. Both sides are worked on as copies, and
// what is left of the line becomes kept. Entries of the line are not compared with one another.
void LiteralRepeats(const table::Engine::MergeLook& look, std::vector<uint8_t>& kept,
                    std::vector<table::Engine::MergeEntry>& leaving) {
    const uint32_t b = look.data_offset;
    const uint32_t c = look.added;
    uint32_t h = look.h;
    // The record's data with the bytes that follow it in a block (a key
    // byte or the stop byte: bit 7 clear), and each byte's first position.
    std::vector<uint8_t> data(look.block + b, look.block + b + h);
    data.push_back(0);
    data.push_back(0);
    // Maps a current index to its position in the untouched data: once 2 bytes at 2 are deleted,
    // index 2 maps to 4.
    std::vector<uint32_t> origin(h);
    std::iota(origin.begin(), origin.end(), 0u);
    // The line's entries, then CR LF and a zero byte.
    std::vector<uint8_t> line(look.entries, look.entries + look.length);
    // These three bytes stop the walks below: the loops end at the CR, whose clear bit 7 also
    // closes the last phrase.
    line.push_back(0x0D);
    line.push_back(0x0A);
    line.push_back(0);
    auto delete_from_record = [&](uint32_t q, uint32_t n) {
        leaving.push_back(table::Engine::MergeEntry{origin[q], n});
        data.erase(data.begin() + q, data.begin() + q + n);
        origin.erase(origin.begin() + q, origin.begin() + q + n);
        // Deletions happen only at or beyond c, so the added part keeps its length and c stays
        // valid.
        h -= n;
    };
    std::size_t m = 0;
    if (!look.phrases) {
        while (m + 3 < line.size()) {
            // FindCharacter over the h bytes: h / 2 units.
            uint32_t found = 0;
            // Steps by whole units, so a match straddling two characters is not seen.
            for (uint32_t u = 0; u + 1 < h; u += 2) {
                if (data[u] == line[m] && data[u + 1] == line[m + 1]) {
                    found = b + u;
                    break;
                }
            }
            // Zero can mean "not found" because b, the data offset, is never 0 for a real record.
            if (found == 0) {
                m += 2;
                continue;
            }
            const uint32_t q = found - b;
            if (q < c) {
                // m stays put: the next entry has moved into this place.
                line.erase(line.begin() + static_cast<std::ptrdiff_t>(m),
                           line.begin() + static_cast<std::ptrdiff_t>(m) + 2);
                continue;
            }
            delete_from_record(q, 2);
            m += 2;
        }
    } else {
        while (m + 3 < line.size()) {
            // An entry is one pair plus each following pair whose first byte has bit 7 set: 41 42
            // C3 44 45 46 starts with an entry of 4 bytes.
            uint32_t i = 2;
            while ((line[m + i] & 0x80) != 0) i += 2;
            // Here positions count from the data's start, where 0 is a valid match, so -1 marks a
            // miss.
            int64_t found = -1;
            for (uint32_t o = 0; o < h;) {
                uint32_t j = 2;
                while (o + j < data.size() && (data[o + j] & 0x80) != 0) j += 2;
                // Lengths must agree too, so a phrase that merely begins with another is no repeat
                // of it.
                if (j == i && std::memcmp(data.data() + o, line.data() + m, i) == 0) {
                    found = o;
                    break;
                }
                o += j;
            }
            if (found < 0) {
                m += i;
                continue;
            }
            const auto o = static_cast<uint32_t>(found);
            if (o < c) {
                line.erase(line.begin() + static_cast<std::ptrdiff_t>(m),
                           line.begin() + static_cast<std::ptrdiff_t>(m + i));
                continue;
            }
            delete_from_record(o, i);
            m += i;
        }
    }
    // Leaves out the CR, LF and zero appended above.
    kept.assign(line.begin(), line.end() - 3);
}

} // namespace qltest
