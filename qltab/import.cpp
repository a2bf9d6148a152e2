// SPDX-License-Identifier: Apache-2.0
// Phrase lists into a table: keys and entries gathered, ordered, fitted to
// the blocks' room, then built through one session.
//
// Room: a table's records lie in at most three blocks, each holding
// STORE_BLOCK_SIZE - 1 bytes of records, a record in one block; a new
// table's records go in order, each in the block of the one before when it
// fits there, else opening the next block (the loosest placement the
// library tries). Fit takes entries in order of weight and keeps each that
// still fits under that rule; a key's first entry also brings its record's
// four-byte head. Since growing a record never makes room elsewhere, an
// entry that failed once fails for good, which bounds the trial placements.
#include "qltab/import.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "codesets/codesets.h"
#include "codesets/unicode.h"
#include "qltab/text.h"
#include "qltab/tr.h"

namespace qltab {

namespace {

namespace cs = ::codesets;
using table::TableType;

constexpr uint32_t BLOCK_ROOM = table::STORE_BLOCK_SIZE - 1; // bytes of records a block holds
constexpr uint32_t RECORD_HEAD = 4;
constexpr std::size_t MAX_ENTRY = table::MAX_LINE_DATA / 2; // characters of one entry
constexpr std::size_t NAMED_CHARACTERS = 10;                // in the summary of code-set misses

void AppendScalar(std::string& out, char32_t c) {
    char buffer[4];
    if (c < 0x10000) {
        out.append(buffer, text::EncodeUtf8(c, buffer));
        return;
    }
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

std::string Utf8(std::u32string_view s) {
    std::string out;
    for (const char32_t c : s) AppendScalar(out, c);
    return out;
}

std::string Described(char32_t c) {
    std::string s;
    if (c >= 0x20 && c != 0x7F) AppendScalar(s, c);
    return s + " (" + text::UPlus(c) + ")";
}

std::string Number(std::size_t n) {
    return std::to_string(n);
}

const char* CodeSetName(uint8_t code_set) {
    switch (code_set) {
    case cs::CODE_SET_BIG5: return "Big5";
    case cs::CODE_SET_KOREAN: return "EUC-KR";
    case cs::CODE_SET_GB: return "GB 2312";
    default: break;
    }
    return "?";
}

// One key and entry of the lists, its weights added. Sixteen bytes: a key
// is one of at most 65,536 codes, and an entry holds at most MAX_ENTRY
// characters.
struct Entry {
    double weight = 0;
    uint32_t offset = 0; // of its characters in the pool
    uint16_t key = 0;    // index into the keys
    uint8_t length = 0;  // characters
    enum class State : uint8_t { Out, Kept, BeyondCap } state = State::Out;
    uint32_t Bytes() const { return 2u * length; }
};
static_assert(sizeof(Entry) == 16 && MAX_ENTRY <= UINT8_MAX);

// Where an entry's first phrase is (kept for the report only).
struct Origin {
    uint32_t list = 0;
    uint32_t line = 0;
};

struct Key {
    uint16_t code = 0;  // internal code
    uint32_t first = 0; // of its entries in Importer::by_key_, in order
    uint32_t count = 0;
};

// Records placed in order, each in the block of the one before when it fits
// there: the block of each record (sizes 0 are no record), the bytes used of
// each block; false when three blocks do not hold them.
struct Placement {
    std::vector<int8_t> block;
    std::array<uint32_t, table::MAX_STORE_BLOCKS> used{};
    bool Place(const std::vector<uint32_t>& sizes) {
        block.assign(sizes.size(), -1);
        used = {};
        return PlaceOn(sizes, 0, 0, 0, std::nullopt);
    }
    // Records from `from` on placed again, those before it kept where
    // Place put them (so the result is Place's): the placement goes on from
    // the block of the last record before `from`, with what they use of it.
    // `total`: the sum of the sizes.
    // `placed`: the sum of the sizes before `from`.
    bool PlaceFrom(const std::vector<uint32_t>& sizes, std::size_t from, std::size_t total, std::size_t placed) {
        int b = 0;
        std::size_t j = from;
        while (j > 0 && block[j - 1] < 0) --j;
        if (j > 0) b = block[j - 1];
        // The records before `from` lie in the blocks up to b.
        std::size_t in_b = placed;
        for (std::size_t x = 0; x < static_cast<std::size_t>(b); ++x) in_b -= used[x];
        const auto before = static_cast<uint32_t>(in_b);
        for (std::size_t x = static_cast<std::size_t>(b); x < used.size(); ++x) used[x] = 0;
        used[static_cast<std::size_t>(b)] = before;
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(from), block.end(), int8_t{-1});
        return PlaceOn(sizes, from, b, placed, total);
    }

private:
    // With `total` (the sum of the sizes, `placed` of them before `from`):
    // in the last block every record left goes in it, so the bytes left
    // tell at once whether they fit.
    bool PlaceOn(const std::vector<uint32_t>& sizes, std::size_t from, int b, std::size_t placed,
                 std::optional<std::size_t> total) {
        // Locals, so that the stores of block numbers (bytes, which may
        // alias anything) do not reload them.
        const uint32_t* size = sizes.data();
        int8_t* in = block.data();
        const std::size_t n = sizes.size();
        uint32_t u = used[static_cast<std::size_t>(b)];
        bool ok = true;
        for (std::size_t k = from; k < n; ++k) {
            if (total && b == table::MAX_STORE_BLOCKS - 1) {
                const std::size_t left = *total - placed;
                if (u + left > BLOCK_ROOM) return false;
                for (; k < n; ++k) {
                    if (size[k] != 0) in[k] = static_cast<int8_t>(b);
                }
                used[static_cast<std::size_t>(b)] = u + static_cast<uint32_t>(left);
                return true;
            }
            const uint32_t s = size[k];
            if (s == 0) continue;
            if (s > BLOCK_ROOM) {
                ok = false;
                break;
            }
            if (u > 0 && u + s > BLOCK_ROOM) {
                used[static_cast<std::size_t>(b)] = u;
                if (++b == table::MAX_STORE_BLOCKS) return false;
                u = used[static_cast<std::size_t>(b)];
            }
            u += s;
            placed += s;
            in[k] = static_cast<int8_t>(b);
        }
        used[static_cast<std::size_t>(b)] = u;
        return ok;
    }
};

// Sums of the sizes before a record, as they change (a Fenwick tree).
class PrefixSums {
public:
    explicit PrefixSums(const std::vector<uint32_t>& sizes) : tree_(sizes.size() + 1, 0) {
        for (std::size_t i = 0; i < sizes.size(); ++i) Add(i, sizes[i]);
    }
    void Add(std::size_t i, uint32_t delta) {
        for (std::size_t x = i + 1; x < tree_.size(); x += x & (~x + 1)) tree_[x] += delta;
    }
    std::size_t Before(std::size_t i) const {
        std::size_t sum = 0;
        for (std::size_t x = i; x > 0; x -= x & (~x + 1)) sum += tree_[x];
        return sum;
    }

private:
    std::vector<std::size_t> tree_;
};

class Importer {
public:
    Importer(const std::vector<PhraseList>& lists, const ImportOptions& options, ImportResult& result)
        : lists_(lists), options_(options), result_(result), counts_(result.counts),
          to_set_(cs::CODE_SET_INTERNAL, options.code_set), from_unicode_(cs::FromUnicodeTable(cs::CODE_SET_INTERNAL)) {
        key_of_.assign(65536, 0);
    }

