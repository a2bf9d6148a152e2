// SPDX-License-Identifier: Apache-2.0
// The repeat search of a merge: which of a line's entries the record's added
// part holds already (dropped from the line) and which of its earlier part
// the line holds (they leave), by walks over the record as the documented
// steps do it, or by an index of the record's entries when the same record
// takes line after line.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "table/engine.h"

namespace table {

namespace {

// Length of the phrase at p: its first character and every following one
// whose first byte has bit 7 set, not reaching end.
uint32_t PhraseLength(const uint8_t* p, const uint8_t* end) {
    uint32_t n = 2;
    while (p + n + 1 < end && (p[n] & 0x80) != 0) n += 2;
    return n;
}

// An entry starts a phrase of its own in any neighbourhood.
bool StartsPhrase(const uint8_t* p) {
    return (p[0] & 0x80) == 0;
}

// An entry's bytes behind the kept ones (an entry is a few bytes: no
// general range insert).
void Keep(std::vector<uint8_t>& kept, const uint8_t* entry, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) kept.push_back(entry[k]);
}

bool IsLeaving(const std::vector<Engine::MergeEntry>& leaving, uint32_t position) {
    for (const Engine::MergeEntry& l : leaving) {
        if (l.position == position) return true;
    }
    return false;
}

} // namespace

// The repeat search as the documented steps do it: each entry of the line
// looked up by a walk over the record.
void Engine::ScanRepeats(const MergeLook& look) {
    const uint8_t* data = look.block + look.data_offset;
    const uint32_t h = look.h;
    // While the line's entries are the record's own from its start, in
    // order (a text merged into the table it came from), the walk would
    // pass over the leaving entries before `in_order` and stop there: that
    // entry is compared alone. The first entry that differs ends the
    // shortcut for the rest of the line.
    bool shortcut = look.added == 0;
    // The whole line so (equal bytes split into the same entries, and the
    // record's entry at the line's end ends there too): every entry leaves
    // and is kept, as the shortcut finds them one by one.
    if (shortcut && look.length > 0 && look.length <= h && std::memcmp(data, look.entries, look.length) == 0 &&
        (look.length == h || !look.phrases || StartsPhrase(data + look.length))) {
        merge_leaving.push_back(MergeEntry{0, look.length});
        merge_kept.insert(merge_kept.end(), look.entries, look.entries + look.length);
        return;
    }
    uint32_t in_order = 0;
    for (uint32_t m = 0; m < look.length;) {
        const uint8_t* entry = look.entries + m;
        const uint32_t i = look.phrases ? PhraseLength(entry, look.entries + look.length + 1) : 2;
        m += i;
        if (shortcut) {
            if (!look.phrases) {
                shortcut = in_order + 2 <= h && data[in_order] == entry[0] && data[in_order + 1] == entry[1];
            } else {
                shortcut = in_order < h && PhraseLength(data + in_order, data + h + 1) == i &&
                           CompareBytes(data + in_order, entry, static_cast<uint16_t>(i)) == 0;
            }
            if (shortcut) {
                merge_leaving.push_back(MergeEntry{in_order, i});
                Keep(merge_kept, entry, i);
                in_order += i;
                continue;
            }
        }
        // The first equal entry that is not leaving: 2-byte units for
        // characters (FindCharacter), whole phrases for phrases.
        int64_t q = -1;
        if (!look.phrases) {
            uint32_t from = look.data_offset;
            while (from < look.data_offset + h) {
                const uint16_t match =
                    FindCharacter(entry, look.block, from, static_cast<uint16_t>(look.data_offset + h - from));
                if (match == 0) break;
                const uint32_t p = match - look.data_offset;
                if (!IsLeaving(merge_leaving, p)) {
                    q = p;
                    break;
                }
                from = match + 2u;
            }
        } else {
            for (uint32_t o = 0; o < h;) {
                const uint32_t j = PhraseLength(data + o, data + h + 1);
                if (j == i && !IsLeaving(merge_leaving, o) &&
                    CompareBytes(data + o, entry, static_cast<uint16_t>(i)) == 0) {
                    q = o;
                    break;
                }
                o += j;
            }
        }
        if (q >= 0 && q < look.added) continue; // already added in this run
        if (q >= 0) merge_leaving.push_back(MergeEntry{static_cast<uint32_t>(q), i});
        Keep(merge_kept, entry, i);
    }
}

namespace {

// Fenwick sums over the earlier entries' sizes that have left.
void FenwickAdd(std::vector<uint32_t>& tree, uint32_t k, uint32_t v) {
    for (std::size_t i = k + 1; i <= tree.size(); i += i & (~i + 1)) tree[i - 1] += v;
}

uint32_t FenwickBefore(const std::vector<uint32_t>& tree, uint32_t k) {
    uint32_t sum = 0;
    for (std::size_t i = k; i > 0; i -= i & (~i + 1)) sum += tree[i - 1];
    return sum;
}

} // namespace

