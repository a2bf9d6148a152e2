// SPDX-License-Identifier: Apache-2.0
// The emulated resident's state file: where it is, how it is made, which
// files are refused, and that processes share it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "machine/interrupts.h"
#include "quilan/data_area.h"
#include "quilan/state.h"
#include "resident/resident.h"
#include "tests/support/run.h"
#include "tests/support/temp_resident.h"

namespace {

namespace area = quilan::area;

// Sets (or unsets) environment variables for a scope and forgets the mapping.
class ScopedEnv {
public:
    // A null value unsets the variable instead of setting it. The previous setting is remembered
    // first, so that the destructor can put it back.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string because the pointer from getenv may no longer be
        // valid once setenv or unsetenv has run.
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
        // A mapping made under the old environment would otherwise stay in use, so the next access
        // has to resolve the path afresh.
        quilan::ResetDataArea();
    }
    // Scopes nest: the last one made is undone first. A test declares its TempDir before its
    // ScopedEnv, so the variable and the mapping are dropped before the directory goes.
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
        quilan::ResetDataArea();
    }

private:
    std::string name_;
    std::string old_;
    // Tells a variable that was unset from one that was set to an empty string, as old_ is empty
    // in both cases.
    bool had_ = false;
};

// Keeps the permission bits and drops the file type: a regular file with st_mode 0100600 gives
// 0600. If stat fails, the test is marked as failed and the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

qltest::RunOptions WithEnv(std::map<std::string, std::string> env) {
    qltest::RunOptions options;
    options.env = std::move(env);
    return options;
}

// With no resident the registers come back as they went in: ax stays 0x9100 and bx stays 0. A
// loaded one puts its version in ax and the segment in bx. Asking is itself a use of the resident,
// so on a missing file this call can create the state.
bool Absent() {
    return resident::ResidentInfo(0x9100).ax == 0x9100 && resident::ResidentInfo(0x9100, 0).bx == 0;
}

TEST(ResidentState, FirstUseCreatesTheDefaults) {
    qltest::TempDir dir;
    const std::string path = dir.file("state");
    ScopedEnv env("QL_RESIDENT", path.c_str());
    EXPECT_EQ(quilan::StatePath(), path);
    // Asking for the path must not create anything; the ResidentInfo call below is the first real
    // use.
    EXPECT_FALSE(qltest::FileExists(path));
    const machine::Regs info = resident::ResidentInfo();
    EXPECT_EQ(info.ax, area::DEFAULT_VERSION);
    EXPECT_EQ(info.bx, area::SEGMENT);
    EXPECT_EQ(info.dl(), 0x00);
    EXPECT_EQ(ModeOf(path), 0600u);
    const std::string bytes = qltest::ReadFile(path);
    ASSERT_EQ(bytes.size(), area::SIZE);
    // The length is given explicitly, so a zero byte within the mark would not cut the expected
    // string short.
    EXPECT_EQ(bytes.substr(0, area::MARK_SIZE), std::string(reinterpret_cast<const char*>(area::MARK_BYTES), 8));
    // Nothing but the temporary-free state file is left in the directory.
    EXPECT_EQ(qltest::Run("/bin/ls", {"-A", dir.path()}).out, "state\n");
}

