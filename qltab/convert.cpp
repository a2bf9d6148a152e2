// SPDX-License-Identifier: Apache-2.0
// export, build and merge: tables and texts converted and written.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/safe_file.h"
#include "qltab/commands.h"
#include "qltab/input.h"
#include "qltab/progress.h"
#include "qltab/report.h"
#include "qltab/tables.h"
#include "qltab/targets.h"
#include "qltab/text_io.h"
#include "qltab/tr.h"

namespace qltab {

namespace {

// One text stored into the table bytes (none: a new table) as one run of
// lexvan would: the table loaded, the text's lines merged, the table written
// with the text's code set; false after a failure.
bool StoreText(std::string& table_bytes, const ParsedText& text, const std::string& name, const std::string& target,
               Report& report) {
    std::optional<table::Table> t;
    if (table_bytes.empty()) {
        // A new table: lexvan's placement, or where that overflows, the merge's.
        t = BuildTable(name, text, true, report);
        if (!t) return false;
    } else {
        table::Result<table::Table> loaded = table::Table::Load(Bytes(table_bytes));
        if (!loaded.ok()) {
            report.Fail(name, loaded.error().code == table::Error::OutOfMemory
                                  ? Tr("out of memory")
                                  : Tr("the table so far cannot be read back; nothing written"));
            return false;
        }
        t = std::move(loaded).value();
        // The table takes the text's code set (lexvan's rule): said, with what it cannot show.
        const int before = t->code_set();
        if (before != text.code_set) {
            report.Note(target, Fill(Tr("the table's code set changes with {1}: {2} -> {3}"),
                                     {name, CodeSetLabel(before), CodeSetLabel(text.code_set)}));
            const Unshowable u = FindUnshowable(t->records(), t->type(), text.code_set);
            if (u.records + u.phrases > 0) report.Drop(target, UnshowableText(u, t->type(), text.code_set));
        }
        if (!MergeText(*t, name, text, report)) return false;
    }
    table::Result<std::vector<uint8_t>> bytes = t->Serialize();
    if (!bytes.ok()) throw std::bad_alloc(); // said as any other lack of memory
    table_bytes.assign(bytes.value().begin(), bytes.value().end());
    return true;
}

// A failure (its place and text) that the first text makes before anything
// is stored, or nothing.
using Refusal = std::function<std::optional<std::pair<std::string, std::string>>(const ParsedText& first)>;

// The texts read, checked and stored one after the other into the table
// bytes (StoreText), each freed before the next is read. What is said is
// what reading them all first, then storing them, says: the reading's
// problems at once, the storing's held back until every text is read and
// has passed the checks (the same table type throughout, the refusal,
// --strict), and dropped when one has not. False after a failure.
bool StoreTexts(const Options& o, const std::vector<std::string>& paths, const std::string& target,
                const Refusal& refusal, std::string& table_bytes, Report& report) {
    bool read = true;
    std::optional<table::TableType> first_type;
    std::optional<std::pair<std::string, std::string>> refused;
    std::optional<std::size_t> other_type; // the first text of another type than the first's
    Report storing;
    storing.Hold();
    bool store = true;
    bool stored = true;
    std::exception_ptr thrown;
    int stdin_uses = 0;
    Progress progress(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        progress.Step(path);
        if (path == "-" && ++stdin_uses > 1) {
            report.Usage(Tr("standard input can be read only once"));
            return false;
        }
        std::string bytes;
        if (!ReadInput(path, bytes, report)) {
            read = false;
            continue;
        }
        if (IsTableBytes(bytes)) {
            report.Fail(Shown(path), Tr("a table, not a text (export makes its text)"));
            read = false;
            continue;
        }
        const ParsedText text = ReadText(bytes, o.encoding);
        std::string().swap(bytes);
        for (const Problem& p : text.problems) report.At(Shown(path), p);
        if (text.failed()) read = false;
        if (!first_type) {
            first_type = text.table_type;
            refused = refusal(text);
        } else if (text.table_type != *first_type && !other_type) {
            other_type = i;
        }
        store = store && read && !other_type && !refused && !(o.strict && report.Status() == EXIT_PARTIAL);
        if (!store) continue;
        try {
            stored = StoreText(table_bytes, text, Shown(path), target, storing);
        } catch (...) {
            thrown = std::current_exception();
        }
        store = stored && !thrown;
    }
    if (!read) return false;
    if (other_type) {
        report.Fail(Shown(paths[*other_type]), Tr("a text of another table type than the first text's"));
        return false;
    }
    if (refused) {
        report.Fail(refused->first, refused->second);
        return false;
    }
    if (o.strict && report.Status() == EXIT_PARTIAL) {
        report.Fail(target, report.StrictText());
        return false;
    }
    storing.Release(report);
    if (thrown) std::rethrow_exception(thrown);
    return stored;
}

// Distinct texts in the order of their first appearance, with their counts.
std::vector<std::pair<std::string, std::size_t>> Tally(const std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::size_t>> out;
    std::unordered_map<std::string, std::size_t> at;
    for (const std::string& t : texts) {
        auto [it, fresh] = at.try_emplace(t, out.size());
        if (fresh)
            out.emplace_back(t, 1);
        else
            ++out[it->second].second;
    }
    return out;
}

std::string Counted(const std::string& text, std::size_t count) {
    return count == 1 ? text : Fill(Tr("{1} records, {2}"), {std::to_string(count), text});
}

// A writer whose directory sync is left to a batch (nullptr: the default writer).
std::unique_ptr<host::SafeFile> BatchWriter(host::DirectorySyncs* syncs) {
    if (syncs == nullptr) return nullptr;
    auto writer = std::make_unique<host::SafeFile>();
    writer->SyncDirectoryLater(syncs);
    return writer;
}

} // namespace

int Export(const Options& o) {
    Report report;
    if (o.args.empty()) {
        report.Usage(Tr("export: no table given"));
        return report.Status();
    }
    if (o.legacy && o.encoding == Encoding::Utf8) {
        report.Usage(Tr("--legacy writes a legacy code set, not UTF-8"));
        return report.Status();
    }
    if (o.phrases && (o.legacy || (o.encoding && *o.encoding != Encoding::Utf8))) {
        report.Usage(Tr("--format=phrases writes UTF-8: neither --legacy nor another --encoding"));
        return report.Status();
    }
    std::vector<std::string> targets;
    std::unordered_set<std::string> named; // the targets so far
    const bool to_directory = o.output && *o.output != "-" && IsDirectory(*o.output);
    if (o.args.size() > 1 && !to_directory) {
        report.Usage(Tr("several tables need a directory as -o"));
        return report.Status();
    }
    for (const std::string& input : o.args) {
        if (!to_directory) {
            targets.push_back(o.output.value_or("-"));
        } else if (input == "-") {
            report.Usage(Tr("a table read from standard input needs -o FILE or -o -"));
            return report.Status();
        } else {
            targets.push_back(InDirectory(*o.output, Renamed(input, ".tab", o.phrases ? ".phrases.txt" : ".txt")));
            if (!named.insert(targets.back()).second) {
                report.Usage(Tr("two tables would give one text: ") + targets.back());
                return report.Status();
            }
        }
    }
    // No target is one of the tables (by any name), or nothing is written.
    if (const auto clash = InputThatIsATarget(o.args, targets)) {
        const auto [i, t] = *clash;
        report.Fail(targets[t], targets[t] == targets[i] ? Tr("the target is the table itself")
                                                         : Tr("the target is one of the tables to export"));
        return report.Status();
    }
    int stdin_uses = 0;
    // A batch's targets: each synced before its rename, their directory once at the end.
    host::DirectorySyncs syncs;
    Progress progress(o.args.size());
    for (std::size_t i = 0; i < o.args.size(); ++i) {
        const std::string& input = o.args[i];
        progress.Step(input);
        const std::string& target = targets[i];
        const std::string name = Shown(input);
        if (input == "-" && ++stdin_uses > 1) {
            report.Usage(Tr("standard input can be read only once"));
            continue;
        }
        if (target != "-" && !o.force && IsTableFile(target)) {
            report.Fail(target, Tr("the target is a table; --force writes the text over it"));
            continue;
        }
        // Read whole into memory: a table cut short meanwhile is a table cut
        // short, never a fault on a mapping.
        std::string bytes;
        if (!ReadInput(input, bytes, report)) continue;
        const std::optional<table::TableView> view = OpenTable(name, bytes, report);
        if (!view) continue;
        const table::Header& header = view->header();
        if (!IsKnownCodeSet(header.code_set)) {
            // Its text would name a code set that no build takes, and lexvan refuses the table.
            report.Fail(name, UnknownCodeSetText(header.code_set));
            continue;
        }
        if (o.phrases) {
            std::string phrases;
            if (PhrasesOfTable(name, bytes, o.strict, phrases, report)) {
                WriteTarget(target, phrases, report, BatchWriter(o.args.size() > 1 ? &syncs : nullptr), !o.force);
            }
            if (report.Damaged()) break;
            continue;
        }
        // What follows the records: their end mark (00 00) and nothing else, or a difference that a
        // table built from the text does not keep.
        std::size_t end = table::TABLE_HEADER_SIZE;
        for (const table::Record r : view->records()) {
            end = static_cast<std::size_t>(r.bytes().data() - Bytes(bytes).data()) + r.size();
        }
        const std::size_t rest = bytes.size() - std::min(bytes.size(), end);
        if (rest == 0) {
            report.Note(name, Tr("the records have no end mark (00 00); a table built from the text has one"));
        } else if (rest > 2) {
            report.Note(name, Fill(Tr("{1} bytes after the records' end mark (00 00), not in the text; a table built "
                                      "from the text ends at the mark"),
                                   {std::to_string(rest - 2)}));
        }

        ExportOptions eo;
        eo.legacy = o.legacy;
        if (o.encoding) {
            eo.encoding = *o.encoding;
        } else if (o.legacy) {
            // lexvan's choice without a question: the table's code set, Big5 where none is recorded.
            const int cs = header.code_set == table::CODE_SET_NATIVE ? 0 : header.code_set;
            auto e = EncodingOfCodeSet(cs);
            if (!e) {
                report.Fail(name, Tr("the table's code set has no tables; choose one with --encoding") +
                                      std::string(", ") + Tr("code set") + " " + std::to_string(cs));
                continue;
            }
            eo.encoding = *e;
        }
        std::string text;
        if (header.type == table::TableType::Array && (o.legacy || eo.encoding != Encoding::Utf8)) {
            if (!o.legacy) {
                report.Fail(name, Tr("an array table's text is UTF-8; --legacy writes lexvan's, which is empty"));
                continue;
            }
            // lexvan writes an empty text.
        } else {
            // The text goes as it is made: to standard output unless --strict
            // may yet keep it back, and into the temporary file of a file
            // replaced (--strict then drops that file).
            bool written = true;
            const bool stream = target == "-" && !o.strict;
            std::optional<TargetStream> file;
            if (stream) {
                eo.sink = [&written](std::string_view chunk) {
                    Progress::ClearLine();
                    if (written && std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) written = false;
                };
            } else if (TargetStream::Streams(target)) {
                file.emplace(target, !o.force, o.args.size() > 1 ? &syncs : nullptr);
                eo.sink = [&file](std::string_view chunk) { file->Write(chunk); };
            }
            ExportedText out = ExportRecords(view->records(), header, eo);
            // Each distinct note once, with how many records gave it.
            for (const auto& [note, count] : Tally(out.notes)) report.Note(name, Counted(note, count));
            for (const auto& [d, count] : Tally(out.dropped)) report.Drop(name, Counted(d, count));
            if (!out.dropped.empty() && o.strict) {
                if (file) file->Abandon();
                report.Fail(name, Tr("entries left out under --strict; nothing written"));
                continue;
            }
            if (stream) {
                if (!written || std::fflush(stdout) != 0) {
                    report.Fail(Tr("standard output"), std::string(Tr("cannot write")) + ": " + ErrorText(errno));
                }
                continue;
            }
            if (file) {
                file->Finish(report);
                if (report.Damaged()) break;
                continue;
            }
            text = std::move(out.text);
        }
        // A text already there that differs from this one may hold edits: kept, named, unless --force.
        WriteTarget(target, text, report, BatchWriter(o.args.size() > 1 ? &syncs : nullptr), !o.force);
        if (report.Damaged()) break;
    }
    // The targets' directory synced once, after the last rename into it.
    syncs.Sync();
    return report.Status();
}

// A table from the texts into target; its status. syncs: the batch that
// syncs the target's directory, nullptr for at once.
int BuildOne(const Options& o, const std::vector<std::string>& inputs, const std::string& target,
             host::DirectorySyncs* syncs) {
    Report report;
    if (target != "-") {
        if (IsDirectory(target)) {
            report.Fail(target, Tr("is a directory"));
            return report.Status();
        }
        for (const std::string& input : inputs) {
            if (SameFile(input, target)) {
                report.Fail(target, Tr("the target is one of the texts"));
                return report.Status();
            }
        }
        if (!o.force && Exists(target)) {
            report.Fail(target, Tr("the target exists; --force replaces it (merge adds to a table)"));
            return report.Status();
        }
    }
    const Refusal refusal = [&](const ParsedText& first) -> std::optional<std::pair<std::string, std::string>> {
        if (inputs.size() > 1 && first.table_type == table::TableType::Array) {
            return std::pair(target,
                             std::string(Tr("an array table is built from one text (array tables are not merged)")));
        }
        return std::nullopt;
    };
    std::string table_bytes;
    if (!StoreTexts(o, inputs, target, refusal, table_bytes, report)) return EXIT_FAILED;
    if (o.strict && report.Status() == EXIT_PARTIAL) {
        report.Fail(target, Tr("records left out under --strict; nothing written"));
        return report.Status();
    }
    WriteTarget(target, table_bytes, report, BatchWriter(syncs));
    return report.Status();
}

int Build(const Options& o) {
    Report report;
    if (o.args.empty()) {
        report.Usage(Tr("build: no text given"));
        return report.Status();
    }
    if (!o.output) {
        report.Usage(Tr("build: the table to write is given with -o"));
        return report.Status();
    }
    if (*o.output == "-" || !IsDirectory(*o.output)) return BuildOne(o, o.args, *o.output, nullptr);
    // A directory: one table a text, DIR/NAME.tab, the run going on past a failure.
    std::vector<std::string> targets;
    std::unordered_set<std::string> named; // the targets so far
    for (const std::string& input : o.args) {
        if (input == "-") {
            report.Usage(Tr("a text read from standard input needs -o FILE or -o -"));
            return report.Status();
        }
        targets.push_back(InDirectory(*o.output, Renamed(input, ".txt", ".tab")));
        if (!named.insert(targets.back()).second) {
            report.Usage(Fill(Tr("two texts would give one table: {1}"), {targets.back()}));
            return report.Status();
        }
    }
    // No target is one of the texts (by any name), or nothing is written.
    if (const auto clash = InputThatIsATarget(o.args, targets)) {
        report.Fail(targets[clash->second], Tr("the target is one of the texts"));
        return report.Status();
    }
    // Each table synced before its rename, the directory once after the last.
    host::DirectorySyncs syncs;
    int status = EXIT_DONE;
    for (std::size_t i = 0; i < o.args.size(); ++i) {
        const int one = BuildOne(o, {o.args[i]}, targets[i], o.args.size() > 1 ? &syncs : nullptr);
        if (one == EXIT_FAILED || status == EXIT_DONE) status = status == EXIT_FAILED ? status : one;
    }
    syncs.Sync();
    return status;
}

int Merge(const Options& o) {
    Report report;
    if (o.args.size() < 2) {
        report.Usage(Tr("merge: a text and a table are needed"));
        return report.Status();
    }

    const std::string target = o.args.back();
    const std::vector<std::string> paths(o.args.begin(), o.args.end() - 1);
    if (target == "-") {
        report.Usage(Tr("merge: the table cannot be standard input"));
        return report.Status();
    }
    for (const std::string& input : paths) {
        if (SameFile(input, target)) {
            report.Fail(target, Tr("the table is one of the texts"));
            return report.Status();
        }
    }
    // A table is a regular file: a FIFO, a socket or a device is refused at
    // once (opened to be read, a FIFO would wait for a writer).
    if (struct stat st{}; stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        report.Fail(target, std::string(Tr("cannot open the table to merge into")) + ": " + Tr("not a regular file"));
        return report.Status();
    }
    // The table stays locked from its reading to its replacement.
    auto writer = std::make_unique<host::SafeFile>();
    const int fd = writer->LockExisting(target);
    if (fd < 0 && errno == EAGAIN) {
        return EXIT_FAILED; // the wait for another process's lock ran out, said by the writer
    }
    if (fd < 0) {
        const std::string why = writer->problem() != host::FileProblem::None ? WriteProblem(*writer) : ErrorText(errno);
        report.Fail(target, std::string(Tr("cannot open the table to merge into")) + ": " + why);
        return report.Status();
    }
    std::string bytes;
    const bool read_ok = ReadDescriptor(fd, target, bytes, report);
    close(fd);
    if (!read_ok) return report.Status();
    const std::optional<table::Table> loaded = LoadTable(target, bytes, report);
    if (!loaded) return report.Status();
    if (!IsKnownCodeSet(loaded->code_set())) {
        report.Fail(target, UnknownCodeSetText(loaded->code_set()));
        return report.Status();
    }
    if (loaded->type() == table::TableType::Array) {
        // lexvan's merge leaves an array table as it is: its text is edited and built instead.
        report.Fail(target,
                    Tr("an array table is not merged (lexvan leaves it as it is); build it from its edited text"));
        return report.Status();
    }
    const Refusal refusal = [&](const ParsedText& first) -> std::optional<std::pair<std::string, std::string>> {
        if (first.table_type != loaded->type()) {
            return std::pair(Shown(paths[0]), std::string(Tr("the text's table type differs from the table's")));
        }
        return std::nullopt;
    };
    if (!StoreTexts(o, paths, target, refusal, bytes, report)) return EXIT_FAILED;
    if (o.strict && report.Status() == EXIT_PARTIAL) {
        report.Fail(target, Tr("records left out under --strict; nothing written"));
        return report.Status();
    }
    WriteTarget(target, bytes, report, std::move(writer));
    return report.Status();
}

} // namespace qltab
