// SPDX-License-Identifier: Apache-2.0
// The target file under injected faults, signals and SIGKILL, at every point
// where it is written (QL_FAULT, host/fault.h).
//
// Test plan: a reference run counts the operations of the target's write
// (QL_FAULT_TRACE) and gives the complete new file. Then, for every point in
// turn (each write, the sync, the close, the rename, the directory sync):
//   - the operation fails: exit 1 with the file-close error, the target is
//     the old file (or absent), no temporary file is left; a failed
//     directory sync is ignored (the new file is complete);
//   - SIGINT or SIGTERM there: the process ends by the signal, the target is
//     the old file or the complete new one, no temporary file is left;
//   - SIGKILL there: the target is the old file or the complete new one; a
//     temporary file ".NAME.XXXXXX.tmp" beside it may be left.
// Paths: an import into a new table, one that stops when the store is full
// (its partial table is written by the stop) and a merge into an existing
// table (all large enough to be written in more than one write), an export
// into an existing text, and the control file save of ctlkey.
// In-place writes (a hard-linked target): the points are the reservation,
// each write, both syncs, the cut and the close; a failure or SIGINT/SIGTERM
// leaves the old file or the complete new one; SIGKILL inside the write may
// leave it cut, but then the side copy ".NAME.XXXXXX.old" beside it holds
// the old contents.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/lexvan_export_fixture.h"
#include "tests/support/run.h"
#include "tests/support/temp_resident.h"

namespace {

using lxtest::B5;
using lxtest::Big5Char;

// Operations in the order a write of the target meets them.
const std::vector<std::string> OPS = {"write", "sync", "close", "rename", "dirsync"};
const std::vector<std::string> IN_PLACE_OPS = {"reserve", "write", "sync", "truncate", "close"};

std::map<std::string, int> CountOps(const std::string& trace) {
    std::map<std::string, int> counts;
    std::istringstream in(trace);
    std::string op;
    while (std::getline(in, op)) ++counts[op];
    return counts;
}

// Every point of a write: {op, n}.
std::vector<std::pair<std::string, int>> Points(const std::map<std::string, int>& counts, bool in_place) {
    std::vector<std::pair<std::string, int>> points;
    for (const std::string& op : in_place ? IN_PLACE_OPS : OPS) {
        auto it = counts.find(op);
        for (int n = 1; it != counts.end() && n <= it->second; ++n) points.emplace_back(op, n);
    }
    return points;
}

// A text of `lines` new keys, each on a full line (256 bytes): records of
// 256 bytes, so that 300 lines need two store blocks and two writes.
std::string FullLinesText(int lines, int first_key = 0) {
    std::string data;
    for (int i = 0; i < 126; ++i) data += Big5Char(2000 + i);
    std::string text = "/IC0 /TF0\r\n";
    for (int i = 0; i < lines; ++i) text += Big5Char(first_key + i) + " " + data + "\r\n";
    return text;
}

class FaultPoints : public ::testing::Test {
protected:
    // One program run against the temporary resident in the scratch directory.
    qltest::RunResult Run(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, const std::string& input = {}) {
        qltest::RunOptions o;
        o.env = resident_.env();
        for (const auto& [k, v] : env) o.env[k] = v;
        o.input = input;
        o.cwd = dir_.path();
        o.timeout_seconds = 60;
        return qltest::Run(program, args, o);
    }

    // The names in the directory besides the ones expected; each must be a
    // temporary file of target when `temp_allowed`, else there must be none.
    void ExpectOnly(const std::vector<std::string>& expected, const std::string& target, bool temp_allowed) {
        const std::regex temp("^\\." + std::regex_replace(target, std::regex("\\."), "\\.") +
                              "\\.[A-Za-z0-9]{6}\\.(tmp|old)$");
        for (const std::string& name : lxtest::DirEntries(dir_.path())) {
            if (std::find(expected.begin(), expected.end(), name) != expected.end()) continue;
            if (temp_allowed && std::regex_match(name, temp)) continue;
            ADD_FAILURE() << "left in the directory: " << name;
        }
    }

