// SPDX-License-Identifier: Apache-2.0
// SafeFile's write-through modes (safe_file.h): the name of an open
// descriptor, a device, a FIFO, a terminal or a socket, written through and
// never replaced.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "host/cleanup.h"
#include "host/file_names.h"
#include "host/safe_file.h"

namespace host {

using namespace file_names;

// The name of an open descriptor: this process's own is written through a
// duplicate of it (its offset, its append mode); another process's is
// opened by the name, a regular file at its end.
bool SafeFile::OpenDescriptor(const std::string& path, int named, bool own) {
    int fd = -1;
    if (own) {
        fd = fcntl(named, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return Refuse(FileProblem::System, errno);
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0) {
            close(fd);
            return Refuse(FileProblem::System, EBADF); // not open for writing
        }
    } else {
        struct stat given {};
        if (stat(path.c_str(), &given) != 0) return Refuse(FileProblem::System, errno);
        if (S_ISDIR(given.st_mode)) return Refuse(FileProblem::System, EISDIR);
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (S_ISREG(given.st_mode) ? O_APPEND : 0));
        if (fd < 0) return Refuse(FileProblem::System, errno);
    }
    fd_ = fd;
    in_place_ = true;
    temp_path_.clear();
    size_guard_ = std::make_unique<FileSizeSignalIgnored>();
    return true;
}

// A device, a FIFO, a terminal (opened by the name given) or a socket
// (connected to), written through.
bool SafeFile::OpenThrough(const std::string& path, const struct stat& given) {
    int fd = -1;
    if (S_ISSOCK(given.st_mode)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (target_path_.size() >= sizeof address.sun_path) return Refuse(FileProblem::System, ENAMETOOLONG);
        std::memcpy(address.sun_path, target_path_.c_str(), target_path_.size() + 1);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return Refuse(FileProblem::System, errno);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int err = errno;
            close(fd);
            return Refuse(FileProblem::System, err);
        }
    } else {
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return Refuse(FileProblem::System, errno);
        struct stat st {};
        if (fstat(fd, &st) != 0 || !SameInode(st, given)) {
            close(fd);
            return Refuse(FileProblem::System, EAGAIN); // replaced while it was opened
        }
    }
    fd_ = fd;
    in_place_ = true;
    temp_path_.clear();
    size_guard_ = std::make_unique<FileSizeSignalIgnored>();
    return true;
}

} // namespace host
