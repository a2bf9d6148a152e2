// SPDX-License-Identifier: Apache-2.0
// check, info, diff and lookup: tables and texts read and shown, nothing
// written.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "qltab/commands.h"
#include "qltab/i18n.h"
#include "qltab/input.h"
#include "qltab/progress.h"
#include "qltab/report.h"
#include "qltab/tables.h"
#include "qltab/text.h"
#include "qltab/text_io.h"
#include "qltab/tr.h"
#include "qltab/unicode_map.h"

namespace qltab {

namespace {

using Entry = std::vector<uint16_t>; // internal codes

// The entries of a record in order: characters (type 0), phrases (type 1),
// two-byte units (array tables).
std::vector<Entry> EntriesOf(const table::Record& r, table::TableType type) {
    std::vector<Entry> entries;
    const std::span<const uint8_t> d = r.data();
    for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
        const auto code = static_cast<uint16_t>(d[i] << 8 | d[i + 1]);
        if (type == table::TableType::Phrases) {
            if ((d[i] & 0x80) == 0 || entries.empty()) entries.emplace_back();
            entries.back().push_back(static_cast<uint16_t>(code | 0x8000));
        } else {
            entries.push_back({code});
        }
    }
    return entries;
}

std::string ShowEntry(const Entry& e) {
    std::string s;
    for (uint16_t c : e) {
        const char32_t u = InternalToUnicode(c);
        if (u == 0)
            s += HexCode(c);
        else
            AppendUtf8(s, u);
    }
    return s;
}

// An entry for standard output: a character that the locale's code set
// lacks (们 under zh_TW.BIG5) by its code, not a bare '?'.
std::string InLocale(const Entry& e) {
    std::string s;
    for (uint16_t c : e) {
        const std::string one = ShowEntry(Entry{c});
        const char32_t u = InternalToUnicode(c);
        s += u != 0 && u != '?' && i18n::ToLocale(one) == "?" ? "<" + text::UPlus(u) + ">" : one;
    }
    return s;
}

// A table file read and loaded; nothing (named) otherwise.
std::optional<table::Table> ReadTable(const std::string& path, std::string& bytes, Report& report) {
    if (!ReadInput(path, bytes, report)) return std::nullopt;
    return LoadTable(Shown(path), bytes, report);
}

// A table, or a text built as a table (as build would); nothing when that
// failed (named).
std::optional<table::Table> LoadAny(const std::string& path, const std::optional<Encoding>& encoding, Report& report,
                                    bool* is_table = nullptr) {
    std::string bytes;
    if (!ReadInput(path, bytes, report)) return std::nullopt;
    const std::string name = Shown(path);
    if (is_table != nullptr) *is_table = IsTableBytes(bytes);
    if (IsTableBytes(bytes)) return LoadTable(name, bytes, report);
    const ParsedText text = ReadText(bytes, encoding);
    for (const Problem& p : text.problems) report.At(name, p);
    if (report.failed()) return std::nullopt;
    return BuildTable(name, text, false, report);
}

const char* TypeName(table::TableType type) {
    switch (type) {
    case table::TableType::Characters: return Tr("characters");
    case table::TableType::Phrases: return Tr("phrases");
    case table::TableType::Array: break;
    }
    return Tr("array");
}

std::string CodeSetName(int code_set) {
    if (code_set == table::CODE_SET_NATIVE) return Tr("none recorded");
    if (auto e = EncodingOfCodeSet(code_set)) return EncodingName(*e);
    return Tr("no tables");
}

std::string Json(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            // JSON is UTF-8: a byte that begins no UTF-8 sequence (a file name's) is U+FFFD.
            char32_t scalar = 0;
            const std::size_t n = text::DecodeUtf8(s, i, scalar);
            if (n == 0) {
                out += "\\ufffd";
            } else {
                out.append(s, i, n);
                i += n - 1;
            }
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Columns of UTF-8 text on a terminal: two for the wide characters of East Asia, one for any other.
std::size_t DisplayWidth(std::string_view s) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = 0;
        const std::size_t n = text::DecodeUtf8(s, i, c);
        i += n == 0 ? 1 : n;
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

// Bytes of a block that a new key can still use: none past its fill limit.
uint32_t RoomForNewKeys(uint32_t used) {
    return used >= table::BLOCK_FILL_LIMIT ? 0 : table::BLOCK_FILL_LIMIT - used;
}

std::string Bar(uint32_t used, uint32_t size) {
    constexpr int WIDTH = 24;
    const int filled = static_cast<int>((static_cast<uint64_t>(used) * WIDTH + size - 1) / size);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(WIDTH - filled), '.') + "]";
}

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
    // A key that the other side holds at another code of the same character: with its code.
    auto key_text = [](uint16_t key, const Keyed& other) {
        const char32_t c = InternalToUnicode(key);
        const bool twin = c != 0 && std::any_of(other.order.begin(), other.order.end(),
                                                [&](uint16_t k) { return k != key && InternalToUnicode(k) == c; });
        return twin ? KeyText(key) + " " + Tr("at") + " " + HexCode(key) : KeyText(key);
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
            line("  " + KeyText(key) + ": " + Tr("records") + ": " + std::to_string(ra) + " -> " + std::to_string(rb));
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
        for (const Entry& e : removed) line("  " + KeyText(key) + ": " + Tr("entry removed") + ": " + shown(e, added));
        for (const Entry& e : added) line("  " + KeyText(key) + ": " + Tr("entry added") + ": " + shown(e, removed));
        const std::vector<Entry> ca = Common(ea, eb);
        const std::vector<Entry> cb = Common(eb, ea);
        const std::vector<bool> kept = InOrder(ca, cb);
        for (std::size_t j = 0; j < cb.size(); ++j) {
            if (kept[j]) continue;
            // Positions in the records; an entry whose position is the same has not moved.
            const auto from = std::find(ea.begin(), ea.end(), cb[j]) - ea.begin() + 1;
            const auto to = std::find(eb.begin(), eb.end(), cb[j]) - eb.begin() + 1;
            if (from == to) continue;
            line("  " + KeyText(key) + ": " +
                 Fill(Tr("moved: {1} (position {2} -> {3})"),
                      {ShowEntry(cb[j]), std::to_string(from), std::to_string(to)}));
        }
    }
    for (uint16_t key : b.order) {
        if (a.entries.count(key) == 0) line("+ " + key_text(key, a) + ": " + JoinEntries(b.entries.at(key)));
    }
    return differ;
}