    // Runs `program args` (with `input` on standard input) at every point of
    // the write of `target`: `inputs` are the files it reads, `old` the
    // target's contents before each run (nullptr: no target), `fail_message`
    // and `fail_status` what a failed write gives, `min_writes` the write
    // operations the reference run must have, `ref_status` its exit status.
    void EveryPoint(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                    const std::vector<std::string>& inputs, const std::string& target, const std::string* old,
                    const std::string& fail_message, int fail_status, std::size_t min_writes, int ref_status = 0) {
        auto prepare = [&] {
            if (old != nullptr) {
                qltest::WriteFile(dir_.file(target), *old);
            } else {
                ::unlink(dir_.file(target).c_str());
            }
            ::unlink(trace_.c_str());
        };
        std::vector<std::string> files = inputs;
        files.push_back(target);
        if (!second_name_.empty()) files.push_back(second_name_);

        // Reference: the points and the complete new file.
        prepare();
        auto ref = Run(program, args, {{"QL_FAULT_TRACE", trace_}}, input);
        ASSERT_EQ(ref.status, ref_status) << ref.out;
        const std::string complete = qltest::ReadFile(dir_.file(target));
        const auto counts = CountOps(qltest::ReadFile(trace_));
        ::unlink(trace_.c_str());
        ASSERT_GE(counts.count("write") ? counts.at("write") : 0, static_cast<int>(min_writes));
        const std::map<std::string, int> once = {{"sync", 1}, {"close", 1}, {"rename", 1}, {"dirsync", 1}};
        const std::map<std::string, int> in_place = {
            {"reserve", 1}, {"sync", 2}, {"truncate", 1}, {"close", 1}, {"rename", 0}};
        for (const auto& [op, n] : in_place_ ? in_place : once) {
            ASSERT_EQ(counts.count(op) ? counts.at(op) : 0, n) << op;
        }
        if (old != nullptr) {
            ASSERT_NE(complete, *old);
        }
        RecordProperty("points", static_cast<int>(Points(counts, in_place_).size()));

        auto old_or_complete = [&](bool complete_allowed) {
            const bool exists = qltest::FileExists(dir_.file(target));
            const std::string now = exists ? qltest::ReadFile(dir_.file(target)) : std::string();
            const bool is_old = old != nullptr ? exists && now == *old : !exists;
            if (is_old) return;
            EXPECT_TRUE(complete_allowed && exists && now == complete)
                << "the target is neither the old file nor the complete new one (" << now.size() << " bytes)";
        };

        // The last point at which the new file is not complete yet.
        auto complete_after = [&](const std::string& op) { return op == (in_place_ ? "close" : "dirsync"); };
        for (const auto& [op, n] : Points(counts, in_place_)) {
            const std::string point = op + ":" + std::to_string(n);
            {
                SCOPED_TRACE("fails at " + point);
                prepare();
                auto r = Run(program, args, {{"QL_FAULT", point}}, input);
                if (op == "dirsync") {
                    EXPECT_EQ(r.status, ref_status);
                    EXPECT_EQ(qltest::ReadFile(dir_.file(target)), complete);
                } else if (in_place_ && op == "close") {
                    EXPECT_EQ(r.status, fail_status);
                    EXPECT_NE(r.out.find(fail_message), std::string::npos) << r.out;
                    EXPECT_EQ(qltest::ReadFile(dir_.file(target)), complete);
                } else {
                    EXPECT_EQ(r.status, fail_status);
                    EXPECT_NE(r.out.find(fail_message), std::string::npos) << r.out;
                    old_or_complete(false);
                }
                EXPECT_EQ(r.err, "");
                ExpectOnly(files, target, false);
            }
            for (const auto& [name, sig] : {std::pair{"int", SIGINT}, std::pair{"term", SIGTERM}}) {
                SCOPED_TRACE(std::string(name) + " at " + point);
                prepare();
                auto r = Run(program, args, {{"QL_FAULT", std::string(name) + ":" + point}}, input);
                EXPECT_EQ(r.status, 128 + sig);
                // Inside the in-place write the signal waits for its end.
                old_or_complete(complete_after(op) || (in_place_ && op != "reserve"));
                ExpectOnly(files, target, false);
            }
            {
                SCOPED_TRACE("kill at " + point);
                prepare();
                auto r = Run(program, args, {{"QL_FAULT", "kill:" + point}}, input);
                EXPECT_EQ(r.status, 128 + SIGKILL);
                if (in_place_ && op != "reserve" && op != "close") {
                    ExpectOldKept(target, old);
                } else {
                    old_or_complete(complete_after(op));
                }
                ExpectOnly(files, target, true);
                for (const std::string& name : lxtest::DirEntries(dir_.path())) {
                    if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".tmp") == 0 ||
                                            name.compare(name.size() - 4, 4, ".old") == 0)) {
                        ::unlink(dir_.file(name).c_str());
                    }
                }
            }
        }
    }

    // SIGKILL inside an in-place write: the target may be cut, but then the
    // side copy holds the old contents.
    void ExpectOldKept(const std::string& target, const std::string* old) {
        ASSERT_NE(old, nullptr);
        if (qltest::ReadFile(dir_.file(target)) == *old) return;
        bool kept = false;
        for (const std::string& name : lxtest::DirEntries(dir_.path())) {
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0)
                kept = kept || qltest::ReadFile(dir_.file(name)) == *old;
        }
        EXPECT_TRUE(kept) << "the target is changed and no side copy holds the old contents";
    }

    bool in_place_ = false;   // the target is written in place
    std::string second_name_; // a hard link to the target
    qltest::TempResident resident_;
    qltest::TempDir dir_;
    qltest::TempDir trace_dir_;
    const std::string trace_ = trace_dir_.file("trace");
    const std::string file_close_ = B5("\n!!! 檔案關閉錯誤 !!!\n\a");
};

