// SPDX-License-Identifier: Apache-2.0
// SafeFile's lock on an existing target (LockExisting, safe_file.h): an OFD
// write lock held from a merge's reading of its table to its replacement,
// waited for a bounded time.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/fault.h"
#include "host/file_names.h"
#include "host/path.h"
#include "host/safe_file.h"

namespace host {

using namespace file_names;

namespace {

constexpr int LOCK_WAIT_SECONDS = 10; // a merge waits for a lock on its table this long at most

// The write lock on fd, waited for LOCK_WAIT_SECONDS at most: any reader
// of a table may hold a lock on it, and must not stall its merge for longer,
// nor silently (after a second a line on standard error says what is waited
// for). -1 with errno EAGAIN when the wait ran out, EINTR when the interrupt
// check said so (SetInterruptCheck); the handled signals stay deliverable
// while it lasts.
int WaitForLock(int fd, struct flock& lock, const std::string& path) {
    struct timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool said = false;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return -1;
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double waited =
            static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
        if (waited >= LOCK_WAIT_SECONDS) {
            std::fprintf(stderr, "%s: %s: still locked by another process after %d s; not written\n",
                         program_invocation_short_name, path.c_str(), LOCK_WAIT_SECONDS);
            errno = EAGAIN;
            return -1;
        }
        if (!said && waited >= 1.0) {
            std::fprintf(stderr, "%s: %s: waiting for another process's lock on it (%d s at most)\n",
                         program_invocation_short_name, path.c_str(), LOCK_WAIT_SECONDS);
            said = true;
        }
        struct timespec pause {
            0, 5 * 1000 * 1000
        };
        nanosleep(&pause, nullptr);
        if (Interrupted()) {
            errno = EINTR;
            return -1;
        }
    }
}

} // namespace

int SafeFile::LockExisting(const std::string& path) {
    ReleaseLock();
    problem_ = FileProblem::None;
    // Every new attempt follows a replacement by another run, which made
    // progress: however many runs are ahead, this one waits its turn.
    for (;;) {
        std::string target;
        struct stat st {};
        if (path.empty()) return -1;
        if (const Links links = ResolveLinks(path, target); links != Links::Resolved) {
            return links == Links::Untrusted && Refuse(FileProblem::UntrustedLink, EACCES) ? 0 : -1;
        }
        if (lstat(target.c_str(), &st) != 0) return -1;
        if (!S_ISREG(st.st_mode)) {
            // A device or a FIFO is read as it is; it is never replaced.
            if (S_ISFIFO(st.st_mode) && !Trusted(DirectoryOf(target), st.st_uid)) {
                return Refuse(FileProblem::UntrustedFifo, EACCES) ? 0 : -1;
            }
            return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        }
        if (!Trusted(DirectoryOf(target), st.st_uid)) return Refuse(FileProblem::UntrustedFile, EACCES) ? 0 : -1;
        int fd = open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            // Opened another file than the one checked: replaced between the
            // check and the open (another run's rename), so check again. The
            // name is not looked at a second time: a later file may have
            // been given the checked file's inode number meanwhile.
            struct stat opened {};
            if (fstat(fd, &opened) != 0) {
                close(fd);
                return -1;
            }
            if (!SameInode(opened, st)) {
                close(fd);
                continue;
            }
        } else {
            // Gone or replaced before the open: check again.
            struct stat now {};
            if (lstat(target.c_str(), &now) == 0 && !SameInode(now, st)) continue;
            return -1;
        }
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        int rc = 0;
        if (InjectFault(FaultOp::Lock)) {
            errno = ENOLCK; // as fcntl would say it
            rc = -1;
        } else {
            rc = WaitForLock(fd, lock, path);
        }
        if (rc != 0) {
            close(fd);
            return -1;
        }
        // The holder may have replaced the file meanwhile: lock what the name
        // names now.
        std::string now;
        struct stat named {};
        if (ResolveLinks(path, now) == Links::Resolved && now == target && lstat(now.c_str(), &named) == 0 &&
            SameInode(named, st)) {
            int reader = fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (reader < 0) {
                close(fd);
                return -1;
            }
            lock_fd_ = fd;
            return reader;
        }
        close(fd);
    }
}

void SafeFile::ReleaseLock() {
    if (lock_fd_ >= 0) close(lock_fd_);
    lock_fd_ = -1;
}

} // namespace host
