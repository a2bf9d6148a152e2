// SPDX-License-Identifier: Apache-2.0
// The lock of the code-set run record in the data area (0818h: the holder's
// pid and start time in one word). A lock whose holder is gone, or whose pid
// now names another process, is taken over; a lock word of the earlier
// layout (0800h, a pid alone) never hangs a run; a live holder is waited for
// a second at most, then the run ends with status 1 and a line naming the
// resident and the holder; a handled signal ends the run while it waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/run.h"
#include "tests/support/temp_resident.h"

namespace {

constexpr off_t EARLIER_LOCK = 0x0800;
constexpr off_t LOCK = 0x0818;

// Field 22 of /proc/PID/stat: the start time in clock ticks after boot.
uint64_t StartTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    return std::stoull(field);
}

// A child that waits until it is killed.
class Holder {
public:
    Holder() {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the test
            for (;;) pause();
        }
    }
    ~Holder() { Stop(); }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class RunLock : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/proc/self/stat", R_OK) != 0) GTEST_SKIP() << "no /proc: start times cannot be read";
        qltest::WriteFile(dir_.file("in.tab"), qltest::ReadFile(QL_SOURCE_DIR "/samples/assoc_chars.tab"));
        auto first = Lexvan(); // the state file made
        ASSERT_EQ(first.status, 0) << first.err;
    }

    void Poke(off_t at, uint64_t value, int size) {
        const int fd = open(resident_.path().c_str(), O_WRONLY);
        const bool written = fd >= 0 && pwrite(fd, &value, static_cast<std::size_t>(size), at) == size;
        if (fd >= 0) close(fd);
        EXPECT_TRUE(written) << resident_.path();
    }
    // The bytes at `at` (-1 when they cannot be read).
    uint64_t Peek(off_t at, int size) {
        uint64_t value = 0;
        const int fd = open(resident_.path().c_str(), O_RDONLY);
        const bool read = fd >= 0 && pread(fd, &value, static_cast<std::size_t>(size), at) == size;
        if (fd >= 0) close(fd);
        return read ? value : ~uint64_t{0};
    }
    void HoldBy(pid_t pid, uint64_t start) { Poke(LOCK, static_cast<uint64_t>(pid) << 32 | (start & 0xFFFFFFFFu), 8); }

    qltest::RunResult Lexvan() {
        ::unlink(dir_.file("out.txt").c_str());
        qltest::RunOptions o;
        o.env = resident_.env();
        o.cwd = dir_.path();
        return qltest::Run(QL_LEXVAN_BIN, {"in.tab", "out.txt"}, o);
    }

    qltest::TempResident resident_;
    qltest::TempDir dir_;
};

TEST_F(RunLock, ALockOfTheEarlierLayoutDoesNotHang) {
    // A live process's pid alone at 0800h: this test's own.
    Poke(EARLIER_LOCK, static_cast<uint32_t>(getpid()), 4);
    auto r = Lexvan();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Peek(EARLIER_LOCK, 4), 0u);
    EXPECT_EQ(Peek(LOCK, 8), 0u);
}

TEST_F(RunLock, ALockWhoseHolderIsGoneIsTakenOver) {
    pid_t dead = 0;
    uint64_t dead_start = 0;
    {
        Holder h;
        dead = h.pid();
        dead_start = StartTime(dead);
    }
    HoldBy(dead, dead_start);
    auto r = Lexvan();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Peek(LOCK, 8), 0u);

    // A live process with that pid's number but another start: the holder is gone too.
    Holder other;
    HoldBy(other.pid(), StartTime(other.pid()) + 1);
    r = Lexvan();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Peek(LOCK, 8), 0u);
}

TEST_F(RunLock, ALiveHolderIsWaitedForASecondAtMost) {
    Holder h;
    const uint64_t start = StartTime(h.pid());
    HoldBy(h.pid(), start);
    auto r = Lexvan();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lexvan: resident " + resident_.path() + ": its code-set run record is held by process " +
                         std::to_string(h.pid()) + " (started at " + std::to_string(start & 0xFFFFFFFFu) +
                         " clock ticks after boot), still after a second; given up (QL_RESIDENT names another "
                         "state file)\n");
    EXPECT_FALSE(qltest::FileExists(dir_.file("out.txt")));
    h.Stop(); // this process reads the resident too: not while the lock is held
    r = Lexvan();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(resident_.code_set_high(), 0);
    EXPECT_EQ(resident_.code_set_low(), 0);
}

TEST_F(RunLock, ASignalEndsTheWait) {
    Holder h;
    HoldBy(h.pid(), StartTime(h.pid()));
    qltest::TempDir scratch;
    ::unlink(dir_.file("out.txt").c_str());
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        for (const auto& [k, v] : resident_.env()) setenv(k.c_str(), v.c_str(), 1);
        const int null = open("/dev/null", O_RDWR);
        const int err = open(scratch.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        if (chdir(dir_.path().c_str()) != 0) _exit(126);
        execl(QL_LEXVAN_BIN, QL_LEXVAN_BIN, "in.tab", "out.txt", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // well inside the second of the wait
    kill(run, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(qltest::ReadFile(scratch.file("err")), ""); // ended by the signal, not by giving up
    EXPECT_FALSE(qltest::FileExists(dir_.file("out.txt")));
    h.Stop();
}

} // namespace