TEST_F(FaultPoints, ImportIntoANewTable) {
    qltest::WriteFile(dir_.file("in.txt"), FullLinesText(300));
    EveryPoint(QL_LEXVAN_BIN, {"in.txt", "out.tab"}, "", {"in.txt"}, "out.tab", nullptr, file_close_, 1, 2);
}

// The store fills its third block: the stop keeps the well-formed part,
// which is committed by the stop itself.
TEST_F(FaultPoints, ImportThatStopsWithThePartOfTheTableWritten) {
    qltest::WriteFile(dir_.file("in.txt"), FullLinesText(697));
    EveryPoint(QL_LEXVAN_BIN, {"in.txt", "out.tab"}, "", {"in.txt"}, "out.tab", nullptr, file_close_, 1, 2, 1);
}

TEST_F(FaultPoints, MergeIntoAnExistingTable) {
    // The existing table: 250 records of 256 bytes; the text adds 60 more
    // and merges into some of the old ones.
    qltest::WriteFile(dir_.file("base.txt"), FullLinesText(250));
    auto made = Run(QL_LEXVAN_BIN, {"base.txt", "table.tab"}, {});
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string old = qltest::ReadFile(dir_.file("table.tab"));
    ::unlink(dir_.file("base.txt").c_str());
    std::string text = FullLinesText(60, 250);
    for (int k = 0; k < 250; k += 50) text += Big5Char(k) + " " + Big5Char(3000 + k) + Big5Char(2000) + "\r\n";
    qltest::WriteFile(dir_.file("in.txt"), text);
    EveryPoint(QL_LEXVAN_BIN, {"in.txt", "table.tab"}, "", {"in.txt"}, "table.tab", &old, file_close_, 1, 2);
}

TEST_F(FaultPoints, ExportIntoAnExistingText) {
    qltest::WriteFile(dir_.file("in.tab"), lxtest::Table(0, 0, {{B5("中"), B5("文國")}, {B5("大"), B5("學")}}));
    const std::string old = "old text";
    EveryPoint(QL_LEXVAN_BIN, {"in.tab", "out.txt"}, "", {"in.tab"}, "out.txt", &old, file_close_, 1, 1);
}

