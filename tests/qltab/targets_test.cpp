// SPDX-License-Identifier: Apache-2.0
// What export writes to, and what it reads: the names of open descriptors,
// pipes and FIFOs written through at once (never replaced, never opened to
// be looked at), names planted by other users refused at once with their
// reason, an input that is any target refused before anything is written,
// a table cut short while it is read, ACLs and attributes of a target kept,
// the reasons of the other refusals.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/qltab/qltab_fixture.h"
#include "tests/support/other_user.h"

namespace {

using qltest::Big5Char;

// The qltab that obeys QL_FAULT: the tests' own copy.
const char* QltabWithFaults() {
    static const std::string copy = qltest::FaultCopy(QL_QLTAB_BIN);
    return copy.c_str();
}

class QltabTargets : public qttest::QltabRun {
protected:
    void SetUp() override {
        Put("a.tab", qltest::TableBytes(0, 0, {{Big5Char(0), Big5Char(1) + Big5Char(2)}}));
        Put("b.tab", qltest::TableBytes(0, 0, {{Big5Char(3), Big5Char(4)}}));
    }
    // A run in the scratch directory, in the C locale, with no resident;
    // as uid where one is given.
    qltest::RunOptions Options(int uid = -1) {
        qltest::RunOptions o;
        o.env["QL_RESIDENT"] = File(".no-resident");
        o.env["LANG"] = "C";
        o.env["LC_ALL"] = "C";
        o.cwd = dir_.path();
        o.timeout_seconds = 20;
        o.uid = uid;
        return o;
    }
    // qltab through the shell, for redirections ("$0" is qltab).
    qltest::RunResult Shell(const std::string& script, const char* shell = "/bin/sh") {
        return qltest::Run(shell, {"-c", script, QL_QLTAB_BIN}, Options());
    }
    static const std::string& TextA() {
        static const std::string text = "/UTF8 /CS0 /TF0\n一 乙丁\n";
        return text;
    }
};

TEST_F(QltabTargets, TheTextOfTheFixture) {
    const auto r = Qltab({"export", "a.tab"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, TextA());
}

// Regression: qltab export T -o /dev/stdout >> log replaced the log by the
// text (status 0). The name of a descriptor is written through it: the log
// keeps its lines and the text follows them.
TEST_F(QltabTargets, NamesOfDescriptorsAppendToWhatTheyAreOpenOn) {
    for (const char* script :
         {"exec \"$0\" export a.tab -o /dev/stdout >> log", "exec \"$0\" export a.tab -o /dev/fd/1 >> log",
          "exec \"$0\" export a.tab -o /proc/self/fd/1 >> log", "exec \"$0\" export a.tab -o /dev/stderr 2>> log",
          "exec \"$0\" export --legacy a.tab -o /dev/stdout >> log"}) {
        SCOPED_TRACE(script);
        Put("log", "an earlier line\n");
        const auto r = Shell(script);
        EXPECT_EQ(r.status, 0) << r.err;
        const bool legacy = std::strstr(script, "--legacy") != nullptr;
        EXPECT_EQ(Get("log"), "an earlier line\n" + (legacy ? Qltab({"export", "--legacy", "a.tab"}).out : TextA()));
        EXPECT_EQ(r.out, "");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a.tab", "b.tab", "log"}));
    }
}

// Regression: the check whether the target is a table opened a pipe or a
// FIFO for reading and waited there for ever. A pipe or a FIFO is written
// through at once.
TEST_F(QltabTargets, PipesAndFifosAreWrittenAtOnce) {
    auto r = Qltab({"export", "a.tab", "-o", "/dev/stdout"}); // standard output is the test's pipe
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, TextA());

    r = Shell("exec \"$0\" export a.tab -o /dev/stdout | cat");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, TextA());

