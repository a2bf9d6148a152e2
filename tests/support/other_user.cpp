// SPDX-License-Identifier: Apache-2.0
#include "tests/support/other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace qltest {

namespace {

std::string InChildAs(int uid, const std::function<std::string()>& fn) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(out[0]);
        std::string result;
        if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 ||
                         setuid(static_cast<uid_t>(uid)) != 0)) {
            result = "cannot switch to uid " + std::to_string(uid);
        } else {
            result = fn();
        }
        ssize_t ignored = write(out[1], result.data(), result.size());
        (void)ignored;
        _exit(0);
    }
    close(out[1]);
    std::string result;
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(out[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += "child ended with status " + std::to_string(status);
    return result;
}

} // namespace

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