// The layout: fixed fields where the programs read them, and each service
// store changes its own byte alone.
TEST(ResidentState, LayoutAndStoresTouchOnlyTheirField) {
    qltest::TempResident resident;
    const std::string before = qltest::ReadFile(resident.path());
    ASSERT_EQ(before.size(), area::SIZE);
    // Reads a little-endian word: the bytes 00 1F give 0x1F00. The casts to uint8_t matter where
    // char is signed, since a byte 0xFF would otherwise widen to -1 and spoil the high half.
    const auto word = [&before](std::size_t off) {
        return static_cast<uint16_t>(static_cast<uint8_t>(before[off]) | (static_cast<uint8_t>(before[off + 1]) << 8));
    };
    EXPECT_EQ(before[area::LOADED], 1);
    EXPECT_EQ(word(area::VERSION), 0x1F00);
    // Bits 0, 11 and 13 together make 0x2801.
    EXPECT_EQ(word(area::AVAILABLE), (1 << 0) | (1 << 11) | (1 << 13));
    EXPECT_EQ(before[area::STATUS_BYTE], 0);
    // The lists are reached by a chain of offsets: the word at 0x03BE leads to the descriptor,
    // which holds an offset and an entry count for each of the two lists.
    EXPECT_EQ(word(0x03BE), area::DESCRIPTOR);
    EXPECT_EQ(word(area::DESCRIPTOR), area::LIST1);
    EXPECT_EQ(word(area::DESCRIPTOR + 2), 15);
    EXPECT_EQ(word(area::DESCRIPTOR + 4), area::LIST2);
    EXPECT_EQ(word(area::DESCRIPTOR + 6), 8);
    // Both lists are checked for 20 slots, past their counts of 15 and 8, to show that the unused
    // slots hold 0xFFFF.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(word(area::LIST1 + 2 * i), i < 15 ? area::DEFAULT_LIST1[i] : 0xFFFF) << i;
        EXPECT_EQ(word(area::LIST2 + 2 * i), i < 8 ? area::DEFAULT_LIST2[i] : 0xFFFF) << i;
    }

    // Gives the offsets, in ascending order, at which the file now differs from the first
    // snapshot. The comparison is never moved on to a later state.
    const auto changed = [&](const std::string& after) {
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] != before[i]) {
                offsets.push_back(i);
            }
        }
        return offsets;
    };
    resident::SetCodeSetHigh(13);
    EXPECT_EQ(changed(qltest::ReadFile(resident.path())), std::vector<std::size_t>{area::CODE_SET_HIGH});
    // The field goes back to its initial 0 before the next store; otherwise its offset would show
    // up in the next comparison as well.
    resident::SetCodeSetHigh(0);
    resident::SetCodeSetLow(11);
    EXPECT_EQ(changed(qltest::ReadFile(resident.path())), std::vector<std::size_t>{area::CODE_SET_LOW});
    resident::SetCodeSetLow(0);
    resident::SetChineseMode();
    EXPECT_EQ(changed(qltest::ReadFile(resident.path())), std::vector<std::size_t>{area::CHINESE_MODE});
}

TEST(ResidentState, DefaultPathsWithoutQlResident) {
    ScopedEnv no_explicit("QL_RESIDENT", nullptr);
    {
        qltest::TempDir runtime;
        ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().c_str());
        EXPECT_EQ(quilan::StatePath(), runtime.path() + "/quilan/resident");
        // This call makes both the directory and the file, so the modes can be checked only after
        // it.
        EXPECT_FALSE(Absent());
        EXPECT_EQ(ModeOf(runtime.path() + "/quilan"), 0700u);
        EXPECT_EQ(ModeOf(runtime.path() + "/quilan/resident"), 0600u);
    }
    {
        // A directory others can enter is refused like a loose state file.
        qltest::TempDir runtime;
        // The umask may clear bits from the mode given to mkdir, so the chmod that follows makes
        // 0755 certain.
        ASSERT_EQ(::mkdir((runtime.path() + "/quilan").c_str(), 0755), 0);
        ::chmod((runtime.path() + "/quilan").c_str(), 0755);
        ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().c_str());
        testing::internal::CaptureStderr();
        EXPECT_TRUE(Absent());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("0700"), std::string::npos) << err;
        EXPECT_FALSE(qltest::FileExists(runtime.path() + "/quilan/resident"));
    }
    // Without a runtime directory the file is under the home directory
    // (only named here; DefaultPathOrder has the other cases).
    qltest::TempDir home;
    ScopedEnv no_xdg("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv no_state("XDG_STATE_HOME", nullptr);
    ScopedEnv scratch_home("HOME", home.path().c_str());
    EXPECT_EQ(quilan::StatePath(), home.path() + "/.local/state/quilan/resident");
}