    void Run() {
        for (const PhraseList& list : lists_) {
            for (const ListProblem& p : list.problems) result_.errors.push_back(DescribeProblem(list, p));
        }
        if (!result_.errors.empty()) return;
        if (options_.type != TableType::Characters && options_.type != TableType::Phrases) {
            result_.errors.push_back(Tr("phrase lists make tables of type 0 or 1 only"));
            return;
        }
        if (options_.code_set != cs::CODE_SET_BIG5 && options_.code_set != cs::CODE_SET_KOREAN &&
            options_.code_set != cs::CODE_SET_GB) {
            result_.errors.push_back(
                Fill(Tr("code set {1}: a table of phrases takes code set 0, 11 or 13"), {Number(options_.code_set)}));
            return;
        }
        if (options_.per_key && *options_.per_key == 0) {
            result_.errors.push_back(Tr("a key keeps at least one entry (a cap of 0 keeps nothing)"));
            return;
        }
        counts_.room = static_cast<std::size_t>(BLOCK_ROOM) * table::MAX_STORE_BLOCKS;
        Gather();
        if (entries_.empty()) {
            // A table with no record is no import: say what became of the phrases.
            Summarize();
            result_.errors.push_back(Tr("no phrase of the lists gives an entry the table can hold"));
            return;
        }
        Order();
        if (options_.fit) {
            Fit();
        } else if (!KeepAll()) {
            return;
        }
        Build();
    }

private:
    // Every phrase to its key and entry, or to the count of why not.
    void Gather() {
        std::vector<uint16_t> codes;
        std::size_t phrases = 0, characters = 0;
        for (const PhraseList& list : lists_) {
            phrases += list.phrases.size();
            characters += list.pool.size();
        }
        // At most an entry a phrase: reserved, touched only as used.
        entries_.reserve(phrases);
        pool_.reserve(characters);
        std::size_t slots = 1024;
        while (slots < phrases + phrases / 2) slots *= 2;
        // An entry number + 1 is less than the slots (an entry at most a
        // phrase): it takes a slot's low index_bits_ bits, a tag the rest.
        slots_.assign(slots, 0);
        index_bits_ = static_cast<unsigned>(std::countr_zero(slots));
        for (std::size_t l = 0; l < lists_.size(); ++l) {
            for (const Phrase& p : lists_[l].phrases) {
                const std::u32string_view text = lists_[l].text(p);
                ++counts_.phrases;
                if (text.size() < 2) {
                    ++counts_.single;
                    if (options_.report) Report(l, p, Tr("one character: nothing follows the key"));
                    continue;
                }
                const std::size_t used = options_.type == TableType::Characters ? 2 : text.size();
                if (codes.size() < used) codes.resize(used);
                std::size_t made = 0; // codes of the phrase
                // The first character the code set lacks (U+0000 included).
                std::optional<char32_t> missing;
                for (std::size_t i = 0; i < used; ++i) {
                    const char32_t c = text[i];
                    const uint16_t code = c < 0x10000 ? from_unicode_[c] : 0;
                    if (code == 0 || to_set_.Convert(code) == 0) {
                        // Each character counts once a phrase.
                        if (text.substr(0, i).find(c) == std::u32string_view::npos) {
                            ++missing_[c];
                        }
                        if (!missing) missing = c;
                        continue;
                    }
                    codes[made++] = code;
                }
                if (missing) {
                    ++counts_.not_in_set;
                    if (options_.report) {
                        Report(l, p,
                               Fill(Tr("{1} is not in {2}"), {Described(*missing), CodeSetName(options_.code_set)}));
                    }
                    continue;
                }
                if (made - 1 > MAX_ENTRY) {
                    ++counts_.too_long;
                    if (options_.report) {
                        Report(l, p,
                               Fill(Tr("longer than a line of the table holds ({1} characters after the key)"),
                                    {Number(MAX_ENTRY)}));
                    }
                    continue;
                }
                // Code 0 is no character, so a key's number + 1 fits.
                uint16_t& k = key_of_[codes[0]];
                if (k == 0) {
                    keys_.push_back({codes[0], 0, 0});
                    k = static_cast<uint16_t>(keys_.size());
                }
                entries_[EntryOf(k - 1u, codes.data(), made, l, p.line)].weight += p.weight;
            }
        }
        counts_.keys = keys_.size();
        counts_.entries = entries_.size();
    }

