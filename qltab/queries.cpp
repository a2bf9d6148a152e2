// SPDX-License-Identifier: Apache-2.0
// check and lookup, and what the queries share: tables and texts read and
// shown, nothing written. info is in info.cpp, diff in diff.cpp.

#include "qltab/queries.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qltab/array_text.h"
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

std::vector<Entry> EntriesOf(const table::Record& r, table::TableType type) {
    std::vector<Entry> entries;
    const std::span<const uint8_t> d = r.data();
    if (type == table::TableType::Array) {
        if (!d.empty()) {
            entries.emplace_back(1, ARRAY_ENTRY);
            entries.back().insert(entries.back().end(), d.begin(), d.end());
        }
        return entries;
    }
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

namespace {

// A character that the locale's code set holds (lookup and diff write an
// array table's other characters escaped, not as a bare '?').
bool InLocaleCharacter(char32_t u) {
    std::string one;
    AppendUtf8(one, u);
    return u == '?' || i18n::ToLocale(one) != "?";
}

} // namespace

std::string ShowEntry(const Entry& e) {
    std::string s;
    if (!e.empty() && e[0] == ARRAY_ENTRY) {
        const std::vector<uint8_t> data(e.begin() + 1, e.end());
        AppendArrayData(data, table::CODE_SET_NATIVE, s, InLocaleCharacter);
        return s;
    }
    for (uint16_t c : e) {
        const char32_t u = InternalToUnicode(c);
        if (u == 0)
            s += HexCode(c);
        else
            AppendUtf8(s, u);
    }
    return s;
}

std::optional<table::Table> ReadTable(const std::string& path, std::string& bytes, Report& report) {
    if (!ReadInput(path, bytes, report)) return std::nullopt;
    return LoadTable(Shown(path), bytes, report);
}

std::optional<table::Table> LoadAny(const std::string& path, const std::optional<Encoding>& encoding, Report& report,
                                    bool* is_table) {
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

namespace {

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

int Lookup(const Options& o) {
    constexpr int NOT_FOUND = 1;
    constexpr int TROUBLE = 2;
    Report report;
    if (o.args.size() != 2) {
        report.Usage(Tr("lookup: a table and a character are needed"));
        return TROUBLE;
    }
    const auto scalar = KeyArgument(o.args[1]);
    uint16_t code = scalar ? InternalFromUnicode(*scalar) : 0;
    // An array table's key may also be given as its text writes it (four hexadecimal digits).
    const std::optional<uint16_t> array_key = ParseArrayKey(o.args[1]);
    if (code == 0 && !array_key) {
        report.Fail(o.args[1], Tr("not one character of the table's character set"));
        return TROUBLE;
    }
    std::string bytes;
    const std::optional<table::Table> t = ReadTable(o.args[0], bytes, report);
    if (!t) return TROUBLE;
    const std::string name = Shown(o.args[0]);
    const bool array = t->type() == table::TableType::Array;
    if (code == 0 && !array) {
        report.Fail(o.args[1], Tr("not one character of the table's character set"));
        return TROUBLE;
    }
    if (array && array_key) code = static_cast<uint16_t>(*array_key | 0x8000);
    auto key_text = [array](uint16_t key) { return array ? ArrayKeyText(key) : KeyText(key); };
    // Every record of the key in store order, as export writes them and a
    // text built from it holds them: the first record's entries first. A key
    // at another code of the same character (十 at A2CC and A451) is the key.
    std::size_t records = 0;
    std::vector<uint16_t> codes;
    for (const table::Record r : t->records()) {
        const uint16_t k = r.key();
        if (k != code && !(scalar && InternalToUnicode(k) == *scalar)) continue;
        if (std::find(codes.begin(), codes.end(), k) == codes.end()) codes.push_back(k);
        ++records;
        if (array) {
            // One line a record: its data as its text line writes it (an empty record, an empty line).
            std::string data;
            AppendArrayData(r.data(), t->code_set(), data, InLocaleCharacter);
            Print(stdout, "%s\n", data.c_str());
            continue;
        }
        for (const Entry& e : EntriesOf(r, t->type())) Print(stdout, "%s\n", InLocale(e).c_str());
    }
    if (records == 0) {
        report.Say(name, Tr("no record for the key") + std::string(", ") + key_text(code));
        return NOT_FOUND;
    }
    if (records > 1) {
        report.Note(name, Fill(Tr("{1} is held by {2} records; the entries of each follow in store order"),
                               {key_text(code), std::to_string(records)}));
    }
    return EXIT_DONE;
}

} // namespace qltab
