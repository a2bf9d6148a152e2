// SPDX-License-Identifier: Apache-2.0
// What the floor programs share (bench/whole_process.py): a file read whole
// into one buffer, and the safe write of a target: a temporary file created
// exclusively in the target's directory, written, synced and closed, renamed
// over the target, the directory synced. Nothing more: no permission kept, no
// lock, no link followed; the floors measure the least a job must do.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace floor_bench {

[[noreturn]] inline void Fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "floor: %s: %s%s%s\n", name.c_str(), what, errno != 0 ? ": " : "",
                 errno != 0 ? std::strerror(errno) : "");
    std::exit(1);
}

// The whole file.
inline std::vector<unsigned char> ReadFile(const char* name) {
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot open", name);
    struct stat st {};
    if (fstat(fd, &st) != 0) Fail("cannot stat", name);
    std::vector<unsigned char> data(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("cannot read", name);
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    return data;
}

inline bool WriteAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// `n` bytes to the target ("-": standard output, written through).
inline void SafeWrite(const std::string& target, const char* p, std::size_t n) {
    errno = 0;
    if (target == "-") {
        if (!WriteAll(1, p, n)) Fail("cannot write", target);
        return;
    }
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string temp = target + ".floor" + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) Fail("cannot create", temp);
    if (!WriteAll(fd, p, n) || fsync(fd) != 0) {
        unlink(temp.c_str());
        Fail("cannot write", temp);
    }
    if (close(fd) != 0) {
        unlink(temp.c_str());
        Fail("cannot close", temp);
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        Fail("cannot rename to", target);
    }
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0 || fsync(dfd) != 0) Fail("cannot sync", dir);
    close(dfd);
}

// Codes of the double-byte characters, 8140h-FEFEh, as an index.
inline constexpr unsigned CODE_BASE = 0x8100;
inline constexpr unsigned CODE_CELLS = 0x10000 - CODE_BASE;

} // namespace floor_bench