    // The entry of key `k` and the characters after codes[0], made with
    // weight 0 on its first phrase: an open-addressed table of entry
    // numbers (0: an empty slot), no allocation an entry.
    uint32_t EntryOf(uint32_t k, const uint16_t* codes, std::size_t made, std::size_t list, uint32_t line) {
        const uint16_t* rest = codes + 1;
        const std::size_t length = made - 1;
        uint64_t h = (static_cast<uint64_t>(codes[0]) << 16) ^ length;
        for (std::size_t i = 0; i < length; ++i) h = (h ^ rest[i]) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        // A slot: bits of the hash's high half above the entry number + 1
        // (0: empty; less than the slots), so that another entry in the way
        // is mostly passed without reading it.
        const std::size_t mask = slots_.size() - 1;
        const auto tag = static_cast<uint32_t>((h >> 32) << index_bits_);
        std::size_t at = static_cast<std::size_t>(h) & mask;
        for (;; at = (at + 1) & mask) {
            const uint32_t slot = slots_[at];
            if (slot == 0) break;
            if ((slot & ~static_cast<uint32_t>(mask)) != tag) continue;
            const uint32_t i = (slot & static_cast<uint32_t>(mask)) - 1;
            const Entry& e = entries_[i];
            if (e.key == k && e.length == length &&
                std::equal(rest, rest + length, pool_.begin() + static_cast<std::ptrdiff_t>(e.offset))) {
                return i;
            }
        }
        const auto index = static_cast<uint32_t>(entries_.size());
        entries_.push_back(Entry{.offset = static_cast<uint32_t>(pool_.size()),
                                 .key = static_cast<uint16_t>(k),
                                 .length = static_cast<uint8_t>(length)});
        if (options_.report) origins_.push_back({static_cast<uint32_t>(list), line});
        for (std::size_t i = 0; i < length; ++i) pool_.push_back(rest[i]);
        ++keys_[k].count;
        slots_[at] = tag | (index + 1);
        return index;
    }

