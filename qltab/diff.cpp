// SPDX-License-Identifier: Apache-2.0
// diff: two tables or texts compared key by key, or a table with its UTF-8
// text (--round-trip); nothing written.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "qltab/array_text.h"
#include "qltab/commands.h"
#include "qltab/input.h"
#include "qltab/queries.h"
#include "qltab/report.h"
#include "qltab/tables.h"
#include "qltab/text_io.h"
#include "qltab/tr.h"
#include "qltab/unicode_map.h"

namespace qltab {

namespace {

// Every key with its entries (of all its records, in store order), and
// the keys in the order they first appear.
struct Keyed {
    table::TableType type = table::TableType::Characters;
    int code_set = 0;
    std::vector<uint16_t> order;
    std::unordered_map<uint16_t, std::vector<Entry>> entries;
    std::unordered_map<uint16_t, int> records; // per key
};

Keyed KeyedOf(const table::Table& t) {
    Keyed k;
    k.type = t.type();
    k.code_set = t.code_set();
    for (const table::Record r : t.records()) {
        const uint16_t key = r.key();
        auto [it, fresh] = k.entries.try_emplace(key);
        if (fresh) k.order.push_back(key);
        ++k.records[key];
        for (Entry& e : EntriesOf(r, k.type)) it->second.push_back(std::move(e));
    }
    return k;
}

// The positions in b of a longest common subsequence of a and b (entries in
// both, in the same order); the others have moved.
std::vector<bool> InOrder(const std::vector<Entry>& a, const std::vector<Entry>& b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<bool> kept(m, false);
    if (n * m > 4'000'000) { // too long to align: same position counts as in order
        for (std::size_t j = 0; j < m && j < n; ++j) kept[j] = a[j] == b[j];
        return kept;
    }
    std::vector<std::vector<uint32_t>> l(n + 1, std::vector<uint32_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;)
            l[i][j] = a[i] == b[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
    }
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (a[i] == b[j]) {
            kept[j] = true;
            ++i;
            ++j;
        } else if (l[i + 1][j] >= l[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return kept;
}

// Entries of `from` that `of` holds (`common`) or lacks, each as often as
// it is shared or missing.
std::vector<Entry> Sift(const std::vector<Entry>& from, const std::vector<Entry>& of, bool common) {
    std::map<Entry, int> count;
    for (const Entry& e : of) ++count[e];
    std::vector<Entry> out;
    for (const Entry& e : from) {
        const bool shared = count[e] > 0;
        if (shared) --count[e];
        if (shared == common) out.push_back(e);
    }
    return out;
}

std::vector<Entry> Missing(const std::vector<Entry>& from, const std::vector<Entry>& of) {
    return Sift(from, of, false);
}

std::vector<Entry> Common(const std::vector<Entry>& from, const std::vector<Entry>& of) {
    return Sift(from, of, true);
}

std::string JoinEntries(const std::vector<Entry>& entries) {
    std::string s;
    for (const Entry& e : entries) s += (s.empty() ? "" : " ") + ShowEntry(e);
    return s;
}

// Differences of b from a on standard output; true when there is one.
bool ShowDiff(const Keyed& a, const Keyed& b) {
    bool differ = false;
    auto line = [&differ](const std::string& s) {
        Print(stdout, "%s\n", s.c_str());
        differ = true;
    };
    if (a.type != b.type) line(std::string(Tr("table type")) + ": " + TypeName(a.type) + " -> " + TypeName(b.type));
    if (a.code_set != b.code_set) {
        line(std::string(Tr("code set")) + ": " + std::to_string(a.code_set) + " -> " + std::to_string(b.code_set));
    }
    // An array table's key as its text writes it (four hexadecimal digits).
    const bool array = a.type == table::TableType::Array || b.type == table::TableType::Array;
    auto key_name = [array](uint16_t key) { return array ? ArrayKeyText(key) : KeyText(key); };
    // A key that the other side holds at another code of the same character: with its code.
    auto key_text = [&](uint16_t key, const Keyed& other) {
        if (array) return key_name(key);
        const char32_t c = InternalToUnicode(key);
        const bool twin = c != 0 && std::any_of(other.order.begin(), other.order.end(),
                                                [&](uint16_t k) { return k != key && InternalToUnicode(k) == c; });
        return twin ? key_name(key) + " " + Tr("at") + " " + HexCode(key) : key_name(key);
    };
    for (uint16_t key : a.order) {
        const auto& ea = a.entries.at(key);
        const auto it = b.entries.find(key);
        if (it == b.entries.end()) {
            line("- " + key_text(key, b) + ": " + JoinEntries(ea));
            continue;
        }
        const auto& eb = it->second;
        const int ra = a.records.at(key);
        const int rb = b.records.at(key);
        if (ra != rb) {
            line("  " + key_name(key) + ": " + Tr("records") + ": " + std::to_string(ra) + " -> " + std::to_string(rb));
        }
        if (ea == eb) continue;
        const std::vector<Entry> removed = Missing(ea, eb);
        const std::vector<Entry> added = Missing(eb, ea);
        // An entry shown as an added one is (十 at 0xA2CC against 0xA451): both with their codes.
        auto shown = [&](const Entry& e, const std::vector<Entry>& other) {
            const std::string s = ShowEntry(e);
            const bool alike =
                std::any_of(other.begin(), other.end(), [&](const Entry& x) { return ShowEntry(x) == s; });
            if (!alike) return s;
            std::string codes;
            for (uint16_t c : e) codes += (codes.empty() ? "" : " ") + HexCode(c);
            return s + " (" + codes + ")";
        };
        for (const Entry& e : removed) line("  " + key_name(key) + ": " + Tr("entry removed") + ": " + shown(e, added));
        for (const Entry& e : added) line("  " + key_name(key) + ": " + Tr("entry added") + ": " + shown(e, removed));
        const std::vector<Entry> ca = Common(ea, eb);
        const std::vector<Entry> cb = Common(eb, ea);
        const std::vector<bool> kept = InOrder(ca, cb);
        for (std::size_t j = 0; j < cb.size(); ++j) {
            if (kept[j]) continue;
            // Positions in the records; an entry whose position is the same has not moved.
            const auto from = std::find(ea.begin(), ea.end(), cb[j]) - ea.begin() + 1;
            const auto to = std::find(eb.begin(), eb.end(), cb[j]) - eb.begin() + 1;
            if (from == to) continue;
            line("  " + key_name(key) + ": " +
                 Fill(Tr("moved: {1} (position {2} -> {3})"),
                      {ShowEntry(cb[j]), std::to_string(from), std::to_string(to)}));
        }
    }
    for (uint16_t key : b.order) {
        if (a.entries.count(key) == 0) line("+ " + key_text(key, a) + ": " + JoinEntries(b.entries.at(key)));
    }
    return differ;
}

} // namespace

int Diff(const Options& o) {
    constexpr int TROUBLE = 2;
    const std::size_t want = o.round_trip ? 1 : 2;
    Report report;
    if (o.args.size() != want) {
        report.Usage(o.round_trip ? Tr("diff --round-trip: one table is compared with its UTF-8 text")
                                  : Tr("diff: two files are compared"));
        return TROUBLE;
    }
    std::optional<table::Table> a;
    std::optional<table::Table> b;
    std::string table_bytes; // --round-trip: the table's file
    if (o.round_trip) {
        a = ReadTable(o.args[0], table_bytes, report);
        if (!a) return TROUBLE;
        const std::string name = Shown(o.args[0]);
        // Export refuses such a table: there is no text to compare with.
        if (!IsKnownCodeSet(a->code_set())) {
            report.Fail(name, UnknownCodeSetText(a->code_set()));
            return TROUBLE;
        }
        const ExportedText text = ExportRecords(a->records(), a->header(), ExportOptions{});
        const ParsedText parsed = ReadText(text.text, Encoding::Utf8);
        b = BuildTable(name, parsed, false, report);
    } else {
        Report ra;
        a = LoadAny(o.args[0], o.encoding, ra);
        Report rb;
        b = LoadAny(o.args[1], o.encoding, rb);
    }
    if (!a || !b) return TROUBLE;
    bool differ = ShowDiff(KeyedOf(*a), KeyedOf(*b));
    if (o.round_trip) {
        // Every byte the round trip changes: the header's, then the records' where the keys showed none.
        table::Result<std::vector<uint8_t>> made = b->Serialize();
        if (!made.ok()) throw std::bad_alloc(); // said as any other lack of memory
        const std::string back(made.value().begin(), made.value().end());
        for (std::size_t i = 0; i < table::TABLE_HEADER_SIZE && i < table_bytes.size(); ++i) {
            if (table_bytes[i] == back[i]) continue;
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "0x%02X -> 0x%02X",
                          static_cast<unsigned>(static_cast<uint8_t>(table_bytes[i])),
                          static_cast<unsigned>(static_cast<uint8_t>(back[i])));
            Print(stdout, "%s\n", Fill(Tr("header byte {1}: {2}"), {std::to_string(i), buffer}).c_str());
            differ = true;
        }
        if (!differ && table_bytes != back) {
            std::size_t at = table::TABLE_HEADER_SIZE;
            while (at < table_bytes.size() && at < back.size() && table_bytes[at] == back[at]) ++at;
            Print(stdout, "%s\n",
                  Fill(Tr("the records' bytes differ from byte {1} on ({2} bytes -> {3})"),
                       {std::to_string(at), std::to_string(table_bytes.size()), std::to_string(back.size())})
                      .c_str());
            differ = true;
        }
    }
    std::fflush(stdout);
    return differ ? 1 : 0;
}

} // namespace qltab
