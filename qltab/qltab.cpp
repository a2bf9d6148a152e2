// SPDX-License-Identifier: Apache-2.0
// The commands of qltab, their options and their files.
#include "qltab/qltab.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/reserve.h"
#include "host/safe_file.h"
#include "qltab/files.h"
#include "qltab/i18n.h"
#include "qltab/progress.h"
#include "qltab/queries.h"
#include "qltab/text_io.h"
#include "qltab/tr.h"
#include "table/engine.h"

namespace qltab {

namespace {

constexpr const char* VERSION_TEXT = "qltab (quilan-tools) 1.0.0";
constexpr const char* STDIN_NAME = "(standard input)";

constexpr const char* USAGE = N_("Usage: qltab COMMAND [OPTION]... ARGUMENT...\n"
                                 "Convert the association tables of the input system to editable text and back.\n"
                                 "\n"
                                 "Commands:\n"
                                 "  export TABLE... [-o FILE|DIR|-]  the text of each table (standard output\n"
                                 "                                   for one table without -o; a directory\n"
                                 "                                   gets NAME.txt for each NAME.tab)\n"
                                 "  build TEXT... -o TABLE|DIR       a new table from texts of one table type\n"
                                 "                                   (a directory gets NAME.tab for each\n"
                                 "                                   NAME.txt)\n"
                                 "  merge TEXT... TABLE              the texts merged into an existing table\n"
                                 "  check FILE...                    tables and texts checked, nothing written\n"
                                 "  info TABLE...                    type, code set, records, entries, bytes and\n"
                                 "                                   the use of the three blocks (--json)\n"
                                 "  diff A B                         two tables, or a table and a text, compared\n"
                                 "                                   by key (--round-trip TABLE: against its\n"
                                 "                                   own UTF-8 text)\n"
                                 "  lookup TABLE CHARACTER           the entries of every record of a key, in\n"
                                 "                                   the order offered\n"
                                 "\n"
                                 "Options:\n"
                                 "  -o, --output=PATH      the target (- for standard output)\n"
                                 "      --encoding=NAME    utf-8, big5, gb2312 or euc-kr (export: of the text\n"
                                 "                         written, UTF-8 by default; build, merge: of the texts\n"
                                 "                         read, detected by default)\n"
                                 "      --legacy           export exactly as lexvan does: the legacy code set,\n"
                                 "                         CR LF line ends, the /IC header and 1Ah at the end\n"
                                 "      --force            replace an existing table (build), or replace an\n"
                                 "                         edited text or write a text over a table (export)\n"
                                 "      --strict           fail where a line or an entry would be left out\n"
                                 "      --json             info: one JSON array of the tables\n"
                                 "      --round-trip       diff: what a UTF-8 text of the table would change\n"
                                 "  -h, --help             this help, then exit\n"
                                 "      --version          the version, then exit\n"
                                 "\n"
                                 "Exit status: 0 all converted; 1 failure, nothing written; 2 written, but\n"
                                 "some lines or entries were left out (each named on standard error).\n"
                                 "diff: 0 the same, 1 different, 2 trouble. lookup: 0 found, 1 no record for\n"
                                 "the key, 2 trouble.\n");

struct Options {
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> output;
    std::optional<Encoding> encoding;
    bool legacy = false;
    bool force = false;
    bool strict = false;
    bool json = false;
    bool round_trip = false;
};

// Problems, one line each on standard error, and the status they make.
class Report {
public:
    explicit Report(bool strict) : strict_(strict) {}
    void At(const std::string& file, const Problem& p) {
        if (p.note) {
            Note(PlaceOf(file, p), p.what);
            return;
        }
        Progress::ClearLine();
        Print(stderr, "qltab: %s: %s\n", PlaceOf(file, p).c_str(), p.what.c_str());
        if (p.failure)
            failures_ = true;
        else
            dropped_ = true;
        if (!p.failure && !p.kept) lost_ = true;
    }
    void Fail(const std::string& file, const std::string& what) { At(file, Problem{0, 0, what, true}); }
    void Drop(const std::string& file, const std::string& what) { At(file, Problem{0, 0, what, false}); }
    void Note(const std::string& file, const std::string& what) {
        Progress::ClearLine();
        Print(stderr, "qltab: %s: %s: %s\n", file.c_str(), Tr("note"), what.c_str());
    }
    void Usage(const std::string& what) {
        Progress::ClearLine();
        Print(stderr, "qltab: %s\n%s\n", what.c_str(), Tr("Try 'qltab --help' for more information."));
        failures_ = true;
    }
    // A dropped item under --strict fails the input it belongs to.
    bool DroppedFails() const { return strict_; }
    void MarkFailed() { failures_ = true; }
    // A target was left damaged: the run goes no further.
    void MarkDamaged() { damaged_ = failures_ = true; }
    bool Damaged() const { return damaged_; }
    int Status() const { return failures_ ? EXIT_FAILED : dropped_ ? EXIT_PARTIAL : EXIT_DONE; }
    // What --strict refuses when a text's reading gave status 2.
    const char* StrictText() const {
        return lost_ ? Tr("lines left out under --strict; nothing written")
                     : Tr("characters that lexvan's export leaves out, under --strict; nothing written");
    }

private:
    bool strict_ = false;
    bool failures_ = false;
    bool dropped_ = false;
    bool lost_ = false; // a line or an entry left out (not only characters lexvan's export would leave out)
    bool damaged_ = false;
};

std::string Shown(const std::string& path) {
    return path == "-" ? STDIN_NAME : path;
}

// The bytes of fd, to the input bound; false (named) when not all were read.
bool ReadAll(int fd, std::string& out, const std::string& name, Report& report) {
    const ReadResult r = ReadBounded(fd, out);
    if (r == ReadResult::Done) return true;
    report.Fail(name, ReadProblem(r, errno));
    return false;
}

// The bytes of a file, or of standard input for "-".
bool ReadInput(const std::string& path, std::string& out, Report& report) {
    out.clear();
    if (path == "-") return ReadAll(0, out, STDIN_NAME, report);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    struct stat st {};
    if (f == nullptr) {
        report.Fail(path, std::string(Tr("cannot open")) + ": " + std::strerror(errno));
        return false;
    }
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        report.Fail(path, Tr("is a directory"));
        return false;
    }
    if (host::InputReadFault()) {
        std::fclose(f);
        report.Fail(path, std::string(Tr("cannot read")) + ": " + std::strerror(EIO));
        return false;
    }
    const bool ok = ReadAll(fileno(f), out, path, report);
    std::fclose(f);
    return ok;
}

// An existing regular file that begins as a table does. Nothing else is
// opened: a FIFO or a pipe (/dev/stdout | cat) would wait for a writer.
bool IsTableFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    char head[4] = {};
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = pread(fd, head, sizeof head, 0);
    close(fd);
    return n > 0 && IsTableBytes(std::string_view(head, static_cast<std::size_t>(n)));
}

