// SPDX-License-Identifier: Apache-2.0
// Running out of memory is a message and status 1, never an abort: lexvan's
// merge and qltab's merge under address-space limits from 128 KiB above
// the lowest at which the program runs at all (its usage or version) up to
// enough for the whole run. At every limit the run ends with a message and status 1 (the
// out-of-memory message, or the resident's absence when its mapping is what
// fails), or completes; the table is the old
// one or the complete new one, and no temporary file is left. Some limit in
// the sweep must give the message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/lexvan_export_fixture.h"
#include "tests/support/run.h"
#include "tests/support/temp_resident.h"

namespace {

using lxtest::B5;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UNDER_SANITIZER = true;
#else
constexpr bool UNDER_SANITIZER = false;
#endif
#else
constexpr bool UNDER_SANITIZER = false;
#endif

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        if (UNDER_SANITIZER) GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
        // A table of three blocks: 690 records of 250 bytes.
        std::string data;
        for (int i = 0; i < 123; ++i) data += lxtest::Big5Char(2000 + i);
        std::string text = "/IC0 /TF0\r\n";
        for (int k = 0; k < 690; ++k) text += lxtest::Big5Char(k) + " " + data + "\r\n";
        qltest::WriteFile(dir_.file("base.txt"), text);
        auto made = Run(QL_LEXVAN_BIN, {"base.txt", "table.tab"}, 0);
        ASSERT_EQ(made.status, 0);
        old_ = qltest::ReadFile(dir_.file("table.tab"));
        std::string add = "/IC0 /TF0\r\n";
        for (int k = 0; k < 600; ++k) add += lxtest::Big5Char(k) + " " + lxtest::Big5Char(3000 + k % 70) + "\r\n";
        qltest::WriteFile(dir_.file("add.txt"), add);
        std::string utf8 = "/UTF8 /CS0 /TF0\n";
        for (int k = 0; k < 3000; ++k) utf8 += "中 文國心華間央大學家小人陸海\n";
        qltest::WriteFile(dir_.file("add.utf8.txt"), utf8);
    }

    // The program under an address-space limit of `kib` KiB (0: none).
    qltest::RunResult Run(const std::string& program, const std::vector<std::string>& args, int kib) {
        qltest::RunOptions o;
        o.env = resident_.env();
        o.env["LC_ALL"] = "C";
        o.env["LANG"] = "C";
        o.cwd = dir_.path();
        if (kib == 0) return qltest::Run(program, args, o);
        std::vector<std::string> shell{"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"", program};
        shell.insert(shell.end(), args.begin(), args.end());
        return qltest::Run("/bin/sh", shell, o);
    }

    // Every limit in steps of `step` KiB, from the lowest at which the
    // program runs at all (`probe` gives status `probe_status` and the output
    // it gives without a limit: below that the run time itself has no room),
    // up to a complete run.
    void Sweep(const std::string& program, const std::vector<std::string>& args, const std::string& message,
               const std::vector<std::string>& probe, int probe_status, int step) {
        const auto free_run = Run(program, probe, 0);
        ASSERT_EQ(free_run.status, probe_status);
        int from = step;
        for (;; from += step) {
            ASSERT_LT(from, 1 << 20) << "the probe never ran";
            const auto r = Run(program, probe, from);
            if (r.status == probe_status && r.out == free_run.out) break;
        }
        RecordProperty("lowest_limit_kib", from);
        // Just above it the C++ run time may find no room even for the
        // exception object of a failed allocation (std::terminate): the sweep
        // starts where a run has room for its own stop.
        from += 128;
        qltest::WriteFile(dir_.file("table.tab"), old_);
        auto whole = Run(program, args, 0);
        ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
        const std::string complete = qltest::ReadFile(dir_.file("table.tab"));
        ASSERT_NE(complete, old_);
        int stops = 0;
        for (int kib = from;; kib += step) {
            SCOPED_TRACE("ulimit -v " + std::to_string(kib));
            ASSERT_LT(kib, 1 << 20) << "no limit let the run complete";
            qltest::WriteFile(dir_.file("table.tab"), old_);
            auto r = Run(program, args, kib);
            for (const std::string& name : lxtest::DirEntries(dir_.path())) {
                EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left: " << name;
            }
            const std::string now = qltest::ReadFile(dir_.file("table.tab"));
            if (r.status == 127) { // the loader could not map the program
                EXPECT_EQ(now, old_);
                continue;
            }
            if (r.status == 0) {
                EXPECT_EQ(now, complete);
                break;
            }
            // Any stop of the program's own (the resident's mapping may be
            // what fails: the absence message), the table as it was.
            ASSERT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_FALSE(r.out.empty() && r.err.empty());
            EXPECT_EQ(now, old_);
            if ((r.out + r.err).find(message) != std::string::npos) ++stops;
        }
        EXPECT_GT(stops, 0) << "no limit gave the out-of-memory message";
    }

    qltest::TempResident resident_;
    qltest::TempDir dir_;
    std::string old_;
};

TEST_F(OutOfMemory, LexvanMergeStopsWithTheOutOfMemoryMessage) {
    Sweep(QL_LEXVAN_BIN, {"add.txt", "table.tab"}, B5("\n!!! 記憶體不足, 轉換中止 !!!\n\a"), {}, 1, 64);
}

TEST_F(OutOfMemory, QltabMergeSaysOutOfMemory) {
    Sweep(QL_QLTAB_BIN, {"merge", "add.utf8.txt", "table.tab"}, "out of memory\n", {"--version"}, 0, 64);
}

} // namespace