TEST(ResidentState, RefusedFilesCountAsAbsent) {
    struct Case {
        const char* name;
        std::string bytes; // file content; empty: a valid state file
        mode_t mode;
        const char* reason; // part of the message
    };
    const std::vector<Case> cases = {
        {"writable by others", "", 0606, "writable by group or others"},
        {"writable by group", "", 0620, "writable by group or others"},
        {"empty", std::string(), 0600, "size 0"},
        {"short", std::string(100, 'x'), 0600, "size 100"},
        {"long", std::string(area::SIZE + 1, '\0'), 0600, "size 65537"},
        {"no mark", std::string(area::SIZE, '\0'), 0600, "no mark"},
    };
    for (const Case& c : cases) {
        qltest::TempDir dir;
        const std::string path = dir.file("state");
        // The name decides how the file is made, because the bytes are empty both for the valid
        // files with loose modes and for the file of size 0. In the "writable" cases the content
        // is sound, so the mode alone can cause the refusal.
        if (std::string(c.name).find("writable") != std::string::npos) {
            std::string error;
            ASSERT_TRUE(quilan::LoadResident(path, quilan::Settings{}, error)) << error;
        } else {
            qltest::WriteFile(path, c.bytes);
        }
        // Set after the file exists, so the umask has no part in the result.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const std::string content = qltest::ReadFile(path);
        ScopedEnv env("QL_RESIDENT", path.c_str());
        testing::internal::CaptureStderr();
        // Three ways in are tried: the service call, the segment lookup and a direct read. Each
        // has to report absence in its own form, and together they give the message several
        // chances to repeat.
        EXPECT_TRUE(Absent()) << c.name;
        EXPECT_EQ(machine::SegmentBase(area::SEGMENT), nullptr) << c.name;
        EXPECT_EQ(resident::PeekWord(area::SEGMENT, 0x03BE), 0) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(path), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
        // One message per file, however many calls.
        EXPECT_EQ(err.find(path), err.rfind(path)) << err;
        // The file is left as it was, and qlemu refuses it too.
        EXPECT_EQ(qltest::ReadFile(path), content) << c.name;
        // The program runs as a separate process after the capture has ended, so its message is
        // read from the run result.
        const qltest::RunResult run = qltest::Run(QL_QLEMU_BIN, {"status"}, WithEnv({{"QL_RESIDENT", path}}));
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
}

// Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
// plain blocking open would stall the test instead of failing it.
TEST(ResidentState, NoRegularFileIsRefusedWithoutHanging) {
    qltest::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string subdir = dir.file("dir");
    ASSERT_EQ(::mkdir(subdir.c_str(), 0700), 0);
    for (const auto& [path, reason] : {std::pair{fifo, "not a regular file"}, std::pair{subdir, "cannot open"}}) {
        ScopedEnv env("QL_RESIDENT", path.c_str());
        testing::internal::CaptureStderr();
        EXPECT_TRUE(Absent()) << path;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(reason), std::string::npos) << err;
    }
}

TEST(ResidentState, FileOfAnotherUserIsRefused) {
    qltest::TempDir dir;
    const std::string path = dir.file("state");
    std::string error;
    // Made as a valid file first, so that the owner is the one thing wrong with it. Root can open
    // it whoever owns it, so the refusal has to come from an ownership check.
    ASSERT_TRUE(quilan::LoadResident(path, quilan::Settings{}, error)) << error;
    // Root may give it away (not in a user namespace that maps one uid).
    if (::chown(path.c_str(), 4321, 4321) != 0) {
        GTEST_SKIP() << "cannot give a file to another user (needs root): " << std::strerror(errno);
    }
    ScopedEnv env("QL_RESIDENT", path.c_str());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Absent());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("owned by another user"), std::string::npos) << err;
}

TEST(ResidentState, QlResidentChoosesTheFile) {
    qltest::ResidentOptions first;
    first.version = 0x1234;
    qltest::TempResident a(first);
    EXPECT_EQ(resident::ResidentInfo().ax, 0x1234);
    {
        qltest::ResidentOptions second;
        second.version = 0x2345;
        qltest::TempResident b(second);
        EXPECT_EQ(resident::ResidentInfo().ax, 0x2345);
    }
    // Once b is gone, the first file has to be in effect again with its own version.
    EXPECT_EQ(resident::ResidentInfo().ax, 0x1234);
}