// Whether an input and a target are one file, by any name; "-" is standard
// input as the input, standard output as the target.
bool SameFile(const std::string& input, const std::string& target) {
    struct stat sa {};
    struct stat sb {};
    if ((input == "-" ? fstat(0, &sa) : stat(input.c_str(), &sa)) != 0) return false;
    if ((target == "-" ? fstat(1, &sb) : stat(target.c_str(), &sb)) != 0) return false;
    // Standard input and output may well be one terminal or socket.
    if ((input == "-" || target == "-") && (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode))) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A regular file that a write of the name replaces: not one reached through
// the name of a descriptor or a device (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N), which is written through, at its end or offset.
bool IsReplacedText(const std::string& path) {
    if (path == "-") return false;
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        const std::string dir = at.find('/') == std::string::npos ? "." : at.substr(0, at.find_last_of('/') + 1);
        char real[PATH_MAX];
        if (realpath(dir.c_str(), real) == nullptr) return false;
        const std::string_view r(real);
        if (r == "/proc" || r.rfind("/proc/", 0) == 0 || r == "/dev" || r.rfind("/dev/", 0) == 0) return false;
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0) return false;
        if (!S_ISLNK(st.st_mode)) return S_ISREG(st.st_mode);
        char link[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
        if (n <= 0) return false;
        link[n] = '\0';
        at = link[0] == '/' ? std::string(link) : (dir == "." ? std::string() : dir) + link;
    }
    return false;
}

// Whether a regular file holds other bytes than `bytes` (nothing else is
// opened to be read, and a file of another size is not read at all).
bool DiffersFrom(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    std::string old;
    bool differs = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        differs = static_cast<std::size_t>(st.st_size) != bytes.size() ||
                  (ReadBounded(fd, old) == ReadResult::Done && old != bytes);
    }
    close(fd);
    return differs;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Why a target could not be written.
