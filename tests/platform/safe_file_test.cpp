// SafeFile: the target is either the old file or the complete new one, and
// no temporary file is left behind.
#include "machine/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/run.h"

namespace {

using platform::FaultOp;
using platform::SafeFile;
using qltest::ReadFile;
using qltest::TempDir;
using qltest::WriteFile;

int CountEntries(const std::string& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

class SafeFileTest : public ::testing::Test {
protected:
    void TearDown() override { platform::SetFaultPlan(nullptr); }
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
        platform::SetFaultPlan(c.plan);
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
    if (geteuid() == 0) GTEST_SKIP() << "root writes any directory";
    std::filesystem::create_directory(dir.file("ro"));
    std::string target = dir.file("ro/table");
    WriteFile(target, "old");
    chmod(dir.file("ro").c_str(), 0500);
    {
        SafeFile f;
        ASSERT_TRUE(f.Open(target));
        EXPECT_TRUE(f.in_place());
        ASSERT_TRUE(f.Write("abandoned", 9));
    }
    EXPECT_EQ(ReadFile(target), "old");
    SafeFile f;
    ASSERT_TRUE(f.Open(target));
    ASSERT_TRUE(f.Write("new", 3));
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(ReadFile(target), "new");
}

// Regression: a FIFO or a device (as root: /dev/null) was replaced by a
// regular file through the rename.
TEST_F(SafeFileTest, FifoOrDeviceIsWrittenThroughNeverReplaced) {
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

    std::string null = dir.file("null");
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no mknod here";
    SafeFile f;
    ASSERT_TRUE(f.Open(null));
    ASSERT_TRUE(f.Write("gone", 4));
    EXPECT_TRUE(f.Commit());
    ASSERT_EQ(lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(CountEntries(dir.path()), 2);
}

} // namespace