    // All entries by weight, highest first, ties in list order (entries are
    // numbered in it): a stable radix sort of the weights' bits (weights are
    // at least 0, so their bits order as they do); then each key's entries,
    // in that order.
    void Order() {
        const std::size_t n = entries_.size();
        auto bits = [this](uint32_t i) {
            const double w = entries_[i].weight + 0.0; // no -0
            uint64_t b = 0;
            std::memcpy(&b, &w, sizeof b);
            return ~b;
        };
        std::array<std::array<uint32_t, 256>, 8> counts{};
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t b = bits(i);
            for (std::size_t d = 0; d < 8; ++d) ++counts[d][(b >> (8 * d)) & 0xFF];
        }
        order_.resize(n);
        for (uint32_t i = 0; i < n; ++i) order_[i] = i;
        std::vector<uint32_t> other(n);
        for (std::size_t d = 0; d < 8; ++d) {
            auto& c = counts[d];
            if (n == 0 || c[(bits(0) >> (8 * d)) & 0xFF] == n) continue; // one value of this digit
            uint32_t at = 0;
            for (uint32_t& x : c) {
                const uint32_t m = x;
                x = at;
                at += m;
            }
            for (const uint32_t i : order_) other[c[(bits(i) >> (8 * d)) & 0xFF]++] = i;
            order_.swap(other);
        }
        uint32_t at = 0;
        for (Key& key : keys_) {
            key.first = at;
            at += key.count;
            key.count = 0;
        }
        by_key_ = std::move(other); // the sort's scratch, n long, each place written below
        for (const uint32_t i : order_) {
            Key& key = keys_[entries_[i].key];
            by_key_[key.first + key.count++] = i;
        }
    }

