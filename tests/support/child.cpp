// SPDX-License-Identifier: Apache-2.0
// See child.h.
#include "tests/support/child.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "quilan/state.h"

namespace qltest {
namespace {

// Forks, runs a test body in the child with descriptors 1 and 2 on pipes, and collects both pipes
// and the exit status in the parent. Drain() reads until end of file, which comes only when every
// write end is closed, so both processes close their spare copies. The child leaves by _exit, so
// text still in a stdio buffer is lost unless the body flushes it.
std::string Drain(int fd) {
    std::string bytes;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

} // namespace

ChildEnd InChild(const std::function<int()>& body, bool as_nobody) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) {
            ::close(fd);
        }
        quilan::ResetDataArea();
        // Groups go first and the user last: after setuid the child has no right to change the
        // others.
        if (as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)) {
            ::_exit(CANNOT_SWITCH);
        }
        ::_exit(body());
    }
    ::close(out[1]);
    ::close(err[1]);
    ChildEnd end;
    end.err = Drain(err[0]); // the tests' children write little: neither pipe fills
    end.out = Drain(out[0]);
    int status = -1;
    ::waitpid(pid, &status, 0);
    // A child ended by SIGTERM (15) gives 143.
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return end;
}

} // namespace qltest
