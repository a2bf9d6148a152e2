// SPDX-License-Identifier: Apache-2.0
// A batch of several targets in a directory (an export of tables to their
// texts, a build of texts to their tables): each target synced before its
// rename, the directory once after the last rename; a failure, a signal or
// SIGKILL at any point of the batch leaves every target the old file or
// the complete new one. A text written as it is made that --strict keeps
// back leaves the old file and no temporary file.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/lexvan_export_fixture.h"
#include "tests/qltab/qltab_fixture.h"
#include "tests/support/case_name.h"

namespace {

using qltest::Big5Char;

const char* QltabWithFaults() {
    static const std::string copy = qltest::FaultCopy(QL_QLTAB_BIN);
    return copy.c_str();
}

// The ops a trace names, in order.
std::vector<std::string> Ops(const std::string& trace) {
    std::vector<std::string> ops;
    std::istringstream in(trace);
    for (std::string op; std::getline(in, op);) ops.push_back(op);
    return ops;
}

// A command that writes one target in d/ for each of its inputs.
struct BatchCase {
    const char* name;
    const char* command;
    const char* input; // the inputs' extension, and the targets'
    const char* output;
    int writes_each; // at least so many write(2) calls of each target's bytes
};

void PrintTo(const BatchCase& c, std::ostream* os) {
    qltest::PrintCaseName(c, os);
}

// Tables t0..t3 (texts of about 38 KB, so that each text takes more than
// one write), and their texts; the even targets in d/ exist before the run.
class Batch : public qttest::QltabRun, public ::testing::WithParamInterface<BatchCase> {
protected:
    static constexpr int TABLES = 4;

    void SetUp() override {
        std::filesystem::create_directory(File("d"));
        for (int t = 0; t < TABLES; ++t) {
            std::vector<qltest::TableRecord> records;
            for (int k = 0; k < 400; ++k) {
                std::string chars;
                for (int c = 0; c < 30; ++c) chars += Big5Char(1000 + t * 7 + k + c);
                records.push_back({Big5Char(k), chars});
            }
            const std::string name = "t" + std::to_string(t);
            Put(name + ".tab", qltest::TableBytes(0, 0, records));
            const auto text = Qltab({"export", name + ".tab", "-o", name + ".txt"});
            ASSERT_EQ(text.status, 0) << text.err;
        }
    }
    std::string Input(int t) const { return "t" + std::to_string(t) + GetParam().input; }
    std::string Target(int t) const { return "d/t" + std::to_string(t) + GetParam().output; }
    std::vector<std::string> Args() const {
        std::vector<std::string> args = {GetParam().command, "--force"};
        for (int t = 0; t < TABLES; ++t) args.push_back(Input(t));
        args.insert(args.end(), {"-o", "d"});
        return args;
    }
    void Prepare() {
        for (const std::string& name : lxtest::DirEntries(File("d"))) ::unlink(File("d/" + name).c_str());
        for (int t = 0; t < TABLES; t += 2) Put(Target(t), Old(t));
    }
    static std::string Old(int t) { return "old text " + std::to_string(t) + "\n"; }
    qltest::RunResult Run(const std::map<std::string, std::string>& env) {
        qltest::RunOptions o;
        o.env = env;
        o.env["QL_RESIDENT"] = File(".no-resident");
        o.env["LANG"] = "C";
        o.env["LC_ALL"] = "C";
        o.cwd = dir_.path();
        o.timeout_seconds = 60;
        return qltest::Run(QltabWithFaults(), Args(), o);
    }
    // Whether target t is its old file (absent for an odd t), or else the
    // complete new one (when allowed); the count of targets that are new.
    int OldOrComplete(const std::vector<std::string>& complete) {
        int fresh = 0;
        for (int t = 0; t < TABLES; ++t) {
            const bool exists = Has(Target(t));
            const std::string now = exists ? Get(Target(t)) : std::string();
            const bool is_old = t % 2 == 0 ? exists && now == Old(t) : !exists;
            if (is_old) continue;
            EXPECT_EQ(now, complete[static_cast<std::size_t>(t)])
                << Target(t) << " is neither the old file nor the complete new one (" << now.size() << " bytes)";
            ++fresh;
        }
        return fresh;
    }
    // Names in d/ other than the targets: temporary files when allowed.
    void ExpectOnlyTargets(bool temp_allowed) {
        const std::string ext = std::regex_replace(GetParam().output, std::regex("\\."), "\\.");
        const std::regex target("^t[0-9]" + ext + "$");
        const std::regex temp("^\\.t[0-9]" + ext + "\\.[A-Za-z0-9]{6}\\.tmp$");
        for (const std::string& name : lxtest::DirEntries(File("d"))) {
            if (std::regex_match(name, target)) continue;
            if (temp_allowed && std::regex_match(name, temp)) continue;
            ADD_FAILURE() << "left in the directory: " << name;
        }
    }
    qltest::TempDir trace_dir_;
    const std::string trace_ = trace_dir_.file("trace");
};

TEST_P(Batch, EachTargetSyncedBeforeItsRenameTheDirectoryOnceAfterTheLast) {
    Prepare();
    const auto r = Run({{"QL_FAULT_TRACE", trace_}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> ops = Ops(qltest::ReadFile(trace_));
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "sync"), TABLES);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "rename"), TABLES);
    ASSERT_EQ(std::count(ops.begin(), ops.end(), "dirsync"), 1);
    EXPECT_EQ(ops.back(), "dirsync");
    // Each rename follows its file's sync.
    int synced = 0;
    for (const std::string& op : ops) {
        if (op == "sync") ++synced;
        if (op == "rename") {
            EXPECT_GT(synced, 0) << "a rename before its file's sync";
            --synced;
        }
    }
    ASSERT_GE(std::count(ops.begin(), ops.end(), "write"), GetParam().writes_each * TABLES);
    // The targets are the ones of single runs.
    for (int t = 0; t < TABLES; ++t) {
        const auto one = Qltab({GetParam().command, Input(t), "-o", "-"});
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(Get(Target(t)), one.out) << Target(t);
    }
}

