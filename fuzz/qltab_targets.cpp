// SPDX-License-Identifier: Apache-2.0
// qltab's readers of untrusted input, run in process on temporary files:
//
//   qltab_text    a text (UTF-8 or legacy, any header): read in process by
//                 the one-pass and the full reader in every encoding (the
//                 same lines, entries and problems); check, then build,
//                 with --encoding chosen by the input's size (none, utf-8,
//                 big5, gb2312, euc-kr); a built table exports and builds
//                 back to the same records.
//   qltab_export  a table: export to UTF-8 and --legacy, info, check; a
//                 UTF-8 text written without a note builds back to the same
//                 records (diff says so), an array table's to its bytes.
//   qltab_diff    two inputs (a first byte n, then n * 64 bytes of A, then
//                 B, each a table or a text): diff A B and B A, diff
//                 --round-trip of a table; a file diffed with itself is the
//                 same.
//
// After every run: the status is one qltab gives (0, 1, 2), nothing is left
// in the scratch directory but the files named, no descriptor or cleanup
// action is kept, a failure wrote nothing, a table written is well formed.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "qltab/text_io.h"

namespace qlfuzz {

namespace {

// An array table's records: keys with bit 7 of the first byte clear, data
// of any bytes inside the file, the terminator last; "" when so.
std::string ArrayFault(const std::string& t) {
    for (std::size_t i = 6; i < 16 && i < t.size(); ++i) {
        if (t[i] != 0) return "reserved header byte not zero";
    }
    for (std::size_t at = 16;;) {
        if (at + 2 > t.size()) return "no terminator";
        if (t[at] == 0 && t[at + 1] == 0) return at + 2 == t.size() ? "" : "bytes after the terminator";
        if ((static_cast<uint8_t>(t[at]) & 0x80) != 0) return "key byte with bit 7 set at " + std::to_string(at);
        if (at + 4 > t.size()) return "record head cut at " + std::to_string(at);
        const std::size_t n =
            static_cast<uint8_t>(t[at + 2]) | static_cast<std::size_t>(static_cast<uint8_t>(t[at + 3])) << 8;
        if (at + 4 + n > t.size()) return "record data cut at " + std::to_string(at);
        at += 4 + n;
    }
}

// A table qltab wrote: a whole header, whole records, the terminator.
void CheckQltabTable(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    Check(bytes.size() > 4, "a table written without its header");
    const int type = static_cast<uint8_t>(bytes[4]);
    Check(type == 0 || type == 1 || type == 2, "a table written of type " + std::to_string(type));
    if (type == 2) {
        const std::string fault = ArrayFault(bytes);
        Check(fault.empty(), "the array table written is not well formed: " + fault);
        return;
    }
    // Any code set: a table's text carries it through, whatever it is.
    std::string whole = bytes;
    if (whole.size() > 5) whole[5] = 0;
    const std::string fault = TableFault(whole, type);
    Check(fault.empty(), "the table written is not well formed: " + fault);
}

const char* const ENCODINGS[] = {nullptr, "utf-8", "big5", "gb2312", "euc-kr"};

// The first way in which two readings of a text differ; "" when they agree.
std::string ReadingsDiffer(const qltab::ParsedText& fast, const qltab::ParsedText& full) {
    if (fast.encoding != full.encoding || fast.table_type != full.table_type || fast.code_set != full.code_set) {
        return "the header or encoding";
    }
    if (fast.lines.size() != full.lines.size()) return "the number of lines kept";
    for (std::size_t i = 0; i < full.lines.size(); ++i) {
        const qltab::TextLine& a = fast.lines[i];
        const qltab::TextLine& b = full.lines[i];
        const auto ea = fast.EntriesOf(a), eb = full.EntriesOf(b);
        if (a.number != b.number || a.key != b.key || !std::equal(ea.begin(), ea.end(), eb.begin(), eb.end())) {
            return "line " + std::to_string(b.number);
        }
    }
    if (fast.problems.size() != full.problems.size()) return "the number of problems";
    for (std::size_t i = 0; i < full.problems.size(); ++i) {
        const qltab::Problem& a = fast.problems[i];
        const qltab::Problem& b = full.problems[i];
        if (a.line != b.line || a.column != b.column || a.what != b.what || a.failure != b.failure ||
            a.note != b.note || a.kept != b.kept) {
            return "the problem \"" + b.what + "\"";
        }
    }
    return "";
}

} // namespace

int FuzzQltabText(const uint8_t* data, std::size_t size) {
    if (IsTable(data, size)) return 0; // check reads tables too, build refuses them: qltab_export's input
    // The one-pass reading of plain lines gives what the full reader gives, in every encoding.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const char* e : ENCODINGS) {
        const std::optional<qltab::Encoding> forced = e ? qltab::EncodingByName(e) : std::nullopt;
        const std::string differ = ReadingsDiffer(qltab::ReadText(bytes, forced), qltab::ReadTextFully(bytes, forced));
        Check(differ.empty(),
              std::string("ReadText and ReadTextFully differ (") + (e ? e : "detected") + "): " + differ);
    }
    const std::string text = ScratchFile("in.txt");
    const std::string table = ScratchFile("out.tab");
    const std::string back = ScratchFile("back.txt");
    const std::string again = ScratchFile("again.tab");
    WriteBytes(text, std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& f : {table, back, again}) Remove(f);
    std::vector<std::string> options;
    if (const char* e = ENCODINGS[size % 5]) options.push_back(std::string("--encoding=") + e);

    std::vector<std::string> check{"check"};
    check.insert(check.end(), options.begin(), options.end());
    check.push_back(text);
    const QltabRun checked = RunQltab(check);
    CheckOnlyEntries({"in.txt"});

