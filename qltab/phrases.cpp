// SPDX-License-Identifier: Apache-2.0
// import, and export's phrases form: phrase lists into a new table, and a
// table's entries out as PHRASE<TAB>WEIGHT lines (qltab/import.h).
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/safe_file.h"
#include "qltab/commands.h"
#include "qltab/import.h"
#include "qltab/input.h"
#include "qltab/phrase_list.h"
#include "qltab/report.h"
#include "qltab/tables.h"
#include "qltab/targets.h"
#include "qltab/tr.h"

namespace qltab {

bool PhrasesOfTable(const std::string& name, std::string_view bytes, bool strict, std::string& text, Report& report) {
    const std::optional<table::Table> t = LoadTable(name, bytes, report);
    if (!t) return false;
    if (t->type() == table::TableType::Array) {
        report.Fail(name, Tr("an array table holds no phrases"));
        return false;
    }
    PhrasesText out = ExportPhrases(*t);
    for (const std::string& d : out.dropped) report.Drop(name, d);
    if (!out.ok() && strict) {
        report.Fail(name, Tr("entries left out under --strict; nothing written"));
        return false;
    }
    text = std::move(out.text);
    return true;
}

namespace {

// Whether two targets name one file: by its inode where both exist, else by
// the path either would be written at.
bool OnePath(const std::string& a, const std::string& b) {
    if (SameFile(a, b)) return true;
    namespace fs = std::filesystem;
    std::error_code ea, eb;
    const fs::path pa = fs::weakly_canonical(fs::absolute(a, ea), ea);
    const fs::path pb = fs::weakly_canonical(fs::absolute(b, eb), eb);
    return !ea && !eb && pa == pb;
}

// A target written to its temporary file and checked, not yet committed;
// standard output is written only at the commit.
struct Staged {
    std::string path;
    std::string bytes;
    std::unique_ptr<host::SafeFile> file;
};

// syncs: the batch that syncs the target's directory, nullptr for at once.
bool Stage(Staged& s, host::DirectorySyncs* syncs, Report& report) {
    if (s.path == "-") return true;
    s.file = std::make_unique<host::SafeFile>();
    s.file->SyncDirectoryLater(syncs);
    if (s.file->Open(s.path) && s.file->Write(s.bytes.data(), s.bytes.size()) && s.file->Flush()) return true;
    report.Fail(s.path, std::string(Tr("cannot write")) + ": " + WriteProblem(*s.file));
    s.file->Abandon();
    s.file.reset();
    return false;
}

void Abandon(Staged& s) {
    if (s.file) s.file->Abandon();
    s.file.reset();
}

bool CommitStaged(Staged& s, Report& report) {
    if (s.path == "-") return WriteTarget("-", s.bytes, report);
    return CommitTarget(s.path, *s.file, report);
}

} // namespace

int Import(const Options& o) {
    Report report;
    if (o.args.empty()) {
        report.Usage(Tr("import: no phrase list given"));
        return report.Status();
    }
    if (!o.output) {
        report.Usage(Tr("import: the table to write is given with -o"));
        return report.Status();
    }
    if (!o.type || !o.code_set) {
        report.Usage(Tr("import: the table's type and code set are given with --type and --code-set"));
        return report.Status();
    }
    if (std::count(o.args.begin(), o.args.end(), "-") > 1) {
        report.Usage(Tr("standard input can be read only once"));
        return report.Status();
    }
    const std::string& target = *o.output;
    if (o.report_file && *o.report_file == "-" && target == "-") {
        report.Usage(Tr("the table and the report cannot both go to standard output"));
        return report.Status();
    }
    // The targets checked before any list is read: nothing is written over
    // a list, a table or an existing file unless the options say so.
    std::vector<std::string> targets{target};
    if (o.report_file) targets.push_back(*o.report_file);
    for (const std::string& path : targets) {
        if (path == "-") continue;
        const bool is_report = &path != &targets[0];
        if (IsDirectory(path)) {
            report.Fail(path, Tr("is a directory"));
            return report.Status();
        }
        for (const std::string& input : o.args) {
            if (SameFile(input, path)) {
                report.Fail(path, is_report ? Tr("the report would be written over one of the lists")
                                            : Tr("the target is one of the lists"));
                return report.Status();
            }
        }
        if (!o.force && Exists(path)) {
            report.Fail(path, is_report && IsTableFile(path)
                                  ? Tr("the report's target is a table; --force writes the report over it")
                                  : Tr("the target exists; --force replaces it"));
            return report.Status();
        }
    }
    if (o.report_file && *o.report_file != "-" && target != "-" && OnePath(*o.report_file, target)) {
        report.Usage(Tr("the table and the report cannot be one file"));
        return report.Status();
    }

    ListOptions lo;
    lo.encoding = o.encoding;
    std::vector<PhraseList> lists;
    bool ok = true;
    // One bound for all the lists together: each is held until the import.
    for (const std::string& path : o.args) {
        PhraseList list = ReadPhraseListFile(path, lo);
        lo.before += list.size;
        list.name = Shown(path);
        for (const ListProblem& p : list.problems) report.At(list.name, Problem{p.line, p.column, p.what, true});
        ok = ok && list.ok();
        lists.push_back(std::move(list));
    }
    if (!ok) return report.Status();

    ImportOptions io;
    io.type = *o.type == 0 ? table::TableType::Characters : table::TableType::Phrases;
    io.code_set = static_cast<uint8_t>(*o.code_set);
    io.fit = o.fit;
    io.per_key = o.per_key;
    io.report = o.report_file.has_value();
    const ImportResult r = ImportPhrases(lists, io);
    const std::string shown_target = target == "-" ? Tr("(standard output)") : target;
    // What was read, kept and left out, as far as the import came.
    for (const std::string& line : r.summary) report.Say(shown_target, line);
    if (r.status == ImportStatus::Failed) {
        for (const std::string& e : r.errors) report.Fail(shown_target, e + "; " + Tr("nothing written"));
        return EXIT_FAILED;
    }
    // Both written and checked before either is committed (the table, then
    // the report), so that a failed write of either leaves neither.
    Staged table{target, std::string(r.table.begin(), r.table.end()), nullptr};
    Staged listing{o.report_file.value_or(""), {}, nullptr};
    if (o.report_file) {
        for (const std::string& line : r.report) listing.bytes += line + "\n";
    }
    // Two targets: each synced before its rename, their directory once after the last.
    host::DirectorySyncs syncs;
    host::DirectorySyncs* later = o.report_file ? &syncs : nullptr;
    if (!Stage(table, later, report)) return report.Status();
    if (o.report_file) {
        if (!Stage(listing, later, report)) {
            Abandon(table);
            return report.Status();
        }
        // A name that comes to be the table's where it is written (a link).
        if (table.file && listing.file && OnePath(table.file->target_path(), listing.file->target_path())) {
            Abandon(table);
            Abandon(listing);
            report.Fail(listing.path, Tr("the table and the report cannot be one file"));
            return report.Status();
        }
    }
    if (!CommitStaged(table, report)) {
        if (o.report_file) Abandon(listing);
        return report.Status();
    }
    if (o.report_file) CommitStaged(listing, report);
    syncs.Sync();
    const int status = report.Status();
    return status == EXIT_DONE && r.status == ImportStatus::LeftOut ? EXIT_PARTIAL : status;
}

} // namespace qltab