TEST_P(Batch, AFaultAnywhereLeavesEveryTargetOldOrCompleteNew) {
    Prepare();
    ::unlink(trace_.c_str());
    const auto ref = Run({{"QL_FAULT_TRACE", trace_}});
    ASSERT_EQ(ref.status, 0) << ref.err;
    std::vector<std::string> complete;
    for (int t = 0; t < TABLES; ++t) complete.push_back(Get(Target(t)));
    std::map<std::string, int> seen;
    std::vector<std::string> points;
    for (const std::string& op : Ops(qltest::ReadFile(trace_))) {
        if (op == "write" || op == "sync" || op == "close" || op == "rename" || op == "dirsync") {
            points.push_back(op + ":" + std::to_string(++seen[op]));
        }
    }
    ASSERT_GE(points.size(), static_cast<std::size_t>((3 + GetParam().writes_each) * TABLES + 1));
    for (const std::string& point : points) {
        const bool dirsync = point.rfind("dirsync:", 0) == 0;
        {
            SCOPED_TRACE("fails at " + point);
            Prepare();
            const auto r = Run({{"QL_FAULT", point}});
            // A failed directory sync is ignored; any other failure leaves
            // that one target old, and the batch goes on.
            EXPECT_EQ(r.status, dirsync ? 0 : 1) << r.err;
            EXPECT_EQ(OldOrComplete(complete), dirsync ? TABLES : TABLES - 1);
            ExpectOnlyTargets(false);
        }
        for (const auto& [name, sig] : {std::pair{"int", SIGINT}, std::pair{"kill", SIGKILL}}) {
            SCOPED_TRACE(std::string(name) + " at " + point);
            Prepare();
            const auto r = Run({{"QL_FAULT", std::string(name) + ":" + point}});
            EXPECT_EQ(r.status, 128 + sig);
            OldOrComplete(complete);
            ExpectOnlyTargets(sig == SIGKILL);
        }
    }
}

// Texts are exported to their directory in 32 KB chunks; a table is built
// whole and written at once.
INSTANTIATE_TEST_SUITE_P(Qltab, Batch,
                         ::testing::Values(BatchCase{"ExportTablesToTexts", "export", ".tab", ".txt", 2},
                                           BatchCase{"BuildTextsToTables", "build", ".txt", ".tab", 1}),
                         qltest::CaseName{});

