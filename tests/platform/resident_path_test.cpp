// SPDX-License-Identifier: Apache-2.0
// Where the resident's state file is by default, the directories made for
// it and the refusals, as the unprivileged user 65534 in a scratch tree
// (each case in a child of its own, whose environment it sets).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "quilan/data_area.h"
#include "quilan/state.h"
#include "resident/resident.h"
#include "tests/support/child.h"
#include "tests/support/other_user.h"
#include "tests/support/run.h"

namespace {

namespace area = quilan::area;

// A scratch tree that 65534 owns: S = scratch root.
class NobodyTree {
public:
    // The test process makes the scratch directory, so it is handed to 65534 here; otherwise the
    // child could not make anything directly under it.
    NobodyTree() { Own(root_.path(), 0700); }
    const std::string& root() const { return root_.path(); }
    // The mkdir mode is only a start: Own sets the final owner and mode, and chmod, unlike mkdir,
    // is not narrowed by the umask. A failure is recorded by EXPECT and the path is still
    // returned.
    std::string Dir(const std::string& name, mode_t mode, uid_t owner = qltest::NOBODY) const {
        const std::string path = root() + "/" + name;
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        Own(path, mode, owner);
        return path;
    }

private:
    static void Own(const std::string& path, mode_t mode, uid_t owner = qltest::NOBODY) {
        // The group follows the owner: 0 for a directory of root's, 65534 for any other.
        EXPECT_EQ(::chown(path.c_str(), owner, owner == 0 ? 0 : qltest::NOBODY), 0) << path;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
    qltest::TempDir root_;
};

using Env = std::vector<std::pair<const char*, std::string>>; // empty value: unset

void Apply(const Env& env) {
    // All four are cleared first, so that a value inherited from the environment the tests were
    // started in cannot decide a case. This must run inside the child, or it would change the
    // environment of the later tests.
    for (const char* name : {"QL_RESIDENT", "XDG_RUNTIME_DIR", "XDG_STATE_HOME", "HOME"}) {
        ::unsetenv(name);
    }
    for (const auto& [name, value] : env) {
        if (!value.empty()) {
            ::setenv(name, value.c_str(), 1);
        }
    }
}

// Skips the test unless this process can run a body as 65534 in a scratch
// tree (it must be root, and 65534 must reach the scratch directories).
#define NEED_NOBODY()                                                                                                  \
    if (const std::string why = qltest::CannotRunAs(qltest::NOBODY, {qltest::ScratchParent()}); !why.empty()) {        \
        GTEST_SKIP() << why;                                                                                           \
    }

// As 65534: the ChildEnd, or a skip when this process cannot switch.
#define AS_NOBODY(end, body)                                                                                           \
    const qltest::ChildEnd end = qltest::InChild(body, true);                                                          \
    if (end.status == qltest::CANNOT_SWITCH) {                                                                         \
        GTEST_SKIP() << "cannot switch to uid/gid 65534 (needs root)";                                                 \
    }

// Where 65534's passwd entry puts the file when HOME is unset.
std::string PasswdHomePath() {
    const struct passwd* pw = ::getpwuid(qltest::NOBODY);
    struct stat st {};
    // The order of the checks matters: the entry may be missing and its directory null, and both
    // are ruled out before the path is read. An entry whose home is, say, /nonexistent fails at
    // stat and gives the /tmp path below.
    if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/' && ::stat(pw->pw_dir, &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        return std::string(pw->pw_dir) + "/.local/state/quilan/resident";
    }
    return "/tmp/quilan-65534/resident";
}

TEST(ResidentPath, DefaultPathOrder) {
    // This comes before the tree because NobodyTree changes owners, which needs root. The skip
    // returns from the enclosing function, so the macro belongs in the test body and not in a
    // helper.
    NEED_NOBODY();
    NobodyTree tree;
    // Three runtime directories that differ from each other in one property: the first is private
    // and 65534's own, the second has the right owner but mode 0755, the third has mode 0700 but
    // belongs to root.
    const std::string run = tree.Dir("run", 0700);
    const std::string loose_run = tree.Dir("loose-run", 0755);
    const std::string others_run = tree.Dir("others-run", 0700, 0);
    const std::string state = tree.root() + "/state"; // need not exist
    const std::string home = tree.Dir("home", 0755);
    struct Case {
        const char* name;
        Env env;
        std::string expected;
    };
    // Where several variables are set, each would lead to a different path, so the expected string
    // shows which one won. In the rows with an unfit runtime directory, the next usable variable
    // must take over.
    const std::vector<Case> cases = {
        {"QL_RESIDENT first", {{"QL_RESIDENT", "/x/r"}, {"XDG_RUNTIME_DIR", run}, {"HOME", home}}, "/x/r"},
        {"runtime directory",
         {{"XDG_RUNTIME_DIR", run}, {"XDG_STATE_HOME", state}, {"HOME", home}},
         run + "/quilan/resident"},
        {"runtime directory open to others",
         {{"XDG_RUNTIME_DIR", loose_run}, {"XDG_STATE_HOME", state}},
         state + "/quilan/resident"},
        {"runtime directory of another user",
         {{"XDG_RUNTIME_DIR", others_run}, {"XDG_STATE_HOME", state}},
         state + "/quilan/resident"},
        {"relative runtime directory",
         {{"XDG_RUNTIME_DIR", "run"}, {"XDG_STATE_HOME", state}},
         state + "/quilan/resident"},
        {"missing runtime directory",
         {{"XDG_RUNTIME_DIR", run + "/none"}, {"HOME", home}},
         home + "/.local/state/quilan/resident"},
        {"relative state home", {{"XDG_STATE_HOME", "state"}, {"HOME", home}}, home + "/.local/state/quilan/resident"},
        {"home", {{"HOME", home}}, home + "/.local/state/quilan/resident"},
        {"no HOME: the passwd entry", {}, PasswdHomePath()},
        {"HOME not a directory", {{"HOME", home + "/none"}}, "/tmp/quilan-65534/resident"},
    };
    for (const Case& c : cases) {
        // The body is a macro argument: a comma in it outside parentheses, as in a capture list or
        // a declaration of two variables, would split it. The macro also declares `end`, which the
        // checks after it use.
        AS_NOBODY(end, [&] {
            Apply(c.env);
            const std::string path = quilan::StatePath();
            // The path goes out without a newline, so it can be compared whole with the expected
            // string; a short write makes the status 1.
            return ::write(1, path.data(), path.size()) == static_cast<ssize_t>(path.size()) ? 0 : 1;
        });
        EXPECT_EQ(end.status, 0) << c.name;
        EXPECT_EQ(end.out, c.expected) << c.name;
    }
}

// Keeps the permission bits with set-user-ID, set-group-ID and sticky, so a stray one of these
// fails the comparison too. If stat fails, the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The missing directories are made 0700 whatever the umask, parents
// included; the file 0600.
TEST(ResidentPath, DirectoriesMadePrivateWhateverTheUmask) {
    NEED_NOBODY();
    // The last mask is the telling one: it would turn 0700 into 0500 and 0600 into 0400, and in a
    // 0500 directory the user could not make the next one. Mask 0 would hide nothing that was
    // asked for too widely.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        // A new tree for each mask, so the directories are missing again. The two cases within it
        // share no path.
        NobodyTree tree;
        const std::string home = tree.Dir("home", 0755);
        const std::string state = tree.root() + "/a/b"; // neither exists
        struct Case {
            Env env;
            std::vector<std::string> made; // the directories made, the last holds the file
        };
        const Case cases[] = {
            {{{"HOME", home}}, {home + "/.local", home + "/.local/state", home + "/.local/state/quilan"}},
            {{{"XDG_STATE_HOME", state}}, {tree.root() + "/a", state, state + "/quilan"}},
        };
        for (const Case& c : cases) {
            AS_NOBODY(end, [&] {
                Apply(c.env);
                ::umask(mask);
                // The call makes the directories and the file on its way; BX holding the segment
                // shows that the resident is present.
                return resident::ResidentInfo().bx == area::SEGMENT ? 0 : 1;
            });
            EXPECT_EQ(end.status, 0) << mask << "\n" << end.err;
            EXPECT_EQ(end.err, "");
            for (const std::string& dir : c.made) {
                EXPECT_EQ(ModeOf(dir), 0700u) << dir << " umask " << mask;
            }
            EXPECT_EQ(ModeOf(c.made.back() + "/resident"), 0600u) << mask;
        }
    }
}

