// SPDX-License-Identifier: Apache-2.0
// SafeFile: the target is either the old file or the complete new one, and
// no temporary file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "host/safe_file.h"
#include "tests/support/other_user.h"
#include "tests/support/run.h"

namespace {

using host::FaultOp;
using host::SafeFile;
using qltest::ReadFile;
using qltest::TempDir;
using qltest::WriteFile;

std::string ReadAllFrom(int fd) {
    std::string all;
    char buf[4096];
    for (ssize_t n = 0; (n = read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    return all;
}

int CountEntries(const std::string& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

class SafeFileTest : public ::testing::Test {
protected:
    void TearDown() override {
        host::SetFaultPlan(nullptr);
        host::ReleaseHeldSignals(); // held after a failed restore
    }
    TempDir dir;
};

TEST_F(SafeFileTest, CommitReplacesTargetAndKeepsPermissionBits) {
    std::string target = dir.file("table");
    WriteFile(target, "old contents");
    chmod(target.c_str(), 0640);
    SafeFile f;
    ASSERT_TRUE(f.Open(target));
    EXPECT_FALSE(f.in_place());
    ASSERT_TRUE(f.Write("new", 3));
    EXPECT_EQ(ReadFile(target), "old contents"); // untouched until Commit
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(ReadFile(target), "new");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(CountEntries(dir.path()), 1);
}

TEST_F(SafeFileTest, AbandonAndDestructionLeaveTargetAsItWas) {
    std::string target = dir.file("table");
    WriteFile(target, "old");
    {
        SafeFile f;
        ASSERT_TRUE(f.Open(target));
        ASSERT_TRUE(f.Write(std::string(200000, 'x').data(), 200000)); // past the buffer
        EXPECT_TRUE(qltest::FileExists(f.temp_path()));
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(CountEntries(dir.path()), 1);

    std::string fresh = dir.file("fresh");
    {
        SafeFile f;
        ASSERT_TRUE(f.Open(fresh));
        f.Abandon();
    }
    EXPECT_FALSE(qltest::FileExists(fresh));
}

TEST_F(SafeFileTest, SymbolicLinkStaysALink) {
    std::filesystem::create_directory(dir.file("real"));
    std::string real = dir.file("real/table");
    WriteFile(real, "old");
    std::string link = dir.file("link");
    ASSERT_EQ(symlink("real/table", link.c_str()), 0);
    SafeFile f;
    ASSERT_TRUE(f.Open(link));
    ASSERT_TRUE(f.Write("new", 3));
    ASSERT_TRUE(f.Commit());
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(real), "new");
    EXPECT_EQ(CountEntries(dir.file("real")), 1);
}

TEST_F(SafeFileTest, DirectoryOrMissingDirectoryCannotBeOpened) {
    SafeFile f;
    EXPECT_FALSE(f.Open(dir.path()));
    EXPECT_FALSE(f.Open(dir.file("no/such/dir/file")));
    EXPECT_FALSE(f.Open(""));
}

// Every operation that can fail on the way to the rename, at each point.
TEST_F(SafeFileTest, InjectedFailureKeepsOldTargetAndLeavesNoTemporary) {
    struct Case {
        const char* plan;
    } cases[] = {{"write:1"}, {"write:2"}, {"write:3"}, {"sync:1"}, {"close:1"}, {"rename:1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        std::string target = dir.file("table");
        WriteFile(target, "old");
        host::SetFaultPlan(c.plan);
        SafeFile f;
        ASSERT_TRUE(f.Open(target));
        std::string chunk(70000, 'n'); // each chunk is one write of the buffer
        bool wrote = true;
        for (int i = 0; i < 4; ++i) wrote = f.Write(chunk.data(), chunk.size()) && wrote;
        bool committed = f.Commit();
        EXPECT_FALSE(wrote && committed);
        EXPECT_TRUE(ReadFile(target) == "old");
        EXPECT_EQ(CountEntries(dir.path()), 1);
    }
}

TEST_F(SafeFileTest, UnwritableDirectoryIsWrittenInPlaceOnlyAtCommit) {
    std::filesystem::create_directory(dir.file("ro"));
    std::string target = dir.file("ro/table");
    WriteFile(target, "old");
    chmod(dir.file("ro").c_str(), 0500);
    auto body = [&]() -> std::string {
        {
            SafeFile f;
            if (!f.Open(target)) return "first open refused";
            if (!f.in_place()) return "not in place";
            if (!f.Write("abandoned", 9)) return "write";
        }
        if (ReadFile(target) != "old") return "abandoned bytes reached the target";
        SafeFile f;
        if (!f.Open(target) || !f.Write("new", 3) || !f.Commit()) return "second write failed";
        return "";
    };
    std::string result;
    if (geteuid() == 0) {
        if (const std::string why = qltest::CannotRunAs(qltest::OTHER_USER, {qltest::ScratchParent()}); !why.empty())
            GTEST_SKIP() << why;
        // Root writes any directory: the user the files are handed to does not.
        chmod(dir.path().c_str(), 0755);
        qltest::GiveTo(dir.file("ro"), qltest::OTHER_USER);
        qltest::GiveTo(target, qltest::OTHER_USER);
        result = qltest::AsUser(qltest::OTHER_USER, body);
        if (result.rfind("cannot switch", 0) == 0) GTEST_SKIP() << result;
    } else {
        result = body();
    }
    EXPECT_EQ(result, "");
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(CountEntries(dir.file("ro")), 1);
}

// Regression: a FIFO or a device (as root: /dev/null) was replaced by a
// regular file through the rename.
TEST_F(SafeFileTest, FifoIsWrittenThroughNeverReplaced) {
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // so that the writer's open does not wait
    ASSERT_GE(reader, 0);
    {
        SafeFile f;
        ASSERT_TRUE(f.Open(fifo));
        EXPECT_TRUE(f.in_place());
        ASSERT_TRUE(f.Write("through", 7));
        EXPECT_TRUE(f.Commit());
    }
    char received[16] = {};
    EXPECT_EQ(read(reader, received, sizeof received), 7);
    close(reader);
    EXPECT_EQ(std::string(received), "through");
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(CountEntries(dir.path()), 1);
}

// A host whose signal handler only notes the signal (an interpreter's, with
// no SA_RESTART): with an interrupt check, a write that blocks on a FIFO no
// one reads stops at the signal with EINTR; without one it goes on until
// the reader takes every byte.
TEST_F(SafeFileTest, InterruptCheckStopsAWriteThatASignalCutsShort) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    static std::atomic<bool> noted{false};
    struct sigaction sa {};
    struct sigaction old {};
    sa.sa_handler = [](int) { noted = true; };
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    const std::string bytes(std::size_t{1} << 20, 'x'); // far more than the FIFO holds
    for (const bool with_check : {true, false}) {
        SCOPED_TRACE(with_check ? "with a check" : "without a check");
        noted = false;
        host::SetInterruptCheck(with_check ? +[] { return noted.load(); } : nullptr);
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        SafeFile f;
        ASSERT_TRUE(f.Open(fifo));
        ASSERT_TRUE(f.Write(bytes.data(), bytes.size()));
        std::atomic<bool> done{false};
        const pthread_t writer = pthread_self();
        std::string got;
        std::thread other([&] {
            for (int i = 0; i < 5 && !done; ++i) {
                usleep(50 * 1000);
                pthread_kill(writer, SIGUSR1);
            }
            if (!with_check) {
                fcntl(reader, F_SETFL, 0);
                got = ReadAllFrom(reader);
            }
        });
        const bool committed = f.Commit();
        const int error = f.error();
        done = true;
        other.join();
        close(reader);
        EXPECT_TRUE(noted);
        if (with_check) {
            EXPECT_FALSE(committed);
            EXPECT_EQ(error, EINTR);
        } else {
            EXPECT_TRUE(committed);
            EXPECT_EQ(got.size(), bytes.size());
        }
    }
    host::SetInterruptCheck(nullptr);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(CountEntries(dir.path()), 1);
}

TEST_F(SafeFileTest, DeviceIsWrittenThroughNeverReplaced) {
    std::string null = dir.file("null");
    if (const std::string why = qltest::MakeNullDevice(null); !why.empty()) GTEST_SKIP() << why;
    SafeFile f;
    ASSERT_TRUE(f.Open(null));
    ASSERT_TRUE(f.Write("gone", 4));
    EXPECT_TRUE(f.Commit());
    struct stat st {};
    ASSERT_EQ(lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(CountEntries(dir.path()), 1);
}

// A hard-linked target is written in place (both names keep one file), and
// every failure of that write leaves the old contents, longer or shorter
// than the new ones.
TEST_F(SafeFileTest, InPlaceWriteKeepsLinksAndOldContentsOnEveryFailure) {
    const std::string target = dir.file("table");
    const std::string other = dir.file("other");
    struct Case {
        const char* plan;
        std::string old;
        std::string written;
    } cases[] = {
        {"", "old contents, longer than the new", "new"},
        {"", "old", "new contents, longer than the old"},
        {"reserve:1", "old", "new contents"},
        {"write:1", "old contents", "new"},
        {"sync:1", "old", "new contents"},
        {"truncate:1", "old contents, longer", "new"},
        {"sync:2", "old contents, longer", "new"},
        {"close:1", "old", "new contents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("plan ") + c.plan);
        ::unlink(target.c_str());
        ::unlink(other.c_str());
        WriteFile(target, c.old);
        ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
        host::SetFaultPlan(c.plan);
        SafeFile f;
        ASSERT_TRUE(f.Open(target));
        EXPECT_TRUE(f.in_place());
        ASSERT_TRUE(f.Write(c.written.data(), c.written.size()));
        const bool committed = f.Commit();
        const bool fails = c.plan[0] != '\0' && std::string(c.plan) != "close:1";
        EXPECT_EQ(committed, c.plan[0] == '\0');
        EXPECT_EQ(ReadFile(target), fails ? c.old : c.written);
        struct stat st {};
        ASSERT_EQ(stat(other.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 2u);
        EXPECT_EQ(ReadFile(other), ReadFile(target));
        EXPECT_EQ(CountEntries(dir.path()), 2); // no side copy left
    }
}

// The old contents cannot be put back: the side copy beside the target is
// all that is left of them, and it stays.
TEST_F(SafeFileTest, FailedRestoreLeavesTheSideCopy) {
    const std::string target = dir.file("table");
    WriteFile(target, "old contents");
    ASSERT_EQ(link(target.c_str(), dir.file("other").c_str()), 0);
    host::SetFaultPlan("truncate:1,restore:1");
    SafeFile f;
    ASSERT_TRUE(f.Open(target));
    ASSERT_TRUE(f.Write("new", 3));
    EXPECT_FALSE(f.Commit());
    EXPECT_TRUE(f.damaged());
    EXPECT_EQ(f.kept_copy().substr(f.kept_copy().rfind('/') + 1).substr(0, 7), ".table.");
    // The handled signals wait until the damage has been named.
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGINT), 1);
    host::ReleaseHeldSignals();
    sigprocmask(SIG_BLOCK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGINT), 0);
    std::vector<std::string> sides;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename();
        if (name != "table" && name != "other") sides.push_back(name);
    }
    ASSERT_EQ(sides.size(), 1u);
    EXPECT_TRUE(std::regex_match(sides[0], std::regex("^\\.table\\.[A-Za-z0-9]{6}\\.old$"))) << sides[0];
    EXPECT_EQ(ReadFile(dir.file(sides[0])), "old contents");
    struct stat st {};
    ASSERT_EQ(stat(dir.file(sides[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Past RLIMIT_FSIZE the write fails (SIGXFSZ does not end the process) and
// the target is kept, replaced or written in place.
TEST_F(SafeFileTest, FileSizeLimitFailsTheWriteAndKeepsTheTarget) {
    const std::string target = dir.file("table");
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "in place" : "replaced");
        WriteFile(target, "old");
        if (linked) {
            ASSERT_EQ(link(target.c_str(), dir.file("other").c_str()), 0);
        }
        const std::string result = qltest::InChild([&]() -> std::string {
            struct rlimit limit {
                4096, 4096
            };
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit";
            SafeFile f;
            if (!f.Open(target)) return "open";
            if (f.in_place() != linked) return "mode";
            std::string big(100000, 'x');
            if (f.Write(big.data(), big.size()) && f.Commit()) return "committed past the limit";
            if (f.problem() != host::FileProblem::SizeLimit) return "not named as the size limit";
            return "";
        });
        EXPECT_EQ(result, "");
        EXPECT_EQ(ReadFile(target), "old");
        EXPECT_EQ(CountEntries(dir.path()), linked ? 2 : 1);
        ::unlink(dir.file("other").c_str());
    }
}

// An in-place target whose old contents cannot be kept in memory is refused
// (the target open error), not a crash; it stays as it was.
TEST_F(SafeFileTest, InPlaceTargetTooLargeToKeepIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not fit the sanitizer";
#endif
    const std::string target = dir.file("table");
    WriteFile(target, "old");
    ASSERT_EQ(truncate(target.c_str(), off_t{1} << 30), 0); // sparse
    ASSERT_EQ(link(target.c_str(), dir.file("other").c_str()), 0);
    const std::string result = qltest::InChild([&]() -> std::string {
        struct rlimit limit {
            std::size_t{512} << 20, std::size_t{512} << 20
        };
        if (setrlimit(RLIMIT_AS, &limit) != 0) return "setrlimit";
        SafeFile f;
        if (f.Open(target)) return "opened";
        return f.problem() == host::FileProblem::TooLarge ? "" : "not named as too large";
    });
    EXPECT_EQ(result, "");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, off_t{1} << 30);
    char head[4] = {};
    const int fd = open(target.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, head, 3, 0), 3);
    close(fd);
    EXPECT_STREQ(head, "old");
    EXPECT_EQ(CountEntries(dir.path()), 2);
}

// Regression: a name of an open descriptor was resolved to the file it is
// open on and replaced by a rename (lexvan t.tab /dev/stdout >> log lost the
// log). It is written through the descriptor: at its offset, in its append
// mode, the file kept; a descriptor open only for reading is refused.
TEST_F(SafeFileTest, NameOfADescriptorIsWrittenThroughIt) {
    const std::string log = dir.file("log");
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        SCOPED_TRACE(prefix);
        WriteFile(log, "earlier\n");
        struct stat before {};
        ASSERT_EQ(stat(log.c_str(), &before), 0);
        const int appending = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const int at_start = open(log.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(appending, 0);
        ASSERT_GE(at_start, 0);
        for (const auto& [fd, bytes] : {std::pair{appending, "appended\n"}, std::pair{at_start, "EARLIER"}}) {
            SafeFile f;
            ASSERT_TRUE(f.Open(prefix + std::to_string(fd)));
            EXPECT_TRUE(f.in_place());
            ASSERT_TRUE(f.Write(bytes, std::strlen(bytes)));
            ASSERT_TRUE(f.Commit());
        }
        EXPECT_EQ(lseek(at_start, 0, SEEK_CUR), 7); // the descriptor's own offset moved
        close(appending);
        close(at_start);
        EXPECT_EQ(ReadFile(log), "EARLIER\nappended\n");
        struct stat after {};
        ASSERT_EQ(stat(log.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(CountEntries(dir.path()), 1);

        const int reading = open(log.c_str(), O_RDONLY | O_CLOEXEC);
        SafeFile f;
        EXPECT_FALSE(f.Open(prefix + std::to_string(reading)));
        EXPECT_EQ(f.error(), EBADF);
        close(reading);
        EXPECT_FALSE(f.Open(prefix + "999")); // not open
        EXPECT_EQ(f.error(), EBADF);
    }
}

// A terminal is written through, never replaced (the slave side of a
// pseudo-terminal, read back on the master side).
TEST_F(SafeFileTest, TerminalIsWrittenThroughNeverReplaced) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminals here";
    const std::string slave = ptsname(master);
    const int held = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); // the terminal stays up
    ASSERT_GE(held, 0);
    {
        SafeFile f;
        ASSERT_TRUE(f.Open(slave));
        EXPECT_TRUE(f.in_place());
        ASSERT_TRUE(f.Write("typed", 5));
        ASSERT_TRUE(f.Commit());
    }
    char received[16] = {};
    EXPECT_EQ(read(master, received, 5), 5);
    EXPECT_STREQ(received, "typed");
    struct stat st {};
    EXPECT_EQ(stat(slave.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    close(held);
    close(master);
}

// A table locked and read through the name of a descriptor (a merge into
// /dev/fd/3 3<> t.tab) is replaced as the file it is: written through the
// descriptor, the new table would land at its offset over or after the old.
TEST_F(SafeFileTest, TableLockedThroughTheNameOfADescriptorIsReplacedAsItself) {
    // Also a path longer than the 64 bytes a /proc/PID/fd link gives as its
    // size (it was read cut to them, naming another file).
    const std::string deep = dir.file(std::string(80, 'd'));
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    for (const std::string& table : {dir.file("table"), deep + "/table"}) {
        SCOPED_TRACE(table);
        WriteFile(table, "old contents, longer than the new");
        const int fd = open(table.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        SafeFile f;
        const int reader = f.LockExisting("/dev/fd/" + std::to_string(fd));
        ASSERT_GE(reader, 0);
        char head[3] = {};
        EXPECT_EQ(pread(reader, head, 3, 0), 3);
        close(reader);
        ASSERT_TRUE(f.Open("/dev/fd/" + std::to_string(fd)));
        ASSERT_TRUE(f.Write("merged", 6));
        ASSERT_TRUE(f.Commit());
        close(fd);
        EXPECT_EQ(ReadFile(table), "merged");
    }
    EXPECT_EQ(CountEntries(dir.path()), 2);
}

// A socket is written through, never replaced: one named by a descriptor
// (a socket pair's end) through that descriptor, one bound to a name in the
// file system through a connection to it.
TEST_F(SafeFileTest, SocketIsWrittenThroughNeverReplaced) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    {
        SafeFile f;
        ASSERT_TRUE(f.Open("/dev/fd/" + std::to_string(pair[0])));
        ASSERT_TRUE(f.Write("paired", 6));
        ASSERT_TRUE(f.Commit());
    }
    close(pair[0]);
    char received[16] = {};
    EXPECT_EQ(read(pair[1], received, sizeof received), 6);
    EXPECT_STREQ(received, "paired");
    close(pair[1]);

    const std::string name = dir.file("socket");
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path) {
        close(server);
        GTEST_SKIP() << "the scratch directory's name is too long for a socket's";
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 1), 0);
    std::string bytes;
    std::thread accepting([&] {
        const int peer = accept(server, nullptr, nullptr);
        bytes = peer >= 0 ? ReadAllFrom(peer) : "no connection";
        if (peer >= 0) close(peer);
    });
    {
        SafeFile f;
        const bool opened = f.Open(name);
        EXPECT_TRUE(opened);
        if (!opened) shutdown(server, SHUT_RDWR); // let the thread end
        EXPECT_TRUE(opened && f.Write("connected", 9) && f.Commit());
    }
    accepting.join();
    close(server);
    EXPECT_EQ(bytes, "connected");
    struct stat st {};
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(CountEntries(dir.path()), 1);
}

// Regression: the rename dropped a POSIX ACL and the user's extended
// attributes, and the new file's mode took the ACL mask as its group bits
// (0640 with a user entry became 0660 without it). Such a target is written
// in place: its ACL, attributes and mode stay exactly as they were.
TEST_F(SafeFileTest, AclOrUserAttributeKeepsTheTargetInPlace) {
    if (std::system("command -v setfacl >/dev/null 2>&1 && command -v setfattr >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "setfacl or setfattr missing (packages acl and attr)";
    }
    struct Case {
        const char* name;
        const char* command; // run on the target
    } cases[] = {
        {"acl", "setfacl -m u:65534:rw"},
        {"attribute", "setfattr -n user.note -v kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir.file(c.name);
        WriteFile(target, "old contents");
        chmod(target.c_str(), 0640);
        if (std::system((std::string(c.command) + " " + target + " 2>/dev/null").c_str()) != 0) {
            GTEST_SKIP() << "the file system of " << dir.path() << " takes no " << c.name;
        }
        auto attributes = [&] {
            std::string all;
            std::vector<char> names(4096);
            const ssize_t n = llistxattr(target.c_str(), names.data(), names.size());
            for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
                const char* name = names.data() + at;
                std::vector<char> value(4096);
                const ssize_t v = lgetxattr(target.c_str(), name, value.data(), value.size());
                all +=
                    std::string(name) + "=" + std::string(value.data(), v > 0 ? static_cast<std::size_t>(v) : 0) + ";";
            }
            return all;
        };
        const std::string before = attributes();
        struct stat was {};
        ASSERT_EQ(stat(target.c_str(), &was), 0);
        SafeFile f;
        ASSERT_TRUE(f.Open(target));
        EXPECT_TRUE(f.in_place());
        ASSERT_TRUE(f.Write("new", 3));
        ASSERT_TRUE(f.Commit());
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(attributes(), before);
        struct stat is {};
        ASSERT_EQ(stat(target.c_str(), &is), 0);
        EXPECT_EQ(is.st_mode, was.st_mode);
        EXPECT_EQ(is.st_ino, was.st_ino);
        ::unlink(target.c_str());
        EXPECT_EQ(CountEntries(dir.path()), 0); // no side copy left
    }
}

// A new target gets what a plain create gives it, in a directory with a
// default ACL too (where the system applies the ACL, not the umask); the
// new file's mode was the umask's, and so its ACL mask narrower.
TEST_F(SafeFileTest, NewTargetGetsWhatAPlainCreateGivesUnderADefaultAcl) {
    if (std::system("command -v setfacl >/dev/null 2>&1") != 0) GTEST_SKIP() << "setfacl missing (package acl)";
    const std::string sub = dir.file("sub");
    std::filesystem::create_directory(sub);
    if (std::system(("setfacl -d -m u:65534:rw,m::rw " + sub + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "the file system of " << dir.path() << " takes no ACL";
    }
    const mode_t mask = umask(022);
    const int plain = open((sub + "/plain").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(plain, 0);
    close(plain);
    SafeFile f;
    ASSERT_TRUE(f.Open(sub + "/made"));
    ASSERT_TRUE(f.Write("new", 3));
    ASSERT_TRUE(f.Commit());
    umask(mask);
    auto acl = [](const std::string& path) {
        char value[256] = {};
        const ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
        return std::string(value, n > 0 ? static_cast<std::size_t>(n) : 0);
    };
    struct stat made {};
    struct stat expected {};
    ASSERT_EQ(stat((sub + "/made").c_str(), &made), 0);
    ASSERT_EQ(stat((sub + "/plain").c_str(), &expected), 0);
    EXPECT_EQ(made.st_mode, expected.st_mode);
    EXPECT_FALSE(acl(sub + "/plain").empty());
    EXPECT_EQ(acl(sub + "/made"), acl(sub + "/plain"));
    EXPECT_EQ(ReadFile(sub + "/made"), "new");
}

// Without a default ACL a new target takes 0666 less the umask.
TEST_F(SafeFileTest, NewTargetTakesTheUmask) {
    if (getxattr(dir.path().c_str(), "system.posix_acl_default", nullptr, 0) > 0) {
        GTEST_SKIP() << "the scratch directory has a default ACL, which takes the umask's place";
    }
    for (const mode_t mask : {022, 077, 002}) {
        SCOPED_TRACE(mask);
        const std::string target = dir.file("new");
        const mode_t was = umask(mask);
        SafeFile f;
        const bool made = f.Open(target) && f.Write("new", 3) && f.Commit();
        umask(was);
        ASSERT_TRUE(made);
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
        ::unlink(target.c_str());
    }
}

// An in-place target over the memory bound (a text here, sparse) is kept in
// a side copy, holes kept, and never read into memory: it is written under
// an address-space limit below its size, and a failed write puts it back
// from the side copy, holes and all.
TEST_F(SafeFileTest, LargeInPlaceTargetIsKeptBesideItNotInMemory) {
    const std::string target = dir.file("text");
    const off_t size = off_t{1} << 30;
    const std::string head = "/UTF8 /CS0 /TF0\n";
    for (const char* plan : {"", "write:1", "truncate:1"}) {
        SCOPED_TRACE(std::string("plan ") + plan);
        ::unlink(target.c_str());
        ::unlink(dir.file("other").c_str());
        WriteFile(target, head);
        ASSERT_EQ(truncate(target.c_str(), size), 0);
        ASSERT_EQ(link(target.c_str(), dir.file("other").c_str()), 0);
        const std::string result = qltest::InChild([&]() -> std::string {
#if !defined(__SANITIZE_ADDRESS__) // an address-space limit does not fit the sanitizer
            struct rlimit limit {
                std::size_t{512} << 20, std::size_t{512} << 20
            };
            if (setrlimit(RLIMIT_AS, &limit) != 0) return "setrlimit";
#endif
            host::SetFaultPlan(plan);
            SafeFile f;
            if (!f.Open(target)) return "refused";
            if (!f.in_place()) return "not in place";
            const bool committed = f.Write("new", 3) && f.Commit();
            return committed == (plan[0] == '\0') ? "" : "committed: " + std::to_string(committed);
        });
        EXPECT_EQ(result, "");
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        if (plan[0] == '\0') {
            EXPECT_EQ(ReadFile(target), "new");
        } else {
            EXPECT_EQ(st.st_size, size);
            EXPECT_LT(st.st_blocks * 512, off_t{1} << 20); // still sparse
            char start[32] = {};
            const int fd = open(target.c_str(), O_RDONLY);
            EXPECT_EQ(pread(fd, start, head.size(), 0), static_cast<ssize_t>(head.size()));
            close(fd);
            EXPECT_EQ(std::string(start), head);
        }
        EXPECT_EQ(CountEntries(dir.path()), 2); // no side copy left
    }
}

// A name of up to 255 bytes: the temporary file takes a shorter name when
// ".NAME.XXXXXX.tmp" would not fit.
TEST_F(SafeFileTest, LongestNamesAreReplacedThroughAShortTemporaryName) {
    for (std::size_t length : {243u, 244u, 255u}) {
        SCOPED_TRACE(length);
        const std::string target = dir.file(std::string(length, 'n'));
        WriteFile(target, "old");
        SafeFile f;
        ASSERT_TRUE(f.Open(target));
        EXPECT_FALSE(f.in_place());
        const std::string temp = f.temp_path().substr(dir.path().size() + 1);
        if (length + 12 <= 255) {
            EXPECT_EQ(temp.substr(0, length + 2), "." + std::string(length, 'n') + ".");
        } else {
            EXPECT_TRUE(std::regex_match(temp, std::regex("^\\.ql[A-Za-z0-9]{6}\\.tmp$"))) << temp;
        }
        ASSERT_TRUE(f.Write("new", 3));
        ASSERT_TRUE(f.Commit());
        EXPECT_EQ(ReadFile(target), "new");
        ::unlink(target.c_str());
        EXPECT_EQ(CountEntries(dir.path()), 0);
    }
}

// Regression: a merge target replaced by another run's rename between its
// check and its open was reported as a target that cannot be opened; the
// lock is now taken on what the name names after the rename.
TEST_F(SafeFileTest, LockFollowsATargetReplacedWhileItIsOpened) {
    const std::string target = dir.file("table");
    WriteFile(target, "first");
    std::atomic<bool> stop{false};
    std::thread replacer([&] {
        for (int i = 0; !stop.load(); ++i) {
            const std::string next = dir.file("next");
            WriteFile(next, "version " + std::to_string(i));
            std::rename(next.c_str(), target.c_str());
        }
    });
    int failures = 0;
    for (int i = 0; i < 3000; ++i) {
        SafeFile f;
        const int fd = f.LockExisting(target);
        if (fd < 0) {
            ++failures;
        } else {
            close(fd);
        }
        f.Abandon();
    }
    stop = true;
    replacer.join();
    EXPECT_EQ(failures, 0);
}

// Many runs that wait on one table at once each add to it in turn: a run
// that finds the table replaced again and again keeps waiting, however many
// runs replace it before its turn.
TEST_F(SafeFileTest, ManyRunsWaitingOnOneTableEachAddTheirPart) {
    constexpr int RUN_COUNT = 64;
    const std::string target = dir.file("table");
    WriteFile(target, "0");
    // The runs start while the table is locked (a lock the runs do not inherit).
    const int held = open(target.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
    std::vector<pid_t> runs;
    for (int i = 0; i < RUN_COUNT; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(held);
            SafeFile f;
            const int fd = f.LockExisting(target);
            if (fd < 0) _exit(2);
            char buf[32] = {};
            const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
            close(fd);
            const std::string next = std::to_string(std::atoi(buf) + 1);
            _exit(n > 0 && f.Open(target) && f.Write(next.data(), next.size()) && f.Commit() ? 0 : 3);
        }
        runs.push_back(pid);
    }
    usleep(200 * 1000); // every run waits on the lock
    close(held);
    int failed = 0;
    for (pid_t pid : runs) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(ReadFile(target), std::to_string(RUN_COUNT));
    EXPECT_EQ(CountEntries(dir.path()), 1);
}

// --- As other users (root ignores permissions) ---------------------------

class SafeFileAsUserTest : public SafeFileTest {
protected:
    void SetUp() override {
        for (const uid_t uid : {qltest::OTHER_USER, qltest::THIRD_USER}) {
            if (const std::string why = qltest::CannotRunAs(uid, {qltest::ScratchParent()}); !why.empty()) {
                GTEST_SKIP() << why;
            }
        }
        chmod(dir.path().c_str(), 0755);
    }
    // A directory of the test's own: mode, owner.
    std::string MakeDir(const std::string& name, mode_t mode, uid_t owner) {
        const std::string path = dir.file(name);
        std::filesystem::create_directory(path);
        qltest::GiveTo(path, owner);
        chmod(path.c_str(), mode);
        return path;
    }
    std::string MakeFile(const std::string& path, const std::string& bytes, mode_t mode, uid_t owner) {
        WriteFile(path, bytes);
        qltest::GiveTo(path, owner);
        chmod(path.c_str(), mode);
        return path;
    }
    // What the user gets from writing "new" to path: "committed", "refused"
    // (Open false) or "failed" (Commit false), with the mode used.
    static std::string WriteAs(uid_t uid, const std::string& path, const char* plan = nullptr) {
        return qltest::AsUser(uid, [&]() -> std::string {
            host::SetFaultPlan(plan);
            SafeFile f;
            if (!f.Open(path)) return "refused";
            const std::string mode = f.in_place() ? " in place" : " replaced";
            return (f.Write("new", 3) && f.Commit() ? "committed" : "failed") + mode;
        });
    }
};

// Where the rename would lose the owner or the directory refuses it, the
// target is written in place; a failure there keeps the old contents.
TEST_F(SafeFileAsUserTest, RenameOnlyWhereItKeepsOwnerAndLinks) {
    const uid_t user = qltest::OTHER_USER;
    const std::string closed = MakeDir("closed", 0755, 0); // the user cannot create names here
    const std::string open = MakeDir("open", 0777, 0);
    struct Case {
        std::string path;
        uid_t owner;
        const char* plan;
        const char* expected;
        bool kept;
    } cases[] = {
        {open + "/mine", user, nullptr, "committed replaced", false},
        {closed + "/mine", user, nullptr, "committed in place", false},
        {closed + "/mine", user, "write:1", "failed in place", true},
        {closed + "/mine", user, "sync:2", "failed in place", true},
        {open + "/theirs", qltest::THIRD_USER, nullptr, "committed in place", false},
        {open + "/theirs", qltest::THIRD_USER, "truncate:1", "failed in place", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + (c.plan ? c.plan : ""));
        MakeFile(c.path, "old contents", 0666, c.owner);
        EXPECT_EQ(WriteAs(user, c.path, c.plan), c.expected);
        EXPECT_EQ(ReadFile(c.path), c.kept ? "old contents" : "new");
        struct stat st {};
        ASSERT_EQ(stat(c.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        ::unlink(c.path.c_str());
    }
    EXPECT_EQ(CountEntries(open), 0);
}

// A large in-place target with no room beside it for the side copy (a
// directory the user cannot write) is refused at Commit, named, unchanged.
TEST_F(SafeFileAsUserTest, LargeTargetWithoutRoomForItsSideCopyIsRefused) {
    const uid_t user = qltest::OTHER_USER;
    const std::string closed = MakeDir("closed", 0755, 0);
    const std::string path = MakeFile(closed + "/text", "/UTF8 /CS0 /TF0\n", 0666, user);
    ASSERT_EQ(truncate(path.c_str(), SafeFile::LARGE_TARGET_SIZE + 1), 0);
    const std::string result = qltest::AsUser(user, [&]() -> std::string {
        SafeFile f;
        if (!f.Open(path) || !f.in_place()) return "not opened in place";
        if (f.Write("new", 3) && f.Commit()) return "committed";
        return f.problem() == host::FileProblem::NoSideCopy ? "" : "not named as without a side copy";
    });
    EXPECT_EQ(result, "");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, SafeFile::LARGE_TARGET_SIZE + 1);
    EXPECT_EQ(ReadFile(path).substr(0, 16), "/UTF8 /CS0 /TF0\n");
    EXPECT_EQ(CountEntries(closed), 1);
}

// A group the user is not in cannot be given to a new file: such a target
// is written in place, so that the group keeps its access.
TEST_F(SafeFileAsUserTest, TargetOfAGroupTheUserIsNotInKeepsItsGroup) {
    const std::string open = MakeDir("open", 0777, 0);
    const std::string path = MakeFile(open + "/shared", "old", 0660, qltest::OTHER_USER);
    ASSERT_EQ(chown(path.c_str(), qltest::OTHER_USER, qltest::THIRD_USER), 0);
    EXPECT_EQ(WriteAs(qltest::OTHER_USER, path), "committed in place");
    EXPECT_EQ(ReadFile(path), "new");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, qltest::THIRD_USER);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(CountEntries(open), 1);
}

TEST_F(SafeFileAsUserTest, TargetTheUserMayNotWriteIsRefused) {
    const std::string open = MakeDir("open", 0777, 0);
    for (const char* name : {"readonly", "linked"}) {
        SCOPED_TRACE(name);
        const std::string path = MakeFile(open + "/" + name, "old", 0444, qltest::OTHER_USER);
        if (std::string(name) == "linked") {
            ASSERT_EQ(link(path.c_str(), (open + "/second").c_str()), 0);
        }
        EXPECT_EQ(WriteAs(qltest::OTHER_USER, path), "refused");
        EXPECT_EQ(ReadFile(path), "old");
    }
    EXPECT_EQ(CountEntries(open), 3);
}

// In a sticky world-writable directory: a link or a file planted by another
// user is not followed or written, whatever the system's settings say; the
// user's own and the directory owner's are.
TEST_F(SafeFileAsUserTest, NamesPlantedInASharedDirectoryAreRefused) {
    const uid_t victim = qltest::OTHER_USER;
    const uid_t planter = qltest::THIRD_USER;
    const std::string shared = MakeDir("shared", 01777, 0);
    const std::string home = MakeDir("home", 0755, victim);
    const std::string precious = MakeFile(home + "/precious", "precious", 0644, victim);
    auto plant_link = [&](const std::string& name, const std::string& to, uid_t owner) {
        const std::string path = shared + "/" + name;
        EXPECT_EQ(symlink(to.c_str(), path.c_str()), 0);
        EXPECT_EQ(lchown(path.c_str(), owner, owner), 0);
        return path;
    };
    struct Case {
        std::string path;
        const char* expected;
    } cases[] = {
        {plant_link("planted-link", precious, planter), "refused"},
        {plant_link("own-link", precious, victim), "committed replaced"},
        {plant_link("root-link", precious, 0), "committed replaced"},
        {plant_link("hop", shared + "/planted-link", victim), "refused"},    // every hop is checked
        {plant_link("planted-dir", home, planter) + "/precious", "refused"}, // a directory on the way too
        {plant_link("own-dir", home, victim) + "/precious", "committed replaced"},
        {MakeFile(shared + "/planted-file", "theirs", 0666, planter), "refused"},
        {MakeFile(shared + "/root-file", "root's", 0666, 0), "committed in place"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MakeFile(precious, "precious", 0644, victim);
        EXPECT_EQ(WriteAs(victim, c.path), c.expected);
        if (std::string(c.expected) == "refused") {
            EXPECT_EQ(ReadFile(precious), "precious");
        }
    }
    const std::string fifo = shared + "/planted-fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    qltest::GiveTo(fifo, planter);
    EXPECT_EQ(WriteAs(victim, fifo), "refused"); // refused before any open, so it does not wait for a reader
}

} // namespace