// The record's entries by content. False when the record's split would not
// survive a merge (odd lengths, phrases not marked at their start, an added
// part that ends inside an entry): then every line walks the record.
bool Engine::BuildRepeatIndex(const MergeLook& look, uint16_t key, int16_t block) {
    RepeatIndex& x = repeat_index;
    x.valid = false;
    x.slots.clear();
    x.earlier_offset.clear();
    const uint8_t* data = look.block + look.data_offset;
    const uint32_t h = look.h;
    if (h == 0 || h % 2 != 0 || look.added % 2 != 0) return false;
    bool boundary = look.added == 0 || look.added == h;
    for (uint32_t o = 0; o < h;) {
        uint32_t j = 2;
        if (look.phrases) {
            j = PhraseLength(data + o, data + h + 1);
            if (!StartsPhrase(data + o) || o + j > h) return false;
        }
        if (o == look.added) boundary = true;
        if (o < look.added && o + j > look.added) return false;
        RepeatIndex::Slot& slot = x.slots[std::string(reinterpret_cast<const char*>(data + o), j)];
        if (o < look.added) {
            if (!slot.in_added) {
                slot.in_added = true;
                slot.first_added = o;
            }
        } else {
            slot.earlier.push_back(static_cast<uint32_t>(x.earlier_offset.size()));
            x.earlier_offset.push_back(o - look.added);
        }
        o += j;
    }
    if (!boundary) return false;
    x.removed.assign(x.earlier_offset.size(), 0);
    x.key = key;
    x.phrases = look.phrases;
    x.block = block;
    x.data_offset = look.data_offset;
    x.h = h;
    x.added = look.added;
    x.moves = store_moves;
    x.valid = true;
    return true;
}

// The repeat search by the index: the same results as the walks.
void Engine::IndexedRepeats(const MergeLook& look) {
    RepeatIndex& x = repeat_index;
    x.line_slots.clear();
    x.kept_sizes.clear();
    merge_leaving_ids.clear();
    for (uint32_t m = 0; m < look.length;) {
        const uint8_t* entry = look.entries + m;
        const uint32_t i = look.phrases ? PhraseLength(entry, look.entries + look.length + 1) : 2;
        m += i;
        RepeatIndex::Slot& slot = x.slots[std::string(reinterpret_cast<const char*>(entry), i)];
        if (slot.in_added) continue; // already added in this run
        if (slot.front < slot.earlier.size()) {
            const uint32_t k = slot.earlier[slot.front++];
            const uint32_t q = x.added + x.earlier_offset[k] - FenwickBefore(x.removed, k);
            merge_leaving.push_back(MergeEntry{q, i});
            merge_leaving_ids.push_back(k);
            merge_leaving_ids.push_back(i);
        }
        x.line_slots.push_back(&slot);
        x.kept_sizes.push_back(i);
        Keep(merge_kept, entry, i);
    }
}

// After a merge by the index: the kept entries are in the added part, the
// leaving ones are gone.
void Engine::SettleRepeatIndex(const MergeLook& look, int16_t block, uint32_t data_offset) {
    RepeatIndex& x = repeat_index;
    for (std::size_t n = 0; n + 1 < merge_leaving_ids.size(); n += 2) {
        FenwickAdd(x.removed, merge_leaving_ids[n], merge_leaving_ids[n + 1]);
    }
    uint32_t at = look.added;
    const auto kept_size = static_cast<uint32_t>(merge_kept.size());
    bool clean = true;
    for (std::size_t n = 0; n < x.line_slots.size(); ++n) {
        const uint32_t i = x.kept_sizes[n];
        if (look.phrases && (!StartsPhrase(merge_kept.data() + (at - look.added)) || i % 2 != 0)) clean = false;
        RepeatIndex::Slot& slot = *x.line_slots[n];
        if (!slot.in_added) {
            slot.in_added = true;
            slot.first_added = at;
        }
        at += i;
    }
    x.added = look.added + kept_size;
    x.h = look.h + kept_size;
    for (const MergeEntry& l : merge_leaving) x.h -= l.size;
    x.block = block;
    x.data_offset = data_offset;
    x.valid = clean && at == look.added + kept_size;
}

uint16_t FindCharacter(const uint8_t* character, const uint8_t* block_base, uint32_t data_offset, uint16_t length) {
    const uint8_t* data = block_base + data_offset;
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        if (data[i] == character[0] && data[i + 1] == character[1]) {
            return static_cast<uint16_t>(data_offset + i);
        }
    }
    return 0;
}

} // namespace table