// A word one process writes is read by the other at once: the file is
// mapped shared, each side maps it on its own.
TEST(ResidentState, TwoProcessesShareTheResident) {
    qltest::TempResident resident;
    // The third word of the first list, at index 2.
    const uint16_t slot = area::LIST1 + 4;
    ASSERT_NE(machine::SegmentBase(area::SEGMENT), nullptr); // mapped before the fork
    // One pipe for each direction. They fix the order: the child writes 0xC0DE, the parent reads
    // it and answers with 0xBEEF, then the child reads that.
    int to_child[2] = {-1, -1};
    int to_parent[2] = {-1, -1};
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(to_parent), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child gathers its results in ok and reports them by exit status, since a failed
    // expectation there would not reach the parent's test run. It leaves through _exit, so the
    // destructors of the objects copied by the fork do not run twice.
    if (pid == 0) {
        quilan::ResetDataArea(); // a mapping of its own
        char c = 0;
        resident::PokeWord(area::SEGMENT, slot, 0xC0DE);
        bool ok = ::write(to_parent[1], "w", 1) == 1;
        ok = ok && ::read(to_child[0], &c, 1) == 1;
        ok = ok && resident::PeekWord(area::SEGMENT, slot) == 0xBEEF;
        // Code set 11 is 0xB and sits in the high half of dl, which gives 0xB0 with the low half
        // at 0.
        ok = ok && resident::ResidentInfo().dl() == 0xB0;
        ::_exit(ok ? 0 : 1);
    }
    char c = 0;
    // Blocks until the child has stored its word; without this the next read could come too early.
    ASSERT_EQ(::read(to_parent[0], &c, 1), 1);
    EXPECT_EQ(resident::PeekWord(area::SEGMENT, slot), 0xC0DE);
    resident::PokeWord(area::SEGMENT, slot, 0xBEEF);
    resident::SetCodeSetHigh(11);
    // Sent after both stores, as the child checks them as soon as this byte arrives.
    ASSERT_EQ(::write(to_child[1], "r", 1), 1);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) {
        ::close(fd);
    }
}

// Processes started together on a missing file all find one whole state.
TEST(ResidentState, SimultaneousFirstUseMakesOneWholeFile) {
    qltest::TempDir dir;
    const std::string path = dir.file("state");
    ScopedEnv env("QL_RESIDENT", path.c_str());
    int go[2] = {-1, -1};
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 8; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child closes its copy of the write end first. The read below ends when no process
        // holds that end open, so a child that kept it would wait for ever.
        if (pid == 0) {
            ::close(go[1]);
            // No byte is ever sent; the read returns 0 at end of file.
            char c = 0;
            (void)::read(go[0], &c, 1); // wait until all are started
            const machine::Regs r = resident::ResidentInfo();
            ::_exit(r.ax == area::DEFAULT_VERSION && r.bx == area::SEGMENT ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]); // releases them all at once
    for (pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(qltest::ReadFile(path).size(), area::SIZE);
    // A temporary file left behind by a process that lost the race would show up in this listing.
    EXPECT_EQ(qltest::Run("/bin/ls", {"-A", dir.path()}).out, "state\n");
}

TEST(ResidentState, UnloadAndLoadSeenAtOnce) {
    qltest::TempResident resident;
    // Also gets the state into use in this process before another one changes it. ResetDataArea is
    // not called between the steps below, so the changes have to be noticed without it.
    ASSERT_FALSE(Absent());
    const qltest::RunResult unload = qltest::Run(QL_QLEMU_BIN, {"unload"}, WithEnv(resident.env()));
    ASSERT_EQ(unload.status, 0) << unload.err;
    EXPECT_TRUE(Absent());
    // The version argument is read as hexadecimal: "2000" becomes 0x2000.
    const qltest::RunResult load = qltest::Run(QL_QLEMU_BIN, {"load", "--version", "2000"}, WithEnv(resident.env()));
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(resident::ResidentInfo().ax, 0x2000);
    resident.Unload();
    EXPECT_TRUE(Absent());
}

} // namespace