std::string WriteProblem(const host::SafeFile& writer) {
    switch (writer.problem()) {
    case host::FileProblem::UntrustedFile: return Tr("another user's file in a shared directory");
    case host::FileProblem::UntrustedFifo: return Tr("another user's FIFO in a shared directory");
    case host::FileProblem::UntrustedLink: return Tr("another user's symbolic link in a shared directory");
    case host::FileProblem::SizeLimit: return Tr("over the file size limit (ulimit -f)");
    case host::FileProblem::TooLarge:
        return Tr("a file over 64 MiB that is neither a table nor a text, not written over");
    case host::FileProblem::NoSideCopy:
        return std::string(Tr("a file over 64 MiB without room beside it for a copy of its old contents")) + " (" +
               std::strerror(writer.error()) + ")";
    case host::FileProblem::System:
    case host::FileProblem::None: break;
    }
    return std::strerror(writer.error());
}

// The bytes to the target: standard output for "-", else a safe replacement.
// keep_edited: an existing text there that differs from bytes (it may hold
// edits) is kept and named (a loss, status 2), once the target has passed
// the checks of its opening (their refusals name the real reason first).
bool WriteTarget(const std::string& path, const std::string& bytes, Report& report,
                 std::unique_ptr<host::SafeFile> writer = nullptr, bool keep_edited = false) {
    if (path == "-") {
        Progress::ClearLine();
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
        if (!ok) report.Fail(Tr("standard output"), std::string(Tr("cannot write")) + ": " + std::strerror(errno));
        return ok;
    }
    if (!writer) writer = std::make_unique<host::SafeFile>();
    if (!writer->Open(path)) {
        report.Fail(path, std::string(Tr("cannot write")) + ": " + WriteProblem(*writer));
        return false;
    }
    if (keep_edited && IsReplacedText(path)) {
        if (DiffersFrom(path, bytes)) {
            writer->Abandon();
            report.Drop(path, Tr("kept: the text there differs from the table's (edited?); --force replaces it"));
            return false;
        }
    }
    writer->Write(bytes.data(), bytes.size());
    if (!writer->Commit()) {
        report.Fail(path, std::string(Tr("cannot write")) + ": " + WriteProblem(*writer));
        if (writer->damaged()) {
            // The handled signals are held from the failed restore on, so
            // this is said before a signal can end the run; nothing more is
            // written after it.
            report.Fail(path, writer->kept_copy().empty()
                                  ? std::string(Tr("the file is damaged: its old contents could not be put back, "
                                                   "and no side copy of them could be made"))
                                  : Tr("the file is damaged: its old contents could not be put back; they are "
                                       "kept in") +
                                        std::string(" ") + writer->kept_copy());
            report.MarkDamaged();
        }
        return false;
    }
    return true;
}

// A table's header checked, its type and code set into engine.
bool CheckTableHeader(const std::string& name, std::string_view bytes, table::Engine& engine, Report& report) {
    if (!IsTableBytes(bytes)) {
        report.Fail(name, Tr("not a table (a text is read by build or merge)"));
        return false;
    }
    if (const char* problem = TableHeaderProblem(bytes)) {
        report.Fail(name, problem);
        return false;
    }
    engine.table_type = static_cast<uint8_t>(bytes[4]);
    engine.table_code_set = static_cast<uint8_t>(bytes[5]);
    return true;
}

bool LoadFailed(const std::string& name, table::Error e, Report& report) {
    if (e == table::Error::None) return false;
    report.Fail(name, LoadErrorText(e));
    return true;
}

// A table's header checked and its records loaded into engine.
bool LoadTableBytes(const std::string& name, const std::string& bytes, table::Engine& engine, Report& report) {
    return CheckTableHeader(name, bytes, engine, report) && !LoadFailed(name, engine.LoadTable(Bytes(bytes)), report);
}

// A table's header and records checked, the records viewed in `bytes`.
bool ScanTableBytes(const std::string& name, std::string_view bytes, table::Engine& engine,
                    std::vector<table::RecordView>& records, Report& report) {
    return CheckTableHeader(name, bytes, engine, report) &&
           !LoadFailed(name, engine.ScanTable(Bytes(bytes), records), report);
}