    // The records' sizes with the first `n` entries of the order taken,
    // each key up to its cap.
    void SizesOf(std::size_t n, std::vector<uint32_t>& sizes, std::vector<uint32_t>& taken) const {
        sizes.assign(keys_.size(), 0);
        taken.assign(keys_.size(), 0);
        for (std::size_t i = 0; i < n; ++i) {
            const Entry& e = entries_[order_[i]];
            if (options_.per_key && taken[e.key] >= *options_.per_key) continue;
            ++taken[e.key];
            sizes[e.key] += e.Bytes() + (sizes[e.key] == 0 ? RECORD_HEAD : 0);
        }
    }

    // Without fit: every entry (up to the cap) or a refusal with the bytes.
    bool KeepAll() {
        std::vector<uint32_t> sizes, taken;
        SizesOf(order_.size(), sizes, taken);
        std::size_t needed = 0;
        for (const uint32_t s : sizes) needed += s;
        counts_.needed = needed;
        Placement placement;
        if (!placement.Place(sizes)) {
            if (needed <= counts_.room) {
                result_.errors.push_back(
                    Fill(Tr("the lists need {1} bytes of records, and the {2} bytes of three blocks do not hold them "
                            "(a record stays in one block): --fit keeps the entries that fit"),
                         {Number(needed), Number(counts_.room)}));
            } else {
                result_.errors.push_back(
                    Fill(Tr("the lists need {1} bytes of records; three blocks hold {2}: --fit keeps the entries that "
                            "fit"),
                         {Number(needed), Number(counts_.room)}));
            }
            return false;
        }
        std::vector<uint32_t> count(keys_.size(), 0);
        for (const uint32_t i : order_) {
            Entry& e = entries_[i];
            if (options_.per_key && count[e.key] >= *options_.per_key) {
                e.state = Entry::State::BeyondCap;
                continue;
            }
            ++count[e.key];
            e.state = Entry::State::Kept;
        }
        return true;
    }

    // With fit: the longest run of the order that fits, then every later
    // entry that still fits.
    void Fit() {
        std::vector<uint32_t> sizes, taken;
        Placement placement;
        std::size_t lo = 0, hi = order_.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo + 1) / 2;
            SizesOf(mid, sizes, taken);
            if (placement.Place(sizes)) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        SizesOf(lo, sizes, taken);
        placement.Place(sizes);
        std::size_t total = 0; // of the sizes
        for (const uint32_t x : sizes) total += x;
        PrefixSums prefix(sizes);
        std::fill(taken.begin(), taken.end(), 0);
        for (std::size_t i = 0; i < lo; ++i) {
            Entry& e = entries_[order_[i]];
            if (options_.per_key && taken[e.key] >= *options_.per_key) {
                e.state = Entry::State::BeyondCap;
                continue;
            }
            ++taken[e.key];
            e.state = Entry::State::Kept;
        }
        std::vector<uint32_t> fails(keys_.size(), UINT32_MAX); // the least growth that failed
        Placement saved;
        for (std::size_t i = lo; i < order_.size(); ++i) {
            Entry& e = entries_[order_[i]];
            const uint32_t k = e.key;
            if (options_.per_key && taken[k] >= *options_.per_key) {
                e.state = Entry::State::BeyondCap;
                continue;
            }
            const uint32_t delta = e.Bytes() + (sizes[k] == 0 ? RECORD_HEAD : 0);
            if (sizes[k] + delta > BLOCK_ROOM || delta >= fails[k]) continue;
            int b = 0;
            if (sizes[k] != 0) {
                b = placement.block[k];
            } else {
                for (std::size_t j = k; j-- > 0;) {
                    if (sizes[j] != 0) {
                        b = placement.block[j];
                        break;
                    }
                }
            }
            bool fits = placement.used[static_cast<std::size_t>(b)] + delta <= BLOCK_ROOM;
            if (fits) {
                placement.used[static_cast<std::size_t>(b)] += delta;
                placement.block[k] = static_cast<int8_t>(b);
                sizes[k] += delta;
                total += delta;
                prefix.Add(k, delta);
            } else {
                uint32_t slack = 0;
                for (int x = b; x < table::MAX_STORE_BLOCKS; ++x)
                    slack += BLOCK_ROOM - placement.used[static_cast<std::size_t>(x)];
                if (slack >= delta) {
                    // On failure the placement is put back as it was
                    // (which is Place's of the sizes without the entry).
                    saved.block.assign(placement.block.begin() + static_cast<std::ptrdiff_t>(k), placement.block.end());
                    saved.used = placement.used;
                    sizes[k] += delta;
                    fits = placement.PlaceFrom(sizes, k, total + delta, prefix.Before(k));
                    if (fits) {
                        total += delta;
                        prefix.Add(k, delta);
                    } else {
                        sizes[k] -= delta;
                        std::copy(saved.block.begin(), saved.block.end(),
                                  placement.block.begin() + static_cast<std::ptrdiff_t>(k));
                        placement.used = saved.used;
                    }
                }
            }
            if (!fits) {
                fails[k] = delta;
                continue;
            }
            ++taken[k];
            e.state = Entry::State::Kept;
        }
    }