// The character of a lookup: one character (in the locale's code set), or
// U+ and one to six hex digits up to 10FFFF; nothing for anything else.
std::optional<char32_t> KeyArgument(const std::string& arg) {
    if ((arg.rfind("U+", 0) == 0 || arg.rfind("u+", 0) == 0)) {
        const std::string_view hex = std::string_view(arg).substr(2);
        if (hex.empty() || hex.size() > 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
            return std::nullopt;
        const auto c = static_cast<char32_t>(std::strtoul(std::string(hex).c_str(), nullptr, 16));
        if (c > 0x10FFFF) return std::nullopt;
        return c;
    }
    const auto utf8 = i18n::FromLocale(arg);
    if (!utf8 || utf8->empty()) return std::nullopt;
    char32_t c = 0;
    const std::size_t n = text::DecodeUtf8(*utf8, 0, c);
    if (n == 0 || n != utf8->size()) return std::nullopt;
    return c;
}

} // namespace

int Check(const Options& o) {
    if (o.args.empty()) {
        Report().Usage(Tr("check: no file given"));
        return EXIT_FAILED;
    }
    bool failed = false;
    bool dropped = false;
    Progress progress(o.args.size());
    for (const std::string& path : o.args) {
        progress.Step(path);
        Report one;
        bool is_table = false;
        const std::optional<table::Table> t = LoadAny(path, o.encoding, one, &is_table);
        if (is_table && t) {
            if (!IsKnownCodeSet(t->code_set())) {
                one.Fail(Shown(path), UnknownCodeSetText(t->code_set()));
            } else if (const Unshowable u = FindUnshowable(t->records(), t->type(), t->code_set());
                       u.records + u.phrases > 0) {
                one.Drop(Shown(path), UnshowableText(u, t->type(), t->code_set()));
            }
        }
        const bool one_failed = one.failed() || (one.dropped() && o.strict);
        failed |= one_failed;
        dropped |= one.dropped();
        if (!one_failed) {
            Print(stdout, "%s: %s, %s, %s: %zu\n", Shown(path).c_str(), is_table ? Tr("a table") : Tr("a text"),
                  TypeName(t->type()), Tr("records"), t->record_count());
        }
    }
    progress.Done();
    return failed ? EXIT_FAILED : dropped ? EXIT_PARTIAL : EXIT_DONE;
}

