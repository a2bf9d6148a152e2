// SPDX-License-Identifier: Apache-2.0
// The lock a merge holds on its table. Any process that may read the table
// can hold a lock on it; a merge waits for it 10 s at most, says so on
// standard error after a second, and then ends with status 1, the table as
// it was. Two users who may both write the table (members of its group)
// merge into it at the same time without either losing the other's lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/lexvan_export_fixture.h"
#include "tests/support/other_user.h"
#include "tests/support/run.h"
#include "tests/support/temp_resident.h"

namespace {

using lxtest::B5;

// LC_ALL and LANG are set after the caller's env is copied, so they win over values passed in; the
// tests compare messages whole and need one locale for them.
qltest::RunResult RunIn(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env = {}, int uid = -1, int gid = -1) {
    qltest::RunOptions o;
    o.env = env;
    o.env["LC_ALL"] = "C";
    o.env["LANG"] = "C";
    o.cwd = dir;
    o.uid = uid;
    o.gid = gid;
    return qltest::Run(program, args, o);
}

// Each program gets its own copy of the table and its own reader's lock, so neither waits for the
// other. They run in parallel, so the two waits overlap instead of adding up.
TEST(MergeLock, AReaderHoldingALockStallsAMergeTenSecondsAtMost) {
    qltest::TempResident resident;
    qltest::TempDir dir;
    const std::string table = qltest::ReadFile(QL_SOURCE_DIR "/samples/assoc_chars.tab");
    qltest::WriteFile(dir.file("a.tab"), table);
    qltest::WriteFile(dir.file("b.tab"), table);
    qltest::WriteFile(dir.file("add.txt"), "/UTF8 /CS0 /TF0\n中 心\n");
    qltest::WriteFile(dir.file("add.big5.txt"), B5("/IC0 /TF0\r\n中 心\r\n"));
    // A reader's lock (read access is all it needs), held for the whole test.
    std::vector<int> readers;
    for (const char* name : {"a.tab", "b.tab"}) {
        // O_CLOEXEC keeps the descriptor, and with it the lock's open file description, out of the
        // programs started below.
        const int fd = open(dir.file(name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The zeroed fields matter: l_start 0 with l_len 0 covers the file from its start to
        // whatever its end becomes, and an open-file-description lock requires l_pid 0.
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        // This lock belongs to the open file description, not the process, so closing another
        // descriptor of the same file would not drop it, as it would a classic POSIX lock.
        // F_OFD_SETLK fails at once instead of waiting.
        ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
        readers.push_back(fd);
    }
    qltest::RunResult by_qltab;
    qltest::RunResult by_lexvan;
    std::thread q([&] { by_qltab = RunIn(dir.path(), QL_QLTAB_BIN, {"merge", "add.txt", "a.tab"}); });
    std::thread l([&] { by_lexvan = RunIn(dir.path(), QL_LEXVAN_BIN, {"add.big5.txt", "b.tab"}, resident.env()); });
    q.join();
    l.join();
    // Closing the descriptors releases the locks, so it comes only after both merges have ended.
    for (const int fd : readers) close(fd);

    EXPECT_EQ(by_qltab.status, 1);
    EXPECT_EQ(by_qltab.err, "qltab: a.tab: waiting for another process's lock on it (10 s at most)\n"
                            "qltab: a.tab: still locked by another process after 10 s; not written\n");
    EXPECT_EQ(by_lexvan.status, 1);
    // lexvan reports on both streams: its fatal message on standard output, the two lock lines on
    // standard error.
    EXPECT_EQ(by_lexvan.out, lxtest::Fatal(0, "目的檔開啟錯誤"));
    EXPECT_EQ(by_lexvan.err, "lexvan: b.tab: waiting for another process's lock on it (10 s at most)\n"
                             "lexvan: b.tab: still locked by another process after 10 s; not written\n");
    EXPECT_EQ(qltest::ReadFile(dir.file("a.tab")), table);
    EXPECT_EQ(qltest::ReadFile(dir.file("b.tab")), table);
    for (const std::string& name : lxtest::DirEntries(dir.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos);
}

TEST(MergeLock, TwoMembersOfTheTablesGroupMergeAtOnceWithoutLoss) {
    constexpr int GROUP = 65532;
    // The two lists share no key, so a line missing at the end was lost and not replaced by the
    // other user's.
    const std::vector<std::string> keys_a = {"一", "乙", "丁", "七", "乃", "九"};
    const std::vector<std::string> keys_b = {"了", "二", "刀", "儿", "入", "八"};
    qltest::TempDir dir;
    for (const uid_t uid : {qltest::OTHER_USER, qltest::THIRD_USER}) {
        const std::string why = qltest::CannotRunAs(uid, {qltest::ScratchParent()});
        if (!why.empty()) GTEST_SKIP() << why;
    }
    const std::string qltab_a = qltest::ProgramFor(qltest::OTHER_USER, QL_QLTAB_BIN);
    const std::string qltab_b = qltest::ProgramFor(qltest::THIRD_USER, QL_QLTAB_BIN);
    if (qltab_a.empty() || qltab_b.empty()) GTEST_SKIP() << "qltab cannot be made reachable by the other users";
    // Write access to the directory, with no sticky bit, lets both users create files in it and
    // replace ones they don't own.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    qltest::WriteFile(dir.file("table.tab"), qltest::ReadFile(QL_SOURCE_DIR "/samples/assoc_chars.tab"));
    ASSERT_EQ(chown(dir.file("table.tab").c_str(), 0, GROUP), 0);
    // Neither user owns the table, so both reach it through the group bits alone.
    ASSERT_EQ(chmod(dir.file("table.tab").c_str(), 0660), 0);
    for (const auto* keys : {&keys_a, &keys_b}) {
        for (const std::string& k : *keys) {
            qltest::WriteFile(dir.file("add" + k + ".txt"), "/UTF8 /CS0 /TF0\n" + k + " 文心\n");
            chmod(dir.file("add" + k + ".txt").c_str(), 0644);
        }
    }
    // Each thread appends only to its own element, so no mutex is needed; the main thread reads
    // them after the joins.
    std::vector<std::string> failures[2];
    auto merges = [&](int who, uid_t uid, const std::vector<std::string>& keys) {
        for (const std::string& k : keys) {
            auto r = RunIn(dir.path(), who == 0 ? qltab_a : qltab_b, {"merge", "add" + k + ".txt", "table.tab"}, {},
                           static_cast<int>(uid), GROUP);
            if (r.status != 0) failures[who].push_back(k + ": " + std::to_string(r.status) + " " + r.err);
        }
    };
    std::thread a([&] { merges(0, qltest::OTHER_USER, keys_a); });
    std::thread b([&] { merges(1, qltest::THIRD_USER, keys_b); });
    a.join();
    b.join();
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    for (const auto& f : failures) EXPECT_TRUE(f.empty()) << f.front();

    auto exported = RunIn(dir.path(), QL_QLTAB_BIN, {"export", "table.tab"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    for (const auto* keys : {&keys_a, &keys_b}) {
        for (const std::string& k : *keys) {
            // The line feeds on both sides make this a whole-line match: a key with further
            // entries would not pass.
            EXPECT_NE(exported.out.find("\n" + k + " 文心\n"), std::string::npos) << "lost: " << k;
        }
    }
    // A merge by either user must leave owner, group and mode as set above; a table that lost its
    // group or group bits would shut the other user out.
    struct stat st {};
    ASSERT_EQ(stat(dir.file("table.tab").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, static_cast<gid_t>(GROUP));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

} // namespace