    // The kept entries through one session of a new table.
    void Build() {
        for (int attempt = 0;; ++attempt) {
            const BuildOutcome b = BuildOnce();
            if (b == BuildOutcome::Built) break;
            if (b == BuildOutcome::Failed) return;
            // The library holds less than the placement above reckoned: the
            // lightest entry kept goes, until it holds them (a safeguard).
            if (!options_.fit || attempt == 64) {
                result_.errors.push_back(Fill(Tr("the lists need {1} bytes of records; three blocks hold {2}"),
                                              {Number(counts_.needed), Number(counts_.room)}));
                result_.table.clear();
                return;
            }
            for (std::size_t i = order_.size(); i-- > 0;) {
                if (entries_[order_[i]].state == Entry::State::Kept) {
                    entries_[order_[i]].state = Entry::State::Out;
                    break;
                }
            }
        }
        Summarize();
    }

    enum class BuildOutcome { Built, Full, Failed };
    BuildOutcome BuildOnce() {
        result_.table.clear();
        table::Header header;
        header.type = options_.type;
        header.code_set = options_.code_set;
        auto made = table::Table::New(header);
        if (!made.ok()) {
            result_.errors.push_back(table::ErrorName(made.error().code));
            return BuildOutcome::Failed;
        }
        table::Table& t = made.value();
        std::size_t needed = 0;
        {
            table::Session session = t.Merge(options_.type, options_.code_set, table::Placement::NewTable);
            std::vector<std::span<const uint16_t>> line;
            for (const Key& key : keys_) {
                line.clear();
                uint32_t bytes = 0;
                bool any = false;
                auto flush = [&]() -> bool {
                    if (line.empty()) return true;
                    const table::AddResult r = session.AddEntries(key.code, line);
                    line.clear();
                    bytes = 0;
                    return r.ok() || r.kind == table::AddResult::Kind::Full;
                };
                for (uint32_t j = key.first; j < key.first + key.count; ++j) {
                    const Entry& e = entries_[by_key_[j]];
                    if (e.state != Entry::State::Kept) continue;
                    if (bytes + e.Bytes() > table::MAX_LINE_DATA && !flush()) return Unexpected();
                    line.emplace_back(pool_.data() + e.offset, e.length);
                    bytes += e.Bytes();
                    needed += e.Bytes() + (any ? 0 : RECORD_HEAD);
                    any = true;
                }
                if (!flush()) return Unexpected();
            }
            counts_.needed = needed;
            const table::Session::Outcome outcome = session.Finish();
            if (outcome.result.kind == table::AddResult::Kind::Full) return BuildOutcome::Full;
            if (!outcome.ok()) {
                result_.errors.push_back(table::ErrorName(outcome.result.error));
                return BuildOutcome::Failed;
            }
        }
        auto bytes = t.Serialize();
        if (!bytes.ok()) {
            result_.errors.push_back(table::ErrorName(bytes.error().code));
            return BuildOutcome::Failed;
        }
        result_.table = std::move(bytes).value();
        used_ = 0;
        for (const table::Record r : t.records()) used_ += r.size();
        return BuildOutcome::Built;
    }