std::string Serialize(table::Engine& engine) {
    std::string out;
    const table::ByteSink sink = [&out](const uint8_t* data, std::size_t n) {
        out.append(reinterpret_cast<const char*>(data), n);
    };
    engine.WriteTableHeader(sink);
    engine.FlushStore(sink);
    return out;
}

// The text's lines into the engine; false (named) when one cannot be stored.
bool StoreText(table::Engine& engine, const ParsedText& text, const std::string& name, Report& report) {
    const StoreStop stop = StoreLines(engine, text, [&](const TextLine& line) {
        report.At(name, Problem{line.number, 0, Tr("a line the table cannot hold, left out"), false});
    });
    if (stop.line == nullptr) return true;
    const std::string what = StopText(stop) + "; " + Tr("nothing written");
    report.At(name, Problem{stop.line->number, 0, what + ", " + KeyText(LineKey(*stop.line)), true});
    return false;
}

// Reads and parses the texts; false after a failure.
bool ReadTexts(const Options& o, const std::vector<std::string>& paths, std::vector<ParsedText>& texts,
               Report& report) {
    bool ok = true;
    int stdin_uses = 0;
    Progress progress(paths.size());
    for (const std::string& path : paths) {
        progress.Step(path);
        if (path == "-" && ++stdin_uses > 1) {
            report.Usage(Tr("standard input can be read only once"));
            return false;
        }
        std::string bytes;
        if (!ReadInput(path, bytes, report)) {
            ok = false;
            continue;
        }
        if (IsTableBytes(bytes)) {
            report.Fail(Shown(path), Tr("a table, not a text (export makes its text)"));
            ok = false;
            continue;
        }
        ParsedText text = ReadText(bytes, o.encoding);
        for (const Problem& p : text.problems) report.At(Shown(path), p);
        if (text.failed()) ok = false;
        texts.push_back(std::move(text));
    }
    if (!ok) return false;
    for (std::size_t i = 1; i < texts.size(); ++i) {
        if (texts[i].table_type != texts[0].table_type) {
            report.Fail(Shown(paths[i]), Tr("a text of another table type than the first text's"));
            return false;
        }
    }
    return true;
}

// The texts stored one after the other into the table bytes (none: a new
// table), each as one run of lexvan would: the table loaded, the text's
// lines merged, the table written with the text's code set.
bool ApplyTexts(std::string& table_bytes, const std::vector<ParsedText>& texts, const std::vector<std::string>& paths,
                const std::string& target, Report& report) {
    Progress progress(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        progress.Step(Shown(paths[i]));
        auto engine = std::make_unique<table::Engine>();
        engine->table_type = texts[i].table_type;
        engine->text_table_type = texts[i].table_type;
        engine->text_code_set = texts[i].code_set;
        if (table_bytes.empty()) {
            if (engine->StartNewTable() != table::Error::None) {
                report.Fail(Shown(paths[i]), Tr("out of memory"));
                return false;
            }
        } else {
            engine->table_type = static_cast<uint8_t>(table_bytes[4]);
            if (const table::Error e = engine->LoadTable(Bytes(table_bytes)); e != table::Error::None) {
                report.Fail(Shown(paths[i]), e == table::Error::OutOfMemory
                                                 ? Tr("out of memory")
                                                 : Tr("the table so far cannot be read back; nothing written"));
                return false;
            }
            // The table takes the text's code set (lexvan's rule): said, with what it cannot show.
            const int before = static_cast<uint8_t>(table_bytes[5]);
            if (before != texts[i].code_set) {
                report.Note(target, Fill(Tr("the table's code set changes with {1}: {2} -> {3}"),
                                         {Shown(paths[i]), CodeSetLabel(before), CodeSetLabel(texts[i].code_set)}));
                const Unshowable u = FindUnshowable(*engine, engine->table_type, texts[i].code_set);
                if (u.records + u.phrases > 0) {
                    report.Drop(target, UnshowableText(u, engine->table_type, texts[i].code_set));
                }
            }
        }
        if (table_bytes.empty()) {
            // A new table: lexvan's placement, or where that overflows, the merge's.
            const StoreStop stop = StoreLines(*engine, texts[i], [&](const TextLine& line) {
                report.At(Shown(paths[i]),
                          Problem{line.number, 0, Tr("a line the table cannot hold, left out"), false});
            });
            if (stop.line != nullptr) {
                engine = std::make_unique<table::Engine>();
                if (stop.error != table::Error::FileTooBig || !PlaceAsMerge(texts[i], *engine)) {
                    report.At(Shown(paths[i]), Problem{stop.line->number, 0,
                                                       StopText(stop) + "; " + Tr("nothing written") + ", " +
                                                           KeyText(LineKey(*stop.line)),
                                                       true});
                    return false;
                }
                report.Note(Shown(paths[i]),
                            Fill(Tr("lexvan's build of this text overflows at line {1}; its records are placed as a "
                                    "merge places them (blocks filled to their room), and lexvan reads the table"),
                                 {std::to_string(stop.line->number)}));
            }
        } else if (!StoreText(*engine, texts[i], Shown(paths[i]), report)) {
            return false;
        }
        table_bytes = Serialize(*engine);
    }
    return true;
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

// NAME in the directory DIR, one slash between them ("d/" gives "d/NAME").
std::string InDirectory(const std::string& dir, const std::string& name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The file name of input with its extension `from` (any case) replaced by
// `to`, or `to` added: NAME.tab -> NAME.txt, NAME -> NAME.txt.
std::string Renamed(const std::string& input, std::string_view from, std::string_view to) {
    std::string base = input.substr(input.find_last_of('/') + 1);
    if (base.size() > from.size()) {
        std::string ext = base.substr(base.size() - from.size());
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == from) base.resize(base.size() - from.size());
    }
    return base + std::string(to);
}

// The first input that is a target (by any name): its index, the target's.
std::optional<std::pair<std::size_t, std::size_t>> InputThatIsATarget(const std::vector<std::string>& inputs,
                                                                      const std::vector<std::string>& targets) {
    for (std::size_t t = 0; t < targets.size(); ++t) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (SameFile(inputs[i], targets[t])) return std::pair{i, t};
        }
    }
    return std::nullopt;
}