int Info(const Options& o) {
    Report report;
    if (o.args.empty()) {
        report.Usage(Tr("info: no table given"));
        return EXIT_FAILED;
    }
    std::string json;
    for (const std::string& path : o.args) {
        std::string bytes;
        const std::optional<table::Table> t = ReadTable(path, bytes, report);
        if (!t) continue;
        const std::string name = Shown(path);
        const table::TableType type = t->type();
        std::size_t records = 0;
        std::size_t entries = 0;
        uint16_t largest_key = 0;
        std::size_t largest_entries = 0;
        std::size_t largest_size = 0;
        for (const table::Record r : t->records()) {
            ++records;
            const std::size_t n = EntriesOf(r, type).size();
            entries += n;
            if (records == 1 || r.size() > largest_size) {
                largest_key = r.key();
                largest_entries = n;
                largest_size = r.size();
            }
        }
        const std::array<uint32_t, table::MAX_STORE_BLOCKS> used = t->block_use();
        const int code_set = t->code_set();
        if (!IsKnownCodeSet(code_set)) report.Fail(name, UnknownCodeSetText(code_set));
        const Unshowable unshowable = FindUnshowable(t->records(), type, code_set);
        if (o.json) {
            std::string key;
            if (records > 0) AppendUtf8(key, InternalToUnicode(largest_key));
            json += json.empty() ? "[\n" : ",\n";
            json += "  {\"file\": " + Json(name) + ", \"type\": " + std::to_string(static_cast<int>(type)) +
                    ", \"code_set\": " + std::to_string(code_set) + ", \"records\": " + std::to_string(records) +
                    ", \"entries\": " + std::to_string(entries) + ", \"bytes\": " + std::to_string(bytes.size()) +
                    ", \"block_size\": " + std::to_string(table::STORE_BLOCK_SIZE) + ", \"blocks\": [" +
                    std::to_string(used[0]) + ", " + std::to_string(used[1]) + ", " + std::to_string(used[2]) +
                    "], \"room_for_new_keys\": [" + std::to_string(RoomForNewKeys(used[0])) + ", " +
                    std::to_string(RoomForNewKeys(used[1])) + ", " + std::to_string(RoomForNewKeys(used[2])) +
                    "], \"legacy_export_leaves_out\": {\"records\": " + std::to_string(unshowable.records) +
                    ", \"phrases\": " + std::to_string(unshowable.phrases) + "}, \"largest\": ";
            if (records == 0) {
                json += "null}";
            } else {
                json += "{\"key\": " + Json(key) + ", \"code\": " + Json(HexCode(largest_key)) +
                        ", \"entries\": " + std::to_string(largest_entries) +
                        ", \"bytes\": " + std::to_string(largest_size) + "}}";
            }
            continue;
        }
        Print(stdout, "%s\n", name.c_str());
        // Labels padded to one column by their display width (a CJK character takes two).
        std::vector<std::pair<std::string, std::string>> rows;
        rows.emplace_back(Tr("type"), std::to_string(static_cast<int>(type)) + " (" + TypeName(type) + ")");
        rows.emplace_back(Tr("code set"), std::to_string(code_set) + " (" + CodeSetName(code_set) + ")");
        rows.emplace_back(Tr("records"), std::to_string(records));
        rows.emplace_back(Tr("entries"), std::to_string(entries));
        rows.emplace_back(Tr("bytes"), std::to_string(bytes.size()));
        for (std::size_t b = 0; b < used.size(); ++b) {
            // Against the room a new key can use: a block takes no new key past its fill limit.
            const uint32_t room = RoomForNewKeys(used[b]);
            char numbers[32];
            std::snprintf(numbers, sizeof numbers, "%5u / %u", used[b], table::STORE_BLOCK_SIZE);
            rows.emplace_back(Tr("block") + std::string(" ") + std::to_string(b + 1),
                              Bar(std::min(used[b], table::BLOCK_FILL_LIMIT), table::BLOCK_FILL_LIMIT) + " " + numbers +
                                  ", " + Fill(Tr("{1} bytes left for new keys"), {std::to_string(room)}));
        }
        if (unshowable.records + unshowable.phrases > 0) {
            rows.emplace_back(Tr("left out by lexvan's export"),
                              type == table::TableType::Phrases
                                  ? Fill(Tr("{1} records and {2} phrases"),
                                         {std::to_string(unshowable.records), std::to_string(unshowable.phrases)})
                                  : Fill(Tr("{1} records"), {std::to_string(unshowable.records)}));
        }
        if (records > 0) {
            rows.emplace_back(Tr("largest record"), KeyText(largest_key) + ", " + std::to_string(largest_entries) +
                                                        " " + Tr("entries") + ", " + std::to_string(largest_size) +
                                                        " " + Tr("bytes"));
        }
        std::size_t width = 16;
        for (const auto& row : rows) width = std::max(width, DisplayWidth(row.first));
        for (const auto& [label, value] : rows) {
            Print(stdout, "  %s%s %s\n", label.c_str(), std::string(width - DisplayWidth(label), ' ').c_str(),
                  value.c_str());
        }
    }
    if (o.json) {
        Progress::ClearLine();
        std::printf("%s\n", json.empty() ? "[]" : (json + "\n]").c_str());
    }
    return report.failed() ? EXIT_FAILED : EXIT_DONE;
}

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
        if (a->type() == table::TableType::Array) {
            report.Fail(name, Tr("an array table has no text form"));
            return TROUBLE;
        }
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

