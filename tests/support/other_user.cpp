// SPDX-License-Identifier: Apache-2.0
#include "tests/support/other_user.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "tests/support/run.h"

namespace qltest {

namespace {

// Runs a function in a forked child, under another uid when one is given, and carries its string
// back through a pipe; an empty string means it went well. The rest builds on this: reachability
// is tested by calling access in such a child, and a program the uid cannot reach is copied to a
// directory open to all and tested again. The copies are shared through one static object that
// lives until the process ends.
std::string InChildAs(int uid, const std::function<std::string()>& fn) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(out[0]);
        std::string result;
        // Groups and gid go first, while the child is still root: after setuid it may no longer
        // change them. A negative uid skips the switch.
        if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 ||
                         setuid(static_cast<uid_t>(uid)) != 0)) {
            result = "cannot switch to uid " + std::to_string(uid);
        } else {
            result = fn();
        }
        ssize_t ignored = write(out[1], result.data(), result.size());
        (void)ignored;
        // _exit runs no atexit handlers or static destructors and does not flush stdio buffers
        // inherited from the parent, which would print them twice.
        _exit(0);
    }
    // The parent's own write end must go, or the read loop never sees end of file.
    close(out[1]);
    std::string result;
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(out[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    // Reaped only after the pipe is drained: a child whose result exceeds the pipe's capacity
    // blocks in write until it is read.
    waitpid(pid, &status, 0);
    // The number is the raw wait status: exit code 1 shows as 256, death by SIGKILL as 9.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += "child ended with status " + std::to_string(status);
    return result;
}

// The copies of programs for other users, one directory a process.
class SharedBin {
public:
    ~SharedBin() {
        // A forked child inherits this object; the pid check keeps it from deleting the parent's
        // directory.
        if (!dir_.empty() && ::getpid() == owner_) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    std::string Copy(const std::string& program) {
        if (auto it = copies_.find(program); it != copies_.end()) return it->second;
        if (dir_.empty()) {
            std::string tmpl = ScratchParent() + "/qltest-bin-XXXXXX";
            // mkdtemp creates the directory with mode 0700, which other users cannot enter.
            if (::mkdtemp(tmpl.data()) == nullptr || ::chmod(tmpl.c_str(), 0755) != 0) return {};
            dir_ = tmpl;
            owner_ = ::getpid();
        }
        const std::string copy = dir_ + "/" + std::filesystem::path(program).filename().string();
        std::error_code ec;
        std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec || ::chmod(copy.c_str(), 0755) != 0) return {};
        return copies_[program] = copy;
    }

private:
    std::string dir_;
    pid_t owner_ = 0;
    std::map<std::string, std::string> copies_;
};

// Empty when uid may search or execute every path (checked as uid).
std::string Unreachable(uid_t uid, const std::vector<std::string>& paths) {
    // access checks the real uid, which setuid called by root changes too.
    return InChildAs(static_cast<int>(uid), [&]() -> std::string {
        for (const std::string& p : paths)
            if (::access(p.c_str(), X_OK) != 0) return "uid " + std::to_string(uid) + " cannot reach " + p;
        return {};
    });
}

} // namespace

std::string CannotRunAs(uid_t uid, const std::vector<std::string>& reached) {
    if (!CanSwitchUser()) return "cannot switch to uid " + std::to_string(uid) + " (needs root)";
    return Unreachable(uid, reached);
}

std::string ProgramFor(uid_t uid, const std::string& program) {
    if (Unreachable(uid, {program}).empty()) return program;
    static SharedBin bin;
    const std::string copy = bin.Copy(program);
    return !copy.empty() && Unreachable(uid, {copy}).empty() ? copy : std::string();
}

bool CanSwitchUser() {
    return geteuid() == 0;
}

std::string AsUser(uid_t uid, const std::function<std::string()>& fn) {
    return InChildAs(static_cast<int>(uid), fn);
}

std::string InChild(const std::function<std::string()>& fn) {
    return InChildAs(-1, fn);
}

void GiveTo(const std::string& path, uid_t uid) {
    if (chown(path.c_str(), uid, uid) != 0) throw std::runtime_error("chown failed: " + path);
}

} // namespace qltest