int Export(const Options& o) {
    Report report(o.strict);
    if (o.args.empty()) {
        report.Usage(Tr("export: no table given"));
        return report.Status();
    }
    if (o.legacy && o.encoding == Encoding::Utf8) {
        report.Usage(Tr("--legacy writes a legacy code set, not UTF-8"));
        return report.Status();
    }
    std::vector<std::string> targets;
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
            targets.push_back(InDirectory(*o.output, Renamed(input, ".tab", ".txt")));
            if (std::find(targets.begin(), targets.end() - 1, targets.back()) != targets.end() - 1) {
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
        auto engine = std::make_unique<table::Engine>();
        std::vector<table::RecordView> records;
        if (!ScanTableBytes(name, bytes, *engine, records, report)) continue;
        if (!IsKnownCodeSet(engine->table_code_set)) {
            // Its text would name a code set that no build takes, and lexvan refuses the table.
            report.Fail(name, UnknownCodeSetText(engine->table_code_set));
            continue;
        }
        // What follows the records: their end mark (00 00) and nothing else, or a difference that a
        // table built from the text does not keep.
        const auto* start = reinterpret_cast<const uint8_t*>(bytes.data());
        const std::size_t end = records.empty()
                                    ? table::TABLE_HEADER_SIZE
                                    : static_cast<std::size_t>(records.back().head - start) + records.back().size();
        const std::size_t rest = bytes.size() - std::min(bytes.size(), end);
        if (rest == 0) {
            report.Note(name, Tr("the records have no end mark (00 00); a table built from the text has one"));
        } else if (rest > 2) {
            report.Note(name, Fill(Tr("{1} bytes after the records' end mark (00 00), not in the text; a table built "
                                      "from the text ends at the mark"),
                                   {std::to_string(rest - 2)}));
        }
        std::array<uint8_t, table::TABLE_HEADER_SIZE> header{};
        std::memcpy(header.data(), bytes.data(), header.size());

        ExportOptions eo;
        eo.legacy = o.legacy;
        if (o.encoding) {
            eo.encoding = *o.encoding;
        } else if (o.legacy) {
            // lexvan's choice without a question: the table's code set, Big5 where none is recorded.
            const int cs = header[5] == table::CODE_SET_NATIVE ? 0 : header[5];
            auto e = EncodingOfCodeSet(cs);
            if (!e) {
                report.Fail(name, Tr("the table's code set has no tables; choose one with --encoding") +
                                      std::string(", ") + Tr("code set") + " " + std::to_string(cs));
                continue;
            }
            eo.encoding = *e;
        }
        std::string text;
        if (engine->table_type == table::TYPE_ARRAY) {
            if (!o.legacy) {
                report.Fail(name, Tr("an array table has no text form"));
                continue;
            }
            // lexvan writes an empty text.
        } else {
            // To standard output the text goes as it is made, unless --strict
            // may yet keep it back.
            bool written = true;
            const bool stream = target == "-" && !o.strict;
            if (stream) {
                eo.sink = [&written](std::string_view chunk) {
                    Progress::ClearLine();
                    if (written && std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) written = false;
                };
            }
            ExportedText out = ExportRecords(records, engine->table_type, header, eo);
            // Each distinct note once, with how many records gave it.
            for (const auto& [note, count] : Tally(out.notes)) report.Note(name, Counted(note, count));
            for (const auto& [d, count] : Tally(out.dropped)) report.Drop(name, Counted(d, count));
            if (!out.dropped.empty() && o.strict) {
                report.Fail(name, Tr("entries left out under --strict; nothing written"));
                continue;
            }
            if (stream) {
                if (!written || std::fflush(stdout) != 0) {
                    report.Fail(Tr("standard output"), std::string(Tr("cannot write")) + ": " + std::strerror(errno));
                }
                continue;
            }
            text = std::move(out.text);
        }
        // A text already there that differs from this one may hold edits: kept, named, unless --force.
        WriteTarget(target, text, report, nullptr, !o.force);
        if (report.Damaged()) break;
    }
    return report.Status();
}