    BuildOutcome Unexpected() {
        result_.errors.push_back(Tr("the table library refused a line of the import"));
        return BuildOutcome::Failed;
    }

    // Callers build `why` only with options_.report.
    void Report(std::size_t list, const Phrase& p, const std::string& why) {
        result_.report.push_back(lists_[list].name + ":" + Number(p.line) + ": " + Utf8(lists_[list].text(p)) + ": " +
                                 why);
    }

    std::string EntryText(const Entry& e) const {
        std::string s;
        const uint16_t key = keys_[e.key].code;
        for (std::size_t i = 0; i <= e.length; ++i) {
            const uint16_t code = i == 0 ? key : pool_[e.offset + i - 1];
            AppendScalar(s, cs::ToUnicode(cs::CODE_SET_INTERNAL, code));
        }
        return s;
    }

    void Summarize() {
        std::vector<bool> key_kept(keys_.size(), false);
        for (const uint32_t i : order_) {
            const Entry& e = entries_[i];
            switch (e.state) {
            case Entry::State::Kept:
                ++counts_.entries_kept;
                key_kept[e.key] = true;
                break;
            case Entry::State::BeyondCap:
                ++counts_.beyond_per_key;
                if (options_.report) {
                    result_.report.push_back(
                        lists_[origins_[i].list].name + ":" + Number(origins_[i].line) + ": " + EntryText(e) + ": " +
                        Fill(Tr("beyond the {1} entries a key keeps"), {Number(*options_.per_key)}));
                }
                break;
            case Entry::State::Out:
                ++counts_.no_room;
                if (options_.report) {
                    result_.report.push_back(lists_[origins_[i].list].name + ":" + Number(origins_[i].line) + ": " +
                                             EntryText(e) + ": " + Tr("no room left for it in the table"));
                }
                break;
            }
        }
        counts_.keys_kept = static_cast<std::size_t>(std::count(key_kept.begin(), key_kept.end(), true));
        counts_.needed = used_;
        auto& s = result_.summary;
        s.push_back(Fill(Tr("phrases read: {1} (lists: {2})"), {Number(counts_.phrases), Number(lists_.size())}));
        if (counts_.single > 0) {
            s.push_back(
                Fill(Tr("phrases of one character, skipped (nothing follows the key): {1}"), {Number(counts_.single)}));
        }
        if (counts_.not_in_set > 0) {
            std::vector<std::pair<char32_t, std::size_t>> misses(missing_.begin(), missing_.end());
            std::sort(misses.begin(), misses.end(), [](const auto& a, const auto& b) {
                return a.second != b.second ? a.second > b.second : a.first < b.first;
            });
            std::string named;
            for (std::size_t i = 0; i < misses.size() && i < NAMED_CHARACTERS; ++i) {
                if (i > 0) named += ", ";
                named += Described(misses[i].first) + " " + Number(misses[i].second);
            }
            if (misses.size() > NAMED_CHARACTERS) {
                named += ", " + Fill(Tr("other characters: {1}"), {Number(misses.size() - NAMED_CHARACTERS)});
            }
            s.push_back(Fill(Tr("phrases left out for characters not in {2}: {1}; the most frequent: {3}"),
                             {Number(counts_.not_in_set), CodeSetName(options_.code_set), named}));
        }
        if (counts_.too_long > 0) {
            s.push_back(
                Fill(Tr("phrases left out, longer than a line of the table holds: {1}"), {Number(counts_.too_long)}));
        }
        s.push_back(Fill(Tr("keys kept: {1}, left out: {3}; entries kept: {2}, left out: {4}"),
                         {Number(counts_.keys_kept), Number(counts_.entries_kept),
                          Number(counts_.keys - counts_.keys_kept), Number(counts_.entries - counts_.entries_kept)}));
        if (counts_.beyond_per_key > 0) {
            s.push_back(Fill(Tr("entries left out beyond {2} a key: {1}"),
                             {Number(counts_.beyond_per_key), Number(*options_.per_key)}));
        }
        if (counts_.no_room > 0) {
            s.push_back(Fill(Tr("entries left out for want of room: {1}"), {Number(counts_.no_room)}));
        }
        char percent[32];
        std::snprintf(percent, sizeof percent, "%.2f%%",
                      100.0 * static_cast<double>(used_) / static_cast<double>(counts_.room));
        s.push_back(Fill(Tr("room used: {1} of {2} bytes ({3})"), {Number(used_), Number(counts_.room), percent}));
        const bool left_out = counts_.not_in_set + counts_.too_long + counts_.beyond_per_key + counts_.no_room > 0;
        result_.status = left_out ? ImportStatus::LeftOut : ImportStatus::Done;
    }