TEST_F(FaultPoints, ControlFileSaveOverAnExistingFile) {
    const std::string old = "old control file";
    // Menu 3, the name, Y to overwrite, Enter after a failure message, 0 to end.
    EveryPoint(QL_CTLKEY_BIN, {}, "3\nkeys.ctl\nY\n\n0\n", {}, "keys.ctl", &old, B5("無法開啟控制檔案:") + "keys.ctl\n",
               0, 1);
}

// A hard-linked table is merged into in place, so that both names keep it.
TEST_F(FaultPoints, MergeIntoAHardLinkedTableInPlace) {
    qltest::WriteFile(dir_.file("base.txt"), FullLinesText(250));
    auto made = Run(QL_LEXVAN_BIN, {"base.txt", "table.tab"}, {});
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string old = qltest::ReadFile(dir_.file("table.tab"));
    ::unlink(dir_.file("base.txt").c_str());
    ASSERT_EQ(::link(dir_.file("table.tab").c_str(), dir_.file("second.tab").c_str()), 0);
    in_place_ = true;
    second_name_ = "second.tab";
    qltest::WriteFile(dir_.file("in.txt"), FullLinesText(60, 250));
    EveryPoint(QL_LEXVAN_BIN, {"in.txt", "table.tab"}, "", {"in.txt"}, "table.tab", &old, file_close_, 1, 1);
    EXPECT_EQ(qltest::ReadFile(dir_.file("second.tab")), qltest::ReadFile(dir_.file("table.tab")));
}

TEST_F(FaultPoints, ControlFileSaveOverAHardLinkedFileInPlace) {
    const std::string old = "old control file";
    qltest::WriteFile(dir_.file("keys.ctl"), old);
    ASSERT_EQ(::link(dir_.file("keys.ctl").c_str(), dir_.file("second.ctl").c_str()), 0);
    in_place_ = true;
    second_name_ = "second.ctl";
    EveryPoint(QL_CTLKEY_BIN, {}, "3\nkeys.ctl\nY\n\n0\n", {}, "keys.ctl", &old, B5("無法開啟控制檔案:") + "keys.ctl\n",
               0, 1);
}

// The merge target's lock cannot be taken: the target-open error, nothing
// written; a signal between the temporary file's creation and its
// registration still removes it.
TEST_F(FaultPoints, LockFailureAndSignalRightAfterTheTemporaryFileIsMade) {
    qltest::WriteFile(dir_.file("in.txt"), FullLinesText(3));
    const std::string old = lxtest::Table(0, 0, {{Big5Char(100), Big5Char(101)}});
    qltest::WriteFile(dir_.file("table.tab"), old);
    auto r = Run(QL_LEXVAN_BIN, {"in.txt", "table.tab"}, {{"QL_FAULT", "lock:1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, lxtest::Fatal(0, "目的檔開啟錯誤"));
    EXPECT_EQ(qltest::ReadFile(dir_.file("table.tab")), old);
    for (const auto& [plan, sig] : {std::pair{"int:made:1", SIGINT}, std::pair{"term:made:1", SIGTERM}}) {
        SCOPED_TRACE(plan);
        ::unlink(dir_.file("new.tab").c_str());
        r = Run(QL_LEXVAN_BIN, {"in.txt", "new.tab"}, {{"QL_FAULT", plan}});
        EXPECT_EQ(r.status, 128 + sig);
        ExpectOnly({"in.txt", "table.tab"}, "new.tab", false);
        r = Run(QL_LEXVAN_BIN, {"in.txt", "table.tab"}, {{"QL_FAULT", plan}});
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(qltest::ReadFile(dir_.file("table.tab")), old);
        ExpectOnly({"in.txt", "table.tab"}, "table.tab", false);
    }
}

} // namespace