// A table from the texts into target; its status.
int BuildOne(const Options& o, const std::vector<std::string>& inputs, const std::string& target) {
    Report report(o.strict);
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
    std::vector<ParsedText> texts;
    if (!ReadTexts(o, inputs, texts, report)) return EXIT_FAILED;
    if (o.strict && report.Status() == EXIT_PARTIAL) {
        report.Fail(target, report.StrictText());
        return report.Status();
    }
    std::string table_bytes;
    if (!ApplyTexts(table_bytes, texts, inputs, target, report)) return EXIT_FAILED;
    if (o.strict && report.Status() == EXIT_PARTIAL) {
        report.Fail(target, Tr("records left out under --strict; nothing written"));
        return report.Status();
    }
    WriteTarget(target, table_bytes, report);
    return report.Status();
}

int Build(const Options& o) {
    Report report(o.strict);
    if (o.args.empty()) {
        report.Usage(Tr("build: no text given"));
        return report.Status();
    }
    if (!o.output) {
        report.Usage(Tr("build: the table to write is given with -o"));
        return report.Status();
    }
    if (*o.output == "-" || !IsDirectory(*o.output)) return BuildOne(o, o.args, *o.output);
    // A directory: one table a text, DIR/NAME.tab, the run going on past a failure.
    std::vector<std::string> targets;
    for (const std::string& input : o.args) {
        if (input == "-") {
            report.Usage(Tr("a text read from standard input needs -o FILE or -o -"));
            return report.Status();
        }
        targets.push_back(InDirectory(*o.output, Renamed(input, ".txt", ".tab")));
        if (std::find(targets.begin(), targets.end() - 1, targets.back()) != targets.end() - 1) {
            report.Usage(Fill(Tr("two texts would give one table: {1}"), {targets.back()}));
            return report.Status();
        }
    }
    // No target is one of the texts (by any name), or nothing is written.
    if (const auto clash = InputThatIsATarget(o.args, targets)) {
        report.Fail(targets[clash->second], Tr("the target is one of the texts"));
        return report.Status();
    }
    int status = EXIT_DONE;
    for (std::size_t i = 0; i < o.args.size(); ++i) {
        const int one = BuildOne(o, {o.args[i]}, targets[i]);
        if (one == EXIT_FAILED || status == EXIT_DONE) status = status == EXIT_FAILED ? status : one;
    }
    return status;
}