// The syncs and renames of one run, in order.
struct SyncCase {
    const char* name;
    std::vector<std::string> args;
    const char* ops; // the run's syncs, renames and directory syncs
};

void PrintTo(const SyncCase& c, std::ostream* os) {
    qltest::PrintCaseName(c, os);
}

class RunSyncs : public qttest::QltabRun, public ::testing::WithParamInterface<SyncCase> {};

// A run of one target syncs its directory right after the rename, as
// before; a run of two (an import with its report) once after the second.
TEST_P(RunSyncs, EachFileBeforeItsRenameEachDirectoryAfterTheLast) {
    std::filesystem::create_directory(File("d"));
    Put("t.tab", qltest::TableBytes(0, 0, {{Big5Char(0), Big5Char(1) + Big5Char(2)}}));
    Put("d/m.tab", qltest::TableBytes(0, 0, {{Big5Char(3), Big5Char(4)}}));
    Put("t.txt", "/UTF8 /CS0 /TF0\n\xE4\xB8\x80 \xE4\xB9\x99\xE4\xB8\x81\n"); // 一 乙丁
    Put("l.txt", "\xE4\xB8\x80\xE4\xB9\x99 5\n");                             // 一乙 5
    qltest::TempDir trace_dir;
    const std::string trace = trace_dir.file("trace");
    qltest::RunOptions o;
    o.env = {{"QL_RESIDENT", File(".no-resident")}, {"LANG", "C"}, {"LC_ALL", "C"}, {"QL_FAULT_TRACE", trace}};
    o.cwd = dir_.path();
    o.timeout_seconds = 60;
    const auto r = qltest::Run(QltabWithFaults(), GetParam().args, o);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string ops;
    for (const std::string& op : Ops(qltest::ReadFile(trace))) {
        if (op == "sync" || op == "rename" || op == "dirsync") ops += (ops.empty() ? "" : " ") + op;
    }
    EXPECT_EQ(ops, GetParam().ops);
}

// An import's targets are each synced when staged and again at their commit.
INSTANTIATE_TEST_SUITE_P(
    Qltab, RunSyncs,
    ::testing::Values(
        SyncCase{"ExportToAFile", {"export", "t.tab", "-o", "d/t.txt"}, "sync rename dirsync"},
        SyncCase{"ExportOfOneTableToADirectory", {"export", "t.tab", "-o", "d"}, "sync rename dirsync"},
        SyncCase{"ExportOfPhrases", {"export", "--format=phrases", "t.tab", "-o", "d/p.txt"}, "sync rename dirsync"},
        SyncCase{"BuildToAFile", {"build", "t.txt", "-o", "d/t.tab"}, "sync rename dirsync"},
        SyncCase{"BuildOfOneTextToADirectory", {"build", "t.txt", "-o", "d"}, "sync rename dirsync"},
        SyncCase{"Merge", {"merge", "t.txt", "d/m.tab"}, "sync rename dirsync"},
        SyncCase{
            "Import", {"import", "l.txt", "--type=1", "--code-set=0", "-o", "d/i.tab"}, "sync sync rename dirsync"},
        SyncCase{"ImportWithItsReport",
                 {"import", "l.txt", "--type=1", "--code-set=0", "-o", "d/i.tab", "--report", "d/r.txt"},
                 "sync sync sync rename sync rename dirsync"}),
    qltest::CaseName{});

class ExportBatch : public qttest::QltabRun {
protected:
    void SetUp() override { std::filesystem::create_directory(File("d")); }
};

// The text goes into the temporary file as it is made; --strict then drops
// that file, and the old text stays.
TEST_F(ExportBatch, StrictKeepsTheOldTextAndLeavesNoTemporaryFile) {
    // A character without a Unicode scalar.
    Put("bad.tab", qltest::TableBytes(0, 0, {{Big5Char(0), Big5Char(1) + "\xFF\xFE" + Big5Char(2)}}));
    Put("d/bad.txt", "old text\n");
    const auto r = Qltab({"export", "--strict", "--force", "bad.tab", "-o", "d/bad.txt"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("entries left out under --strict; nothing written"), std::string::npos) << r.err;
    EXPECT_EQ(Get("d/bad.txt"), "old text\n");
    EXPECT_EQ(lxtest::DirEntries(File("d")), std::vector<std::string>{"bad.txt"});
}

} // namespace