    std::vector<std::string> build{"build"};
    build.insert(build.end(), options.begin(), options.end());
    build.insert(build.end(), {text, "-o", table});
    const QltabRun built = RunQltab(build);
    CheckOnlyEntries({"in.txt", "out.tab"});
    Check(built.status == checked.status,
          "check says " + std::to_string(checked.status) + ", build ends with " + std::to_string(built.status));
    Check(Exists(table) == (built.status != 1),
          "build status " + std::to_string(built.status) + (Exists(table) ? " with" : " without") + " a table");
    if (built.status == 1) return 0;
    CheckQltabTable(table);

    // The table's own text builds it back, record for record.
    const QltabRun exported = RunQltab({"export", table, "-o", back});
    CheckOnlyEntries({"in.txt", "out.tab", "back.txt"});
    if (exported.status == 1) {
        Check(!Exists(back), "a failed export wrote a text");
        // A table qltab built has a code set that its text can name.
        Fail("the export of a built table fails: " + exported.err);
    }
    if (exported.status != 0 || !exported.err.empty()) return 0;
    const QltabRun rebuilt = RunQltab({"build", back, "-o", again});
    CheckOnlyEntries({"in.txt", "out.tab", "back.txt", "again.tab"});
    // Status 2 where a character is not in the table's own code set: named again, stored all the same.
    Check(rebuilt.status != 1, "the text of a built table does not build again: " + rebuilt.err);
    const QltabRun same = RunQltab({"diff", table, again});
    Check(same.status == 0, "a built table and the table of its text differ: " + same.err);
    for (const std::string& f : {table, back, again}) Remove(f);
    return 0;
}

int FuzzQltabExport(const uint8_t* data, std::size_t size) {
    const std::string table = ScratchFile("in.tab");
    const std::string text = ScratchFile("out.txt");
    const std::string legacy = ScratchFile("out.legacy.txt");
    const std::string again = ScratchFile("again.tab");
    WriteBytes(table, std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& f : {text, legacy, again}) Remove(f);
    const std::vector<std::string> files{"in.tab", "out.txt", "out.legacy.txt", "again.tab"};

    const QltabRun exported = RunQltab({"export", table, "-o", text});
    CheckOnlyEntries(files);
    Check(Exists(text) == (exported.status != 1),
          "export status " + std::to_string(exported.status) + (Exists(text) ? " with" : " without") + " a text");
    if (exported.status != 1) {
        Check(ReadBytes(text).rfind("/UTF8 /CS", 0) == 0, "the UTF-8 text does not begin with its header");
    }
    const QltabRun legacy_run = RunQltab({"export", "--legacy", table, "-o", legacy});
    CheckOnlyEntries(files);
    Check(Exists(legacy) == (legacy_run.status != 1), "export --legacy status " + std::to_string(legacy_run.status) +
                                                          (Exists(legacy) ? " with" : " without") + " a text");
    if (legacy_run.status != 1) {
        const std::string t = ReadBytes(legacy);
        const bool array = size > 4 && data[4] == 2;
        Check((array && t.empty()) || t.rfind("/IC", 0) == 0, "the legacy text does not begin with its header");
        Check((array && t.empty()) || (t.size() >= 3 && t.compare(t.size() - 3, 3, "\r\n\x1a") == 0),
              "the legacy text does not end with CR LF 1Ah");
    }
    RunQltab({"info", table});
    RunQltab({"info", "--json", table});
    RunQltab({"check", table});
    CheckOnlyEntries(files);

    // A UTF-8 text written without a note or a drop builds back to the same
    // records (the legacy text is lexvan's, which names nothing).
    if (exported.status == 0 && exported.err.empty()) {
        const QltabRun rebuilt = RunQltab({"build", text, "-o", again});
        CheckOnlyEntries(files);
        Check(rebuilt.status != 1, "a text written without a note does not build again: " + rebuilt.err);
        CheckQltabTable(again);
        const QltabRun same = RunQltab({"diff", table, again});
        Check(same.status == 0, "a table and the table of its text differ: " + same.err);
        // An array table's text is lossless: the same bytes.
        if (size > 4 && data[4] == 2) {
            Check(ReadBytes(again) == std::string(reinterpret_cast<const char*>(data), size),
                  "an array table's text does not build back to its bytes");
        }
    }
    for (const std::string& f : {text, legacy, again}) Remove(f);
    return 0;
}

int FuzzQltabDiff(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t split = std::min<std::size_t>(size - 1, static_cast<std::size_t>(data[0]) * 64);
    const std::string_view a(reinterpret_cast<const char*>(data) + 1, split);
    const std::string_view b(reinterpret_cast<const char*>(data) + 1 + split, size - 1 - split);
    auto is_table = [](std::string_view s) { return IsTable(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
    const std::string pa = ScratchFile(is_table(a) ? "a.tab" : "a.txt");
    const std::string pb = ScratchFile(is_table(b) ? "b.tab" : "b.txt");
    WriteBytes(pa, a);
    WriteBytes(pb, b);
    const std::vector<std::string> files{pa.substr(pa.rfind('/') + 1), pb.substr(pb.rfind('/') + 1)};

    RunQltab({"diff", pa, pb});
    RunQltab({"diff", pb, pa});
    CheckOnlyEntries(files);
    for (const std::string& p : {pa, pb}) {
        const QltabRun self = RunQltab({"diff", p, p});
        Check(self.status == 0 || self.status == 2, "a file diffed with itself differs");
        if (p.size() > 4 && p.compare(p.size() - 4, 4, ".tab") == 0) RunQltab({"diff", "--round-trip", p});
    }
    CheckOnlyEntries(files);
    Remove(pa);
    Remove(pb);
    return 0;
}

} // namespace qlfuzz