int Merge(const Options& o) {
    Report report(o.strict);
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
        report.MarkFailed(); // the wait for another process's lock ran out, said by the writer
        return report.Status();
    }
    if (fd < 0) {
        const std::string why =
            writer->problem() != host::FileProblem::None ? WriteProblem(*writer) : std::strerror(errno);
        report.Fail(target, std::string(Tr("cannot open the table to merge into")) + ": " + why);
        return report.Status();
    }
    std::string bytes;
    const bool read_ok = ReadAll(fd, bytes, target, report);
    close(fd);
    if (!read_ok) return report.Status();
    {
        auto engine = std::make_unique<table::Engine>();
        if (!LoadTableBytes(target, bytes, *engine, report)) return report.Status();
        if (!IsKnownCodeSet(engine->table_code_set)) {
            report.Fail(target, UnknownCodeSetText(engine->table_code_set));
            return report.Status();
        }
        if (engine->table_type == table::TYPE_ARRAY) {
            report.Fail(target, Tr("an array table has no text form to merge"));
            return report.Status();
        }
    }
    std::vector<ParsedText> texts;
    if (!ReadTexts(o, paths, texts, report)) return EXIT_FAILED;
    if (texts[0].table_type != static_cast<uint8_t>(bytes[4])) {
        report.Fail(Shown(paths[0]), Tr("the text's table type differs from the table's"));
        return report.Status();
    }
    if (o.strict && report.Status() == EXIT_PARTIAL) {
        report.Fail(target, report.StrictText());
        return report.Status();
    }
    if (!ApplyTexts(bytes, texts, paths, target, report)) return EXIT_FAILED;
    if (o.strict && report.Status() == EXIT_PARTIAL) {
        report.Fail(target, Tr("records left out under --strict; nothing written"));
        return report.Status();
    }
    WriteTarget(target, bytes, report, std::move(writer));
    return report.Status();
}

int Run(int argc, char** argv);

} // namespace

int Main(int argc, char** argv) {
    int status = EXIT_FAILED;
    try {
        status = Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // The files being written are gone with the unwinding (their
        // temporary files removed); what held the memory is freed.
        host::ReleaseMemoryReserve();
        std::fprintf(stderr, "qltab: %s\n", Tr("out of memory"));
        return EXIT_FAILED;
    }
    // What went to standard output reached it, or the run fails (diff: trouble); once named.
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!failed) return status;
    const int err = errno;
    const int trouble = argc > 1 && std::string_view(argv[1]) == "diff" ? EXIT_PARTIAL : EXIT_FAILED;
    if (status == trouble) return status; // the command said so itself
    Print(stderr, "qltab: %s: %s: %s\n", Tr("standard output"), Tr("cannot write"), std::strerror(err));
    return trouble;
}