    const std::vector<PhraseList>& lists_;
    const ImportOptions& options_;
    ImportResult& result_;
    ImportCounts& counts_;
    cs::PairConversion to_set_;
    const uint16_t* from_unicode_;
    std::vector<uint16_t> key_of_; // by internal code: index into keys_ + 1, 0: none
    std::vector<Key> keys_;
    std::vector<Entry> entries_;
    std::vector<uint16_t> pool_;   // the entries' characters
    std::vector<Origin> origins_;  // of each entry, with options_.report
    std::vector<uint32_t> slots_;  // tag and entry number + 1 by hash of key and characters
    unsigned index_bits_ = 0;      // of a slot's entry number: log2 of the slots
    std::vector<uint32_t> by_key_; // entry numbers, each key's together (Key::first)
    std::unordered_map<char32_t, std::size_t> missing_;
    std::vector<uint32_t> order_;
    std::size_t used_ = 0;
};

} // namespace

ImportResult ImportPhrases(const std::vector<PhraseList>& lists, const ImportOptions& options) {
    ImportResult result;
    try {
        Importer(lists, options, result).Run();
    } catch (const std::bad_alloc&) {
        result.errors.push_back(Tr("out of memory"));
    }
    if (!result.errors.empty()) {
        result.status = ImportStatus::Failed;
        result.table.clear();
    }
    return result;
}

PhrasesText ExportPhrases(const table::Table& table) {
    PhrasesText out;
    if (table.type() == TableType::Array) {
        out.dropped.push_back(Tr("an array table holds no phrases"));
        return out;
    }
    std::string line;
    for (const table::Record r : table.records()) {
        std::size_t n = 0;
        for ([[maybe_unused]] const table::Entry e : r.entries()) ++n;
        std::size_t place = 0;
        for (const table::Entry e : r.entries()) {
            line.clear();
            bool ok = true;
            std::string why;
            for (std::size_t i = 0; i <= e.size() && ok; ++i) {
                const uint16_t code = i == 0 ? r.key() : e[i - 1];
                const char32_t u = cs::ToUnicode(cs::CODE_SET_INTERNAL, code);
                if (u == 0) {
                    ok = false;
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "0x%04X", code);
                    why = Fill(Tr("character {1} has no Unicode scalar"), {hex});
                } else if (!cs::RoundTrips(cs::CODE_SET_INTERNAL, code)) {
                    ok = false;
                    why = Fill(Tr("{1} would come back at another code"), {Described(u)});
                }
                AppendScalar(line, u);
            }
            const std::size_t weight = n - place++;
            if (!ok) {
                out.dropped.push_back(line + ": " + why);
                continue;
            }
            out.text += line;
            out.text += '\t';
            out.text += std::to_string(weight);
            out.text += '\n';
        }
    }
    return out;
}

} // namespace qltab