    if (access("/bin/bash", X_OK) == 0) {
        r = Shell("\"$0\" export a.tab -o >(cat)", "/bin/bash");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, TextA());
    }

    ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = qltest::ReadFile(File("fifo")); });
    r = Qltab({"export", "a.tab", "-o", "fifo"});
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(received, TextA());
    struct stat st {};
    ASSERT_EQ(lstat(File("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// In a sticky world-writable directory, a FIFO, a file or a link that
// another user planted is refused at once, with that reason (the FIFO was
// opened to be looked at and the run waited for ever; the others were
// refused with a stale system error).
TEST_F(QltabTargets, NamesPlantedInASharedDirectoryAreRefusedAtOnceWithTheirReason) {
    for (const uid_t uid : {qltest::OTHER_USER, qltest::THIRD_USER}) {
        if (const std::string why = qltest::CannotRunAs(uid, {qltest::ScratchParent()}); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    const std::string program = qltest::ProgramFor(qltest::OTHER_USER, QL_QLTAB_BIN);
    if (program.empty()) GTEST_SKIP() << "no copy of qltab that user " << qltest::OTHER_USER << " can run";
    const uid_t victim = qltest::OTHER_USER;
    const uid_t planter = qltest::THIRD_USER;
    chmod(dir_.path().c_str(), 0755);
    chmod(File("a.tab").c_str(), 0644);
    const std::string shared = File("shared");
    std::filesystem::create_directory(shared);
    chmod(shared.c_str(), 01777);
    ASSERT_EQ(mkfifo((shared + "/fifo").c_str(), 0666), 0);
    qltest::WriteFile(shared + "/file", "theirs");
    chmod((shared + "/file").c_str(), 0666);
    ASSERT_EQ(symlink("elsewhere.txt", (shared + "/link").c_str()), 0);
    for (const char* name : {"fifo", "file"}) qltest::GiveTo(shared + "/" + name, planter);
    ASSERT_EQ(lchown((shared + "/link").c_str(), planter, planter), 0);
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"fifo", "another user's FIFO in a shared directory"},
        {"file", "another user's file in a shared directory"},
        {"link", "another user's symbolic link in a shared directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = qltest::Run(program, {"export", "a.tab", "-o", "shared/" + std::string(c.name)},
                                   Options(static_cast<int>(victim)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "qltab: shared/" + std::string(c.name) + ": cannot write: " + c.reason + "\n");
    }
    // A merge into a planted table is refused with the reason too.
    Put("add.txt", "/UTF8 /CS0 /TF0\n一 丁\n");
    chmod(File("add.txt").c_str(), 0644);
    qltest::WriteFile(shared + "/t.tab", Get("a.tab"));
    chmod((shared + "/t.tab").c_str(), 0666);
    qltest::GiveTo(shared + "/t.tab", planter);
    const qltest::RunOptions o = Options(static_cast<int>(victim));
    const auto r = qltest::Run(program, {"merge", "add.txt", "shared/t.tab"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "qltab: shared/t.tab: cannot open the table to merge into: another user's file in a shared directory\n");
    // And into a planted link (its reason was a stale "Permission denied").
    const auto l = qltest::Run(program, {"merge", "add.txt", "shared/link"}, o);
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.err, "qltab: shared/link: cannot open the table to merge into: another user's symbolic link in a "
                     "shared directory\n");
    EXPECT_EQ(qltest::ReadFile(shared + "/t.tab"), Get("a.tab"));
    EXPECT_EQ(qltest::ReadFile(shared + "/file"), "theirs");
    EXPECT_FALSE(qltest::FileExists(File("elsewhere.txt")));
}

// Regression: export --force a.tab b.tab -o DIR wrote DIR/a.txt, a second
// name of b.tab, over b.tab before b.tab was read. Every input is compared
// with every target first; a clash writes nothing.
TEST_F(QltabTargets, AnInputThatIsAnyTargetStopsTheExportBeforeAnythingIsWritten) {
    const std::string b = Get("b.tab");
    std::filesystem::create_directory(File("out"));
    struct Case {
        const char* made;
        std::string reason;
    } cases[] = {
        {"link", "out/a.txt: the target is one of the tables to export"},
        {"symlink", "out/a.txt: the target is one of the tables to export"},
        {"own", "out/b.txt: the target is the table itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made);
        std::filesystem::remove(File("out/a.txt"));
        std::filesystem::remove(File("out/b.txt"));
        const std::string made = c.made;
        if (made == "link") {
            ASSERT_EQ(link(File("b.tab").c_str(), File("out/a.txt").c_str()), 0);
        } else if (made == "symlink") {
            ASSERT_EQ(symlink("../b.tab", File("out/a.txt").c_str()), 0);
        } else {
            ASSERT_EQ(symlink("../b.tab", File("out/b.txt").c_str()), 0);
        }
        const auto r = Qltab({"export", "--force", "a.tab", "b.tab", "-o", "out"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "qltab: " + c.reason + "\n");
        EXPECT_EQ(Get("b.tab"), b);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(File("out")), {}), 1); // nothing written
    }
}

// Regression: build into a directory compared each text only with its own
// table, so a later text that an earlier table names (by any name) was
// overwritten before it was read. Every text is compared with every table
// first; standard output, a file the table is appended to, counts too.
TEST_F(QltabTargets, AnInputThatIsAnyTargetStopsTheBuildOrExportBeforeAnythingIsWritten) {
    Put("a.txt", TextA());
    Put("b.txt", "/UTF8 /CS0 /TF0\n七 乃\n");
    std::filesystem::create_directory(File("out"));
    for (const char* made : {"link", "symlink"}) {
        SCOPED_TRACE(made);
        std::filesystem::remove(File("out/a.tab"));
        if (std::string(made) == "link")
            ASSERT_EQ(link(File("b.txt").c_str(), File("out/a.tab").c_str()), 0);
        else
            ASSERT_EQ(symlink("../b.txt", File("out/a.tab").c_str()), 0);
        const auto r = Qltab({"build", "--force", "a.txt", "b.txt", "-o", "out"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "qltab: out/a.tab: the target is one of the texts\n");
        EXPECT_EQ(Get("b.txt"), "/UTF8 /CS0 /TF0\n七 乃\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(File("out")), {}), 1); // nothing written
    }
    const std::string a = Get("a.tab");
    const auto r = Shell("exec \"$0\" export a.tab -o - >> a.tab");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qltab: -: the target is the table itself\n");
    EXPECT_EQ(Get("a.tab"), a);
}

// Regression: a build --force over a table that a merge held (locked from
// its reading to its replacement) renamed its table over it, and the merge
// then renamed its own over the build's: both status 0, the build's table
// gone. A write over an existing file waits for that lock: the merge ends
// first, the build then replaces its result.
TEST_F(QltabTargets, ABuildOverATableAMergeHoldsWaitsForTheMerge) {
    Put("add.txt", "/UTF8 /CS0 /TF0\n七 乃\n");
    Put("new.txt", "/UTF8 /CS0 /TF0\n九 人\n");
    ASSERT_EQ(Qltab({"build", "new.txt", "-o", "alone.tab"}).status, 0);
    Put("t.tab", Get("a.tab"));
    const std::string err = File("merge.err");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (e < 0 || dup2(e, 2) < 0 || chdir(dir_.path().c_str()) != 0) _exit(126);
        const std::string resident = "QL_RESIDENT=" + File(".no-resident");
        const std::string home = "HOME=" + dir_.path();
        const char* env[] = {"QL_FAULT=stop:read:1", resident.c_str(), home.c_str(), "LANG=C", "LC_ALL=C",
                             "PATH=/usr/bin:/bin",   nullptr};
        const char* args[] = {QltabWithFaults(), "merge", "add.txt", "t.tab", nullptr};
        execve(QltabWithFaults(), const_cast<char**>(args), const_cast<char**>(env));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the merge did not stop where its table is read (status " << status << ")";
    qltest::RunResult build;
    std::thread builder([&] { build = Qltab({"build", "--force", "new.txt", "-o", "t.tab"}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the build is waiting for the lock now
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    builder.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << qltest::ReadFile(err);
    EXPECT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(Get("t.tab"), Get("alone.tab")) << "the build's table was replaced by the merge's";
}

// Regression: with standard output closed, export -o - (or -o /dev/stdout)
// wrote into the /dev/null that held the descriptor: status 0, the text lost.
TEST_F(QltabTargets, ExportToAClosedStandardOutputFails) {
    for (const char* target : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(target);
        const auto r = Shell(std::string("exec \"$0\" export a.tab -o ") + target + " >&-");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write: Bad file descriptor"), std::string::npos) << r.err;
    }
}

// The handlers are set with the first temporary file: a signal from its
// creation on (raised while it is being registered, or at a write, sync or
// rename) removes it, keeps the old target and ends the run by the signal.
TEST_F(QltabTargets, ASignalFromTheTemporaryFilesCreationOnLeavesTheOldTarget) {
    Put("a.txt", TextA());
    Put("old.tab", Get("b.tab"));
    Put("old.txt", "the old text\n");
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"old.tab", {"build", "--force", "a.txt", "-o", "old.tab"}},
        {"old.tab", {"merge", "a.txt", "old.tab"}},
        {"old.txt", {"export", "--force", "a.tab", "-o", "old.txt"}},
    };
    for (const auto& [target, args] : commands) {
        for (const char* point : {"made:1", "write:1", "sync:1", "rename:1"}) {
            for (const auto& [name, sig] : {std::pair{"int", SIGINT}, std::pair{"term", SIGTERM}}) {
                SCOPED_TRACE(args[0] + " " + name + ":" + point);
                const std::string old = Get(target);
                qltest::RunOptions o = Options();
                o.env["QL_FAULT"] = std::string(name) + ":" + point;
                const auto r = qltest::Run(QltabWithFaults(), args, o);
                EXPECT_EQ(r.status, 128 + sig) << r.err;
                EXPECT_EQ(Get(target), old);
                ExpectNoTemporaryFile();
            }
        }
    }
}

// The target's lock refused (the fault copy's lock point): a failure that
// names the lock's reason, whatever the run's calls before it left in errno;
// the old target kept, no temporary file left.
TEST_F(QltabTargets, ARefusedLockOnTheTargetNamesItsReason) {
    Put("a.txt", TextA());
    Put("old.tab", Get("b.tab"));
    Put("old.txt", "the old text\n");
    const std::string reason = std::strerror(ENOLCK);
    const struct {
        std::string target;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"old.tab", {"build", "--force", "a.txt", "-o", "old.tab"}, "qltab: old.tab: cannot write: " + reason + "\n"},
        {"old.tab",
         {"merge", "a.txt", "old.tab"},
         "qltab: old.tab: cannot open the table to merge into: " + reason + "\n"},
        {"old.txt", {"export", "--force", "a.tab", "-o", "old.txt"}, "qltab: old.txt: cannot write: " + reason + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::string old = Get(c.target);
        qltest::RunOptions o = Options();
        o.env["QL_FAULT"] = "lock:1";
        const auto r = qltest::Run(QltabWithFaults(), c.args, o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(Get(c.target), old);
        ExpectNoTemporaryFile();
    }
}

// Regression: a merge into a FIFO opened it to read the table and waited
// there for a writer. A table is a regular file: refused at once.
TEST_F(QltabTargets, MergeIntoAFifoIsRefusedAtOnce) {
    Put("a.txt", TextA());
    ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0);
    const auto r = Qltab({"merge", "a.txt", "fifo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qltab: fifo: cannot open the table to merge into: not a regular file\n");
}

// Regression: export mapped its table and died of SIGBUS when the table was
// cut short while it was read. The run is held (SIGSTOP) once the table is
// open and sized, the table is cut or rewritten, the run goes on: it gives
// the table as it reads it then, or a failure, never a crash.
TEST_F(QltabTargets, ATableChangedWhileItIsReadIsReadAsItIsThen) {
    const std::string a = Get("a.tab");
    const std::string b = Get("b.tab");
    struct Case {
        const char* name;
        std::string now; // the table's bytes when it is read
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"cut in its record", a.substr(0, 20), 1, "",
         "qltab: in.tab: the table's records are malformed or cut short\n"},
        {"cut to nothing", "", 1, "", "qltab: in.tab: not a table (a text is read by build or merge)\n"},
        {"rewritten shorter", b, 0, "/UTF8 /CS0 /TF0\n七 乃\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put("in.tab", a + std::string(4096, '\0')); // larger than what it becomes
        const std::string out = File("out"), err = File("err");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir_.path().c_str()) != 0) _exit(126);
            const std::string resident = "QL_RESIDENT=" + File(".no-resident");
            const std::string home = "HOME=" + dir_.path();
            const char* env[] = {"QL_FAULT=stop:read:1", resident.c_str(), home.c_str(), "LANG=C", "LC_ALL=C",
                                 "PATH=/usr/bin:/bin",   nullptr};
            const char* args[] = {QltabWithFaults(), "export", "in.tab", nullptr};
            execve(QltabWithFaults(), const_cast<char**>(args), const_cast<char**>(env));
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
        if (!WIFSTOPPED(status)) {
            ADD_FAILURE() << "the run did not stop where its table is read (status " << status << ")";
            continue;
        }
        Put("in.tab", c.now);
        kill(pid, SIGCONT);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(qltest::ReadFile(out), c.out);
        EXPECT_EQ(qltest::ReadFile(err), c.err);
    }
}

// Regression: the rename dropped a POSIX ACL and the user's attributes of
// a text, and made the ACL mask its group bits. They survive the export,
// with the mode, and the text is the new one.
TEST_F(QltabTargets, AclAndUserAttributesOfATargetSurvive) {
    if (std::system("command -v setfacl >/dev/null 2>&1 && command -v setfattr >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "setfacl or setfattr missing (packages acl and attr)";
    }
    Put("a.txt", "old text");
    chmod(File("a.txt").c_str(), 0640);
    const std::string set = "setfacl -m u:65534:rw a.txt && setfattr -n user.origin -v tables a.txt";
    if (Shell(set + " 2>/dev/null").status != 0)
        GTEST_SKIP() << "the file system of " << dir_.path() << " takes no ACL";
    char acl[256] = {};
    const ssize_t acl_size = getxattr(File("a.txt").c_str(), "system.posix_acl_access", acl, sizeof acl);
    ASSERT_GT(acl_size, 0);
    struct stat was {};
    ASSERT_EQ(stat(File("a.txt").c_str(), &was), 0);
    const auto r = Qltab({"export", "--force", "a.tab", "-o", "a.txt"}); // over a text of other contents
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Get("a.txt"), TextA());
    char kept[256] = {};
    EXPECT_EQ(getxattr(File("a.txt").c_str(), "system.posix_acl_access", kept, sizeof kept), acl_size);
    EXPECT_EQ(std::string(kept, sizeof kept), std::string(acl, sizeof acl));
    char origin[16] = {};
    EXPECT_EQ(getxattr(File("a.txt").c_str(), "user.origin", origin, sizeof origin), 6);
    EXPECT_STREQ(origin, "tables");
    struct stat is {};
    ASSERT_EQ(stat(File("a.txt").c_str(), &is), 0);
    EXPECT_EQ(is.st_mode, was.st_mode);
}

// Refusals name their reason, not a stale system error: the file size limit
// (replaced or in place), and a large in-place target that is neither a
// table nor a text (refused before it is read, kept as it was).
TEST_F(QltabTargets, RefusalsNameTheirReason) {
    std::string big_text;
    for (int i = 0; i < 300; ++i) big_text += Big5Char(10 + i);
    Put("big.tab", qltest::TableBytes(0, 0, {{Big5Char(0), big_text}}));
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "in place" : "replaced");
        Put("out.txt", "old");
        if (linked) {
            ASSERT_EQ(link(File("out.txt").c_str(), File("second").c_str()), 0);
        }
        const auto r = Shell("ulimit -f 1 && exec \"$0\" export --force big.tab -o out.txt");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "qltab: out.txt: cannot write: over the file size limit (ulimit -f)\n");
        EXPECT_EQ(Get("out.txt"), "old");
        std::filesystem::remove(File("second"));
    }

    Put("image", "not a text");
    ASSERT_EQ(truncate(File("image").c_str(), off_t{100} << 20), 0);
    ASSERT_EQ(link(File("image").c_str(), File("second").c_str()), 0);
    const auto r = Qltab({"export", "a.tab", "-o", "image"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "qltab: image: cannot write: a file over 64 MiB that is neither a table nor a text, not written over\n");
    struct stat st {};
    ASSERT_EQ(stat(File("image").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, off_t{100} << 20);
    char start[11] = {};
    const int fd = open(File("image").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(pread(fd, start, 10, 0), 10);
    close(fd);
    EXPECT_STREQ(start, "not a text");
}

} // namespace