namespace {

int Run(int argc, char** argv) {
    if (argc < 2) {
        Print(stderr, "qltab: %s\n%s\n", Tr("no command given"), Tr("Try 'qltab --help' for more information."));
        return EXIT_FAILED;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        Print(stdout, "%s", Tr(USAGE));
        return EXIT_DONE;
    }
    if (first == "--version") {
        std::printf("%s\n", VERSION_TEXT);
        return EXIT_DONE;
    }
    Options o;
    o.command = first;
    const bool query = o.command == "check" || o.command == "info" || o.command == "diff" || o.command == "lookup";
    if (o.command != "export" && o.command != "build" && o.command != "merge" && !query) {
        Print(stderr, "qltab: %s: '%s'\n%s\n", Tr("unknown command"), first.c_str(),
              Tr("Try 'qltab --help' for more information."));
        return EXIT_FAILED;
    }

    enum { OPT_ENCODING = 256, OPT_LEGACY, OPT_FORCE, OPT_STRICT, OPT_VERSION, OPT_JSON, OPT_ROUND_TRIP };
    static const option LONG[] = {
        {"output", required_argument, nullptr, 'o'},          {"encoding", required_argument, nullptr, OPT_ENCODING},
        {"legacy", no_argument, nullptr, OPT_LEGACY},         {"force", no_argument, nullptr, OPT_FORCE},
        {"strict", no_argument, nullptr, OPT_STRICT},         {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, OPT_VERSION},       {"json", no_argument, nullptr, OPT_JSON},
        {"round-trip", no_argument, nullptr, OPT_ROUND_TRIP}, {nullptr, 0, nullptr, 0},
    };
    // The options each command takes; any other is a usage error.
    enum Given : unsigned {
        G_OUTPUT = 1,
        G_ENCODING = 2,
        G_LEGACY = 4,
        G_FORCE = 8,
        G_STRICT = 16,
        G_JSON = 32,
        G_ROUND = 64
    };
    const unsigned takes = o.command == "export"  ? G_OUTPUT | G_ENCODING | G_LEGACY | G_FORCE | G_STRICT
                           : o.command == "build" ? G_OUTPUT | G_ENCODING | G_FORCE | G_STRICT
                           : o.command == "merge" ? G_ENCODING | G_STRICT
                           : o.command == "check" ? G_ENCODING | G_STRICT
                           : o.command == "info"  ? G_JSON
                           : o.command == "diff"  ? G_ENCODING | G_ROUND
                                                  : 0u;
    // diff and lookup say trouble with 2 (1 is an answer of theirs).
    const int usage_status = o.command == "diff" || o.command == "lookup" ? EXIT_PARTIAL : EXIT_FAILED;

    optind = 0; // a fresh scan (Main may run more than once in a process)
    opterr = 0;
    const int sub_argc = argc - 1;
    char** sub_argv = argv + 1;
    for (;;) {
        const int c = getopt_long(sub_argc, sub_argv, ":o:h", LONG, nullptr);
        if (c == -1) break;
        const unsigned bit = c == 'o'              ? G_OUTPUT
                             : c == OPT_ENCODING   ? G_ENCODING
                             : c == OPT_LEGACY     ? G_LEGACY
                             : c == OPT_FORCE      ? G_FORCE
                             : c == OPT_STRICT     ? G_STRICT
                             : c == OPT_JSON       ? G_JSON
                             : c == OPT_ROUND_TRIP ? G_ROUND
                                                   : 0u;
        if (bit != 0 && (takes & bit) == 0) {
            std::string shown = sub_argv[optind - 1];
            if (c == 'o' && shown.rfind("--", 0) != 0) shown = "-o"; // "-o FILE", "-oFILE"
            if (const std::size_t eq = shown.find('='); eq != std::string::npos) shown.resize(eq);
            Print(stderr, "qltab: %s\n%s\n", Fill(Tr("{1} is not an option of {2}"), {shown, o.command}).c_str(),
                  Tr("Try 'qltab --help' for more information."));
            return usage_status;
        }
        switch (c) {
        case 'o':
            // Two targets: which one was meant is not for the program to guess.
            if (o.output) {
                Print(stderr, "qltab: %s\n%s\n", Fill(Tr("{1} given more than once"), {"-o"}).c_str(),
                      Tr("Try 'qltab --help' for more information."));
                return usage_status;
            }
            o.output = optarg;
            break;
        case OPT_ENCODING: {
            o.encoding = EncodingByName(optarg);
            if (!o.encoding) {
                Print(stderr, "qltab: %s: '%s' (utf-8, big5, gb2312, euc-kr)\n", Tr("unknown encoding"), optarg);
                return EXIT_FAILED;
            }
            break;
        }
        case OPT_LEGACY: o.legacy = true; break;
        case OPT_FORCE: o.force = true; break;
        case OPT_STRICT: o.strict = true; break;
        case OPT_JSON: o.json = true; break;
        case OPT_ROUND_TRIP: o.round_trip = true; break;
        case 'h': Print(stdout, "%s", Tr(USAGE)); return EXIT_DONE;
        case OPT_VERSION: std::printf("%s\n", VERSION_TEXT); return EXIT_DONE;
        case ':':
            Print(stderr, "qltab: %s: '%s'\n%s\n", Tr("option needs a value"), sub_argv[optind - 1],
                  Tr("Try 'qltab --help' for more information."));
            return usage_status;
        default:
            Print(stderr, "qltab: %s: '%s'\n%s\n", Tr("unknown option"), sub_argv[optind - 1],
                  Tr("Try 'qltab --help' for more information."));
            return usage_status;
        }
    }
    for (int i = optind; i < sub_argc; ++i) o.args.emplace_back(sub_argv[i]);

    if (query) {
        const QueryOptions io{o.args, o.encoding, o.json, o.round_trip, o.strict};
        if (o.command == "check") return Check(io);
        if (o.command == "info") return Info(io);
        if (o.command == "diff") return Diff(io);
        return Lookup(io);
    }
    if (o.command == "export") return Export(o);
    if (o.command == "build") return Build(o);
    return Merge(o);
}

} // namespace

} // namespace qltab