// A directory the user cannot trust or use: the resident is absent, and one
// line names the program, the path, the reason and the way out.
TEST(ResidentPath, RefusalsNameThePathTheReasonAndQlResident) {
    NEED_NOBODY();
    NobodyTree tree;
    struct Case {
        const char* name;
        std::function<void(const std::string& state_home)> make;
        std::string reason;
    };
    // Each callback spoils one thing in a fresh state home, so only one reason can apply. The
    // group case keeps 65534 as owner, and the last case gives the state home itself to root with
    // mode 0755, where 65534 may look but not create.
    const std::vector<Case> cases = {
        {"made by another user first",
         [&](const std::string& s) {
             ASSERT_EQ(::mkdir((s + "/quilan").c_str(), 0700), 0);
             ASSERT_EQ(::chown((s + "/quilan").c_str(), 0, 0), 0);
         },
         "is owned by another user"},
        {"open to the group",
         [&](const std::string& s) {
             ASSERT_EQ(::mkdir((s + "/quilan").c_str(), 0700), 0);
             ASSERT_EQ(::chown((s + "/quilan").c_str(), qltest::NOBODY, qltest::NOBODY), 0);
             ASSERT_EQ(::chmod((s + "/quilan").c_str(), 0750), 0);
         },
         "is open to group or others (it must be 0700)"},
        {"not a directory", [&](const std::string& s) { qltest::WriteFile(s + "/quilan", ""); }, "is not a directory"},
        {"no room to make it", [&](const std::string& s) { ASSERT_EQ(::chown(s.c_str(), 0, 0), 0); },
         "Permission denied"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string state_home = tree.Dir("state" + std::to_string(n++), 0755);
        // Runs in the parent, as root, before the child starts. A failed ASSERT in the callback
        // leaves only the callback, and the loop goes on to the child.
        c.make(state_home);
        const std::string path = state_home + "/quilan/resident";
        AS_NOBODY(end, [&] {
            Apply({{"XDG_STATE_HOME", state_home}});
            // Absent means registers unchanged: AX still 9100h and BX 0. When the first comparison
            // holds the service is called a second time, so the one-line check below also shows
            // that the refusal is not repeated.
            const bool absent =
                resident::ResidentInfo(0x9100, 0).ax == 0x9100 && resident::ResidentInfo(0x9100, 0).bx == 0;
            return absent ? 0 : 1;
        });
        EXPECT_EQ(end.status, 0) << c.name;
        const std::string prefix =
            std::string(program_invocation_short_name) + ": resident state " + path + " refused: ";
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(end.err.rfind(prefix, 0), 0u) << c.name << ": " << end.err;
        EXPECT_NE(end.err.find(c.reason), std::string::npos) << c.name << ": " << end.err;
        EXPECT_NE(end.err.find("QL_RESIDENT"), std::string::npos) << c.name << ": " << end.err;
        // The first newline must be the last character. Empty output would pass here, since npos
        // equals size() - 1 when the size is 0; the prefix check above catches that case.
        EXPECT_EQ(end.err.find('\n'), end.err.size() - 1) << c.name << ": one line: " << end.err;
        EXPECT_FALSE(qltest::FileExists(path)) << c.name;
    }
}

} // namespace