int Lookup(const Options& o) {
    constexpr int NOT_FOUND = 1;
    constexpr int TROUBLE = 2;
    Report report;
    if (o.args.size() != 2) {
        report.Usage(Tr("lookup: a table and a character are needed"));
        return TROUBLE;
    }
    const auto scalar = KeyArgument(o.args[1]);
    const uint16_t code = scalar ? InternalFromUnicode(*scalar) : 0;
    if (code == 0) {
        report.Fail(o.args[1], Tr("not one character of the table's character set"));
        return TROUBLE;
    }
    std::string bytes;
    const std::optional<table::Table> t = ReadTable(o.args[0], bytes, report);
    if (!t) return TROUBLE;
    const std::string name = Shown(o.args[0]);
    // Every record of the key in store order, as export writes them and a
    // text built from it holds them: the first record's entries first. A key
    // at another code of the same character (十 at A2CC and A451) is the key.
    std::size_t records = 0;
    std::vector<uint16_t> codes;
    for (const table::Record r : t->records()) {
        const uint16_t k = r.key();
        if (k != code && InternalToUnicode(k) != *scalar) continue;
        if (std::find(codes.begin(), codes.end(), k) == codes.end()) codes.push_back(k);
        ++records;
        for (const Entry& e : EntriesOf(r, t->type())) Print(stdout, "%s\n", InLocale(e).c_str());
    }
    if (records == 0) {
        report.Say(name, Tr("no record for the key") + std::string(", ") + KeyText(code));
        return NOT_FOUND;
    }
    if (records > 1) {
        report.Note(name, Fill(Tr("{1} is held by {2} records; the entries of each follow in store order"),
                               {KeyText(code), std::to_string(records)}));
    }
    return EXIT_DONE;
}

} // namespace qltab
