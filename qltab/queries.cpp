// SPDX-License-Identifier: Apache-2.0
// check, info, diff and lookup: tables and texts read into the engine and
// shown, nothing written.
#include "qltab/queries.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "qltab/files.h"
#include "qltab/progress.h"
#include "qltab/qltab.h"
#include "qltab/text.h"
#include "qltab/tr.h"
#include "qltab/unicode_map.h"
#include "table/table.h"

namespace qltab {

namespace {

using Entry = std::vector<uint16_t>; // internal codes

std::string Shown(const std::string& path) {
    return path == "-" ? Tr("(standard input)") : path;
}

void Say(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "qltab: %s: %s\n", file.c_str(), what.c_str());
}

void SayProblem(const std::string& file, const Problem& p) {
    Say(PlaceOf(file, p), p.what);
}

bool ReadFile(const std::string& path, std::string& out) {
    out.clear();
    std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        Say(path, std::string(Tr("cannot open")) + ": " + std::strerror(errno));
        return false;
    }
    const ReadResult r = ReadBounded(fileno(f), out);
    const int err = errno;
    if (f != stdin) std::fclose(f);
    if (r != ReadResult::Done) Say(Shown(path), ReadProblem(r, err));
    return r == ReadResult::Done;
}

// The entries of a record in order: characters (type 0), phrases (type 1),
// two-byte units (array tables).
std::vector<Entry> EntriesOf(const table::RecordView& r, int type) {
    std::vector<Entry> entries;
    const uint8_t* d = r.data();
    const uint32_t n = r.length();
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const auto code = static_cast<uint16_t>(d[i] << 8 | d[i + 1]);
        if (type == table::TYPE_PHRASES) {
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

// A table's header checked and its records loaded.
bool LoadTableFile(const std::string& name, const std::string& bytes, table::Engine& engine) {
    if (const char* problem = TableHeaderProblem(bytes)) {
        Say(name, problem);
        return false;
    }
    engine.table_type = static_cast<uint8_t>(bytes[4]);
    engine.table_code_set = static_cast<uint8_t>(bytes[5]);
    const table::Error e = engine.LoadTable(Bytes(bytes));
    if (e == table::Error::None) return true;
    Say(name, LoadErrorText(e));
    return false;
}

// A table file read, checked and loaded into engine; false (named) otherwise.
bool ReadTable(const std::string& path, std::string& bytes, table::Engine& engine) {
    if (!ReadFile(path, bytes)) return false;
    const std::string name = Shown(path);
    if (!IsTableBytes(bytes)) {
        Say(name, Tr("not a table (a text is read by build or merge)"));
        return false;
    }
    return LoadTableFile(name, bytes, engine);
}

// What reading a file found: 0 valid, 1 failure, 2 lines left out.
struct Outcome {
    bool failed = false;
    bool dropped = false;
    int Status() const { return failed ? EXIT_FAILED : dropped ? EXIT_PARTIAL : EXIT_DONE; }
};

// A text's lines stored into a new table in engine, as build would.
void BuildText(const std::string& name, const ParsedText& text, table::Engine& engine, Outcome& outcome) {
    engine.table_type = engine.text_table_type = text.table_type;
    engine.text_code_set = text.code_set;
    engine.table_code_set = text.code_set;
    if (engine.StartNewTable() != table::Error::None) {
        Say(name, Tr("out of memory"));
        outcome.failed = true;
        return;
    }
    const StoreStop stop = StoreLines(engine, text, [&](const TextLine& line) {
        SayProblem(name, Problem{line.number, 0, Tr("a line the table cannot hold, left out"), false});
        outcome.dropped = true;
    });
    if (stop.line == nullptr) return;
    const std::string what = stop.error == table::Error::FileTooBig
                                 ? Tr("the table would be full (three blocks), no room for the key")
                                 : Tr(table::ErrorName(stop.error));
    SayProblem(name, Problem{stop.line->number, 0, what + ", " + KeyText(LineKey(*stop.line)), true});
    outcome.failed = true;
}

// A table, or a text built as a table, into engine.
bool LoadAny(const std::string& path, const std::optional<Encoding>& encoding, table::Engine& engine, Outcome& outcome,
             bool* is_table = nullptr) {
    std::string bytes;
    if (!ReadFile(path, bytes)) {
        outcome.failed = true;
        return false;
    }
    const std::string name = Shown(path);
    if (is_table != nullptr) *is_table = IsTableBytes(bytes);
    if (IsTableBytes(bytes)) {
        if (!LoadTableFile(name, bytes, engine)) outcome.failed = true;
        return !outcome.failed;
    }
    const ParsedText text = ReadText(bytes, encoding);
    for (const Problem& p : text.problems) {
        SayProblem(name, p);
        (p.failure ? outcome.failed : outcome.dropped) = true;
    }
    if (outcome.failed) return false;
    BuildText(name, text, engine, outcome);
    return !outcome.failed;
}

const char* TypeName(int type) {
    switch (type) {
    case table::TYPE_CHARACTERS: return Tr("characters");
    case table::TYPE_PHRASES: return Tr("phrases");
    default: return Tr("array");
    }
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

std::string Bar(uint32_t used, uint32_t size) {
    constexpr int WIDTH = 24;
    const int filled = static_cast<int>((static_cast<uint64_t>(used) * WIDTH + size - 1) / size);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(WIDTH - filled), '.') + "]";
}

// Every key with its entries (of all its records, in store order), and
// the keys in the order they first appear.
struct Keyed {
    int type = 0;
    int code_set = 0;
    std::vector<uint16_t> order;
    std::unordered_map<uint16_t, std::vector<Entry>> entries;
    std::unordered_map<uint16_t, int> records; // per key
};

Keyed KeyedOf(const table::Engine& engine) {
    Keyed k;
    k.type = engine.table_type;
    k.code_set = engine.text_code_set;
    engine.ForEachRecord([&](const table::RecordView& r) {
        const uint16_t key = RecordKey(r);
        auto [it, fresh] = k.entries.try_emplace(key);
        if (fresh) k.order.push_back(key);
        ++k.records[key];
        for (Entry& e : EntriesOf(r, k.type)) it->second.push_back(std::move(e));
    });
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
        std::printf("%s\n", s.c_str());
        differ = true;
    };
    if (a.type != b.type) line(std::string(Tr("table type")) + ": " + TypeName(a.type) + " -> " + TypeName(b.type));
    if (a.code_set != b.code_set) {
        line(std::string(Tr("code set")) + ": " + std::to_string(a.code_set) + " -> " + std::to_string(b.code_set));
    }
    for (uint16_t key : a.order) {
        const auto& ea = a.entries.at(key);
        const auto it = b.entries.find(key);
        if (it == b.entries.end()) {
            line("- " + KeyText(key) + ": " + JoinEntries(ea));
            continue;
        }
        const auto& eb = it->second;
        const int ra = a.records.at(key);
        const int rb = b.records.at(key);
        if (ra != rb) {
            line("  " + KeyText(key) + ": " + Tr("records") + ": " + std::to_string(ra) + " -> " + std::to_string(rb));
        }
        if (ea == eb) continue;
        for (const Entry& e : Missing(ea, eb))
            line("  " + KeyText(key) + ": " + Tr("entry removed") + ": " + ShowEntry(e));
        for (const Entry& e : Missing(eb, ea))
            line("  " + KeyText(key) + ": " + Tr("entry added") + ": " + ShowEntry(e));
        const std::vector<Entry> ca = Common(ea, eb);
        const std::vector<Entry> cb = Common(eb, ea);
        const std::vector<bool> kept = InOrder(ca, cb);
        for (std::size_t j = 0; j < cb.size(); ++j) {
            if (kept[j]) continue;
            const auto from = std::find(ca.begin(), ca.end(), cb[j]) - ca.begin() + 1;
            line("  " + KeyText(key) + ": " + Tr("entry moved") + ": " + ShowEntry(cb[j]) + " (" +
                 std::to_string(from) + " -> " + std::to_string(j + 1) + ")");
        }
    }
    for (uint16_t key : b.order) {
        if (a.entries.count(key) == 0) line("+ " + KeyText(key) + ": " + JoinEntries(b.entries.at(key)));
    }
    return differ;
}

// The character of a lookup: one character, or U+XXXX.
std::optional<uint16_t> KeyArgument(const std::string& arg) {
    char32_t c = 0;
    if ((arg.rfind("U+", 0) == 0 || arg.rfind("u+", 0) == 0) && arg.size() > 2) {
        char* end = nullptr;
        c = static_cast<char32_t>(std::strtoul(arg.c_str() + 2, &end, 16));
        if (*end != '\0') return std::nullopt;
    } else {
        const auto* s = reinterpret_cast<const unsigned char*>(arg.data());
        const std::size_t n = arg.size();
        if (n == 2 && s[0] >= 0xC0 && s[0] < 0xE0)
            c = (s[0] & 0x1F) << 6 | (s[1] & 0x3F);
        else if (n == 3 && s[0] >= 0xE0 && s[0] < 0xF0)
            c = (s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
        else
            return std::nullopt;
    }
    const uint16_t code = InternalFromUnicode(c);
    if (code == 0) return std::nullopt;
    return code;
}

} // namespace

int Check(const QueryOptions& o) {
    if (o.args.empty()) {
        std::fprintf(stderr, "qltab: %s\n%s\n", Tr("check: no file given"),
                     Tr("Try 'qltab --help' for more information."));
        return EXIT_FAILED;
    }
    Outcome all;
    Progress progress(o.args.size());
    for (const std::string& path : o.args) {
        progress.Step(path);
        Outcome one;
        auto engine = std::make_unique<table::Engine>();
        bool is_table = false;
        LoadAny(path, o.encoding, *engine, one, &is_table);
        if (one.dropped && o.strict) one.failed = true;
        all.failed |= one.failed;
        all.dropped |= one.dropped;
        if (!one.failed) {
            std::size_t records = 0;
            engine->ForEachRecord([&records](const table::RecordView&) { ++records; });
            std::printf("%s: %s, %s, %s: %zu\n", Shown(path).c_str(), is_table ? Tr("a table") : Tr("a text"),
                        TypeName(engine->table_type), Tr("records"), records);
        }
    }
    progress.Done();
    return all.Status();
}

int Info(const QueryOptions& o) {
    if (o.args.empty()) {
        std::fprintf(stderr, "qltab: %s\n%s\n", Tr("info: no table given"),
                     Tr("Try 'qltab --help' for more information."));
        return EXIT_FAILED;
    }
    bool failed = false;
    std::string json;
    for (const std::string& path : o.args) {
        std::string bytes;
        auto engine = std::make_unique<table::Engine>();
        if (!ReadTable(path, bytes, *engine)) {
            failed = true;
            continue;
        }
        const std::string name = Shown(path);
        std::size_t records = 0;
        std::size_t entries = 0;
        uint16_t largest_key = 0;
        std::size_t largest_entries = 0;
        uint32_t largest_size = 0;
        engine->ForEachRecord([&](const table::RecordView& r) {
            ++records;
            const std::size_t n = EntriesOf(r, engine->table_type).size();
            entries += n;
            if (records == 1 || r.size() > largest_size) {
                largest_key = RecordKey(r);
                largest_entries = n;
                largest_size = r.size();
            }
        });
        std::array<uint32_t, table::MAX_STORE_BLOCKS> used{};
        for (int b = 0; b <= engine->store.last_block && b < table::MAX_STORE_BLOCKS; ++b) {
            used[static_cast<std::size_t>(b)] = engine->store.block_used[static_cast<std::size_t>(b)];
        }
        const int type = engine->table_type;
        const int code_set = static_cast<uint8_t>(bytes[5]);
        if (o.json) {
            std::string key;
            if (records > 0) AppendUtf8(key, InternalToUnicode(largest_key));
            json += json.empty() ? "[\n" : ",\n";
            json += "  {\"file\": " + Json(name) + ", \"type\": " + std::to_string(type) +
                    ", \"code_set\": " + std::to_string(code_set) + ", \"records\": " + std::to_string(records) +
                    ", \"entries\": " + std::to_string(entries) + ", \"bytes\": " + std::to_string(bytes.size()) +
                    ", \"block_size\": " + std::to_string(table::STORE_BLOCK_SIZE) + ", \"blocks\": [" +
                    std::to_string(used[0]) + ", " + std::to_string(used[1]) + ", " + std::to_string(used[2]) +
                    "], \"largest\": ";
            if (records == 0) {
                json += "null}";
            } else {
                json += "{\"key\": " + Json(key) + ", \"code\": " + Json(HexCode(largest_key)) +
                        ", \"entries\": " + std::to_string(largest_entries) +
                        ", \"bytes\": " + std::to_string(largest_size) + "}}";
            }
            continue;
        }
        std::printf("%s\n", name.c_str());
        std::printf("  %-16s %d (%s)\n", Tr("type"), type, TypeName(type));
        std::printf("  %-16s %d (%s)\n", Tr("code set"), code_set, CodeSetName(code_set).c_str());
        std::printf("  %-16s %zu\n", Tr("records"), records);
        std::printf("  %-16s %zu\n", Tr("entries"), entries);
        std::printf("  %-16s %zu\n", Tr("bytes"), bytes.size());
        for (std::size_t b = 0; b < used.size(); ++b) {
            std::printf("  %-16s %s %5u / %u (%u%%)\n",
                        (Tr("block") + std::string(" ") + std::to_string(b + 1)).c_str(),
                        Bar(used[b], table::STORE_BLOCK_SIZE).c_str(), used[b], table::STORE_BLOCK_SIZE,
                        static_cast<unsigned>(used[b] * 100ULL / table::STORE_BLOCK_SIZE));
        }
        if (records > 0) {
            std::printf("  %-16s %s, %zu %s, %u %s\n", Tr("largest record"), KeyText(largest_key).c_str(),
                        largest_entries, Tr("entries"), largest_size, Tr("bytes"));
        }
    }
    if (o.json) std::printf("%s\n", json.empty() ? "[]" : (json + "\n]").c_str());
    return failed ? EXIT_FAILED : EXIT_DONE;
}

int Diff(const QueryOptions& o) {
    constexpr int TROUBLE = 2;
    const std::size_t want = o.round_trip ? 1 : 2;
    if (o.args.size() != want) {
        std::fprintf(stderr, "qltab: %s\n%s\n",
                     o.round_trip ? Tr("diff --round-trip: one table is compared with its UTF-8 text")
                                  : Tr("diff: two files are compared"),
                     Tr("Try 'qltab --help' for more information."));
        return TROUBLE;
    }
    auto a = std::make_unique<table::Engine>();
    auto b = std::make_unique<table::Engine>();
    Outcome oa;
    Outcome ob;
    if (o.round_trip) {
        std::string bytes;
        if (!ReadTable(o.args[0], bytes, *a)) return TROUBLE;
        const std::string name = Shown(o.args[0]);
        if (a->table_type == table::TYPE_ARRAY) {
            Say(name, Tr("an array table has no text form"));
            return TROUBLE;
        }
        a->text_code_set = static_cast<uint8_t>(bytes[5]);
        std::array<uint8_t, table::TABLE_HEADER_SIZE> header{};
        std::memcpy(header.data(), bytes.data(), header.size());
        const ExportedText text = ExportTable(*a, header, ExportOptions{});
        const ParsedText parsed = ReadText(text.text, Encoding::Utf8);
        BuildText(name, parsed, *b, ob);
    } else {
        bool table_a = false;
        LoadAny(o.args[0], o.encoding, *a, oa, &table_a);
        if (table_a) a->text_code_set = a->table_code_set;
        bool table_b = false;
        LoadAny(o.args[1], o.encoding, *b, ob, &table_b);
        if (table_b) b->text_code_set = b->table_code_set;
    }
    if (oa.failed || ob.failed) return TROUBLE;
    const bool differ = ShowDiff(KeyedOf(*a), KeyedOf(*b));
    std::fflush(stdout);
    return differ ? 1 : 0;
}

int Lookup(const QueryOptions& o) {
    if (o.args.size() != 2) {
        std::fprintf(stderr, "qltab: %s\n%s\n", Tr("lookup: a table and a character are needed"),
                     Tr("Try 'qltab --help' for more information."));
        return EXIT_FAILED;
    }
    const auto key = KeyArgument(o.args[1]);
    if (!key) {
        Say(o.args[1], Tr("not one character of the table's character set"));
        return EXIT_FAILED;
    }
    std::string bytes;
    auto engine = std::make_unique<table::Engine>();
    if (!ReadTable(o.args[0], bytes, *engine)) return EXIT_FAILED;
    const std::string name = Shown(o.args[0]);
    int16_t block = 0;
    uint32_t offset = 0;
    if (!engine->store.records.Find(static_cast<uint16_t>(*key & 0x7FFF), block, offset)) {
        Say(name, Tr("no record for the key") + std::string(", ") + KeyText(*key));
        return EXIT_FAILED;
    }
    const table::RecordView record{engine->store.blocks[static_cast<std::size_t>(block)].get() + offset};
    for (const Entry& e : EntriesOf(record, engine->table_type)) std::printf("%s\n", ShowEntry(e).c_str());
    return EXIT_DONE;
}

} // namespace qltab
