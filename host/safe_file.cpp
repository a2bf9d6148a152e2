// SPDX-License-Identifier: Apache-2.0
// SafeFile: a target replaced through a temporary file beside it, or written
// over in place where a rename would lose what the user has.
//
// Temporary mode (the usual one): bytes go to ".NAME.XXXXXX.tmp" in the
// target's directory, created exclusively; Commit syncs, closes and renames
// it over the target and syncs the directory. In-place mode: the bytes are
// kept in memory and written over the target only at Commit, with the old
// contents kept (beside it, and in memory when small) to be put back on any
// failure. Write-through mode (a device, a FIFO, a socket, the name of an
// open descriptor): the bytes go to it at Commit, nothing is kept.
//
// The names of live temporary files (and side copies) are kept in a fixed
// table that a cleanup action walks, so that a signal removes them (unlink is
// async-signal-safe).
//
// Here: Open, which picks the mode, the temporary mode and Commit. The
// write-through modes are in safe_file_through.cpp, the in-place mode in
// safe_file_in_place.cpp, the lock on a target in safe_file_lock.cpp, the
// names written to in file_names.cpp.
#include "host/safe_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "host/cleanup.h"
#include "host/fault.h"
#include "host/file_io.h"
#include "host/file_names.h"
#include "host/path.h"

namespace host {

using namespace file_names;
using namespace file_io;

namespace {

// Bytes a then bytes b, with one write a call (gathered while both have
// bytes left): the calls, and the faults met, of one write of both laid end
// to end.
bool WritePairOrFault(int fd, const char* a, std::size_t na, const char* b, std::size_t nb) {
    while (na + nb > 0) {
        if (InjectFault(FaultOp::Write)) {
            errno = EIO;
            return false;
        }
        ssize_t w = 0;
        if (na > 0 && nb > 0) {
            iovec parts[2] = {{const_cast<char*>(a), na}, {const_cast<char*>(b), nb}};
            w = writev(fd, parts, 2);
        } else {
            w = na > 0 ? write(fd, a, na) : write(fd, b, nb); // one piece: a plain write
        }
        if (w < 0 && errno != EINTR) return false;
        const bool cut = w < 0 || static_cast<std::size_t>(w) < na + nb; // a signal may have come
        if (w > 0) {
            auto done = static_cast<std::size_t>(w);
            const std::size_t from_a = std::min(done, na);
            a += from_a;
            na -= from_a;
            done -= from_a;
            b += done;
            nb -= done;
        }
        if (cut && na + nb > 0 && Interrupted()) {
            errno = EINTR;
            return false;
        }
    }
    return true;
}

constexpr std::size_t FLUSH_THRESHOLD = 1 << 14;
constexpr int MAX_LIVE_TEMPS = 8;

// Live temporary files, for removal by a signal. Which slots hold a name is
// kept apart from the names, so that a look at the slots touches one page.
char g_live_temps[MAX_LIVE_TEMPS][PATH_MAX];
volatile sig_atomic_t g_live_used[MAX_LIVE_TEMPS] = {};
bool g_cleanup_registered = false;

void RemoveLiveTemps() {
    for (int i = 0; i < MAX_LIVE_TEMPS; ++i) {
        if (g_live_used[i] != 0) {
            unlink(g_live_temps[i]);
            g_live_used[i] = 0;
        }
    }
}

int TrackTemp(const std::string& path) {
    if (!g_cleanup_registered) {
        RegisterCleanup(&RemoveLiveTemps);
        g_cleanup_registered = true;
    }
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < MAX_LIVE_TEMPS; ++i) {
        if (g_live_used[i] == 0) {
            std::memcpy(g_live_temps[i], path.c_str(), path.size() + 1);
            std::atomic_signal_fence(std::memory_order_seq_cst); // the name before its mark
            g_live_used[i] = 1;
            return i;
        }
    }
    return -1;
}

} // namespace

namespace file_io {

void UntrackTemp(int slot) {
    if (slot >= 0 && slot < MAX_LIVE_TEMPS) g_live_used[slot] = 0;
}

bool ReadAll(int fd, std::string& out) {
    out.clear();
    char buf[65536];
    try {
        for (off_t at = 0;;) {
            ssize_t r = pread(fd, buf, sizeof buf, at);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return false;
            if (r == 0) return true;
            out.append(buf, static_cast<std::size_t>(r));
            at += r;
        }
    } catch (const std::bad_alloc&) {
        std::string().swap(out);
        errno = ENOMEM;
        return false;
    }
}

bool WriteAllOrFault(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        if (InjectFault(FaultOp::Write)) {
            errno = EIO;
            return false;
        }
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno != EINTR) return false;
        const bool cut = w < 0 || static_cast<std::size_t>(w) < n; // a signal may have come
        if (w > 0) {
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        if (cut && n > 0 && Interrupted()) {
            errno = EINTR;
            return false;
        }
    }
    return true;
}

namespace {

// Bytes [at, at + n) of from to the same place in to, by read and write.
bool CopyPiece(int from, int to, off_t at, off_t n) {
    char buf[65536];
    while (n > 0) {
        ssize_t r = pread(from, buf, static_cast<std::size_t>(std::min<off_t>(n, sizeof buf)), at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r == 0;
        for (ssize_t done = 0; done < r;) {
            ssize_t w = pwrite(to, buf + done, static_cast<std::size_t>(r - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return false;
            done += w;
        }
        at += r;
        n -= r;
    }
    return true;
}

} // namespace

bool CopyContents(int from, int to, off_t size, bool fault_point) {
    if (fault_point && InjectFault(FaultOp::Write)) {
        errno = EIO;
        return false;
    }
    if (ioctl(to, FICLONE, from) == 0) return ftruncate(to, size) == 0;
    for (off_t at = 0; at < size;) {
        off_t data = lseek(from, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break; // a hole to the end
        off_t hole = size;
        if (data < 0) {
            data = at; // no word on holes: all of it is data
        } else {
            hole = lseek(from, data, SEEK_HOLE);
            if (hole < 0 || hole > size) hole = size;
        }
        if (data >= size) break;
        for (off_t in = data, out = data; in < hole;) {
            const auto want = static_cast<std::size_t>(std::min<off_t>(hole - in, off_t{1} << 30));
            const ssize_t n = copy_file_range(from, &in, to, &out, want, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                if (!CopyPiece(from, to, in, hole - in)) return false;
                break;
            }
            if (n < 0) return false;
            if (n == 0) break; // the file ends early
        }
        at = hole;
    }
    return ftruncate(to, size) == 0;
}

bool SyncFd(int fd) {
    if (InjectFault(FaultOp::Sync)) {
        errno = EIO;
        return false;
    }
    return fsync(fd) == 0;
}

} // namespace file_io

namespace {

bool CloseFd(int fd) {
    int rc = close(fd);
    if (InjectFault(FaultOp::Close)) {
        errno = EIO;
        return false;
    }
    return rc == 0;
}

void SyncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        InjectFault(FaultOp::DirSync); // a kill point only: the result is not used
        fsync(fd);
        close(fd);
    }
}

} // namespace

void DirectorySyncs::Add(const std::string& dir) noexcept {
    if (std::find(dirs_.begin(), dirs_.end(), dir) != dirs_.end()) return;
    try {
        dirs_.push_back(dir);
    } catch (const std::bad_alloc&) {
        SyncDirectory(dir);
    }
}

void DirectorySyncs::Sync() {
    for (const std::string& dir : dirs_) SyncDirectory(dir);
    dirs_.clear();
}

namespace file_io {

int MakeTracked(const std::string& tmpl, std::string& made, int& slot, bool plain_create) {
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    SignalBlock block;
    int fd = -1;
    if (!plain_create) {
        fd = mkstemps(name.data(), 4);
    } else {
        // mkstemps's names, with the mode of open(2).
        static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        char* x = name.data() + name.size() - 1 - 4 - 6;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            uint8_t random[6] = {};
            if (getentropy(random, sizeof random) != 0) return -1;
            for (int i = 0; i < 6; ++i) x[i] = LETTERS[random[i] % (sizeof LETTERS - 1)];
            fd = open(name.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) return -1;
        }
        if (fd < 0) return -1;
    }
    if (fd < 0) return -1;
    if (InjectFault(FaultOp::Made)) {
        unlink(name.data());
        close(fd);
        errno = EIO;
        return -1;
    }
    made = name.data();
    slot = TrackTemp(made);
    return fd;
}

} // namespace file_io

bool InputReadFault() {
    return InjectFault(FaultOp::Read);
}

namespace {
std::atomic<InterruptCheck> g_interrupt_check{nullptr};
} // namespace

void SetInterruptCheck(InterruptCheck check) {
    g_interrupt_check.store(check);
}

bool Interrupted() {
    const InterruptCheck check = g_interrupt_check.load();
    return check != nullptr && check();
}

SafeFile::~SafeFile() {
    Abandon();
}

bool SafeFile::Refuse(FileProblem problem, int error) {
    problem_ = problem;
    error_ = error;
    errno = error;
    return false;
}

// A replacement renamed over the target: the new contents go to a temporary
// file beside it. old: the existing target, nullptr for a new one. false
// with problem() None: the target is to be written in place instead.
bool SafeFile::OpenRenamed(const std::string& dir, const std::string& base, const struct stat* old) {
    const bool exists = old != nullptr;
    int fd = MakeTracked(SideTemplate(dir, base, ".tmp"), temp_path_, cleanup_slot_, !exists);
    // The new file keeps the old one's permission bits and group; a new
    // target gets what a plain create gives it (made so: umask or the
    // directory's default ACL). A group the user cannot give the new
    // file (not one of the user's) keeps the target in place.
    if (fd >= 0 && exists && fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
        SignalBlock block;
        close(fd);
        unlink(temp_path_.c_str());
        UntrackTemp(cleanup_slot_);
        cleanup_slot_ = -1;
        temp_path_.clear();
        return false;
    }
    if (fd >= 0) {
        if (exists) fchmod(fd, old->st_mode & 07777);
        fd_ = fd;
        size_guard_ = std::make_unique<FileSizeSignalIgnored>();
        return true;
    }
    const int err = errno;
    temp_path_.clear();
    if (!exists || (err != EACCES && err != EPERM && err != EROFS)) return Refuse(FileProblem::System, err);
    return false;
}

bool SafeFile::Open(const std::string& path) {
    Drop();
    failed_ = false;
    damaged_ = false;
    kept_copy_.clear();
    in_place_ = false;
    regular_ = false;
    problem_ = FileProblem::None;
    error_ = 0;
    buffer_.clear();
    old_.clear();
    if (path.empty()) return Refuse(FileProblem::System, ENOENT);

    // The name of a descriptor is written through it, but for a table that
    // LockExisting locked and read (a merge's): that one is replaced as the
    // file it is, whatever name it was given.
    NamedDescriptor named;
    const Links links = ResolveLinks(path, target_path_, lock_fd_ < 0 ? &named : nullptr);
    if (links == Links::Resolved && named.fd >= 0) return OpenDescriptor(path, named.fd, named.own);
    auto refuse_links = [&] {
        return Refuse(links == Links::Untrusted ? FileProblem::UntrustedLink : FileProblem::System, errno);
    };

    // A device, a FIFO or a socket is written through, opened by the name
    // given: the links on the way are checked, not followed by hand.
    struct stat given {};
    if (stat(path.c_str(), &given) == 0 && !S_ISREG(given.st_mode)) {
        if (S_ISDIR(given.st_mode)) return Refuse(FileProblem::System, EISDIR);
        if (links != Links::Resolved) return refuse_links();
        struct stat last {};
        if (lstat(target_path_.c_str(), &last) == 0 && (S_ISFIFO(last.st_mode) || S_ISSOCK(last.st_mode)) &&
            !Trusted(DirectoryOf(target_path_), last.st_uid)) {
            return Refuse(FileProblem::UntrustedFifo, EACCES);
        }
        return OpenThrough(path, given);
    }

    if (links != Links::Resolved) return refuse_links();
    const std::string dir = DirectoryOf(target_path_);
    const std::string base = BaseOf(target_path_);
    struct stat st {};
    const bool exists = lstat(target_path_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return Refuse(FileProblem::System, errno);
    bool replace = true;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return Refuse(FileProblem::System, EISDIR);
        if (!S_ISREG(st.st_mode)) return Refuse(FileProblem::System, EAGAIN); // changed since it was looked at
        if (!Trusted(dir, st.st_uid)) return Refuse(FileProblem::UntrustedFile, EACCES);
        // A target the user may not write is refused, never replaced.
        int probe = OpenChecked(target_path_, O_WRONLY | O_NONBLOCK, st);
        if (probe < 0) return Refuse(FileProblem::System, errno);
        close(probe);
        // A merge holds its table locked from its reading to its replacement:
        // a write over the file waits for that lock as a merge does (bounded,
        // said), so that neither replaces the other's result unseen. With
        // the lock, the name is looked at again.
        if (lock_fd_ < 0) {
            const int reader = LockExisting(path);
            if (reader < 0) return problem_ != FileProblem::None ? false : Refuse(FileProblem::System, errno);
            close(reader);
            if (lock_fd_ < 0) return Refuse(FileProblem::System, EAGAIN);
            return Open(path);
        }
        // The rename would give another owner's file to the user, cut a hard
        // link off, or drop an ACL or the user's attributes: such a target
        // is written in place.
        replace = st.st_uid == geteuid() && st.st_nlink == 1 && !HasAclOrUserAttribute(target_path_);
    }

    if (replace) {
        if (OpenRenamed(dir, base, exists ? &st : nullptr)) return true;
        if (problem_ != FileProblem::None) return false;
    }
    return OpenInPlace(dir, base, st);
}

bool SafeFile::FlushBuffer() {
    return FlushBufferWith(nullptr, 0);
}

// The buffer, then n bytes of data, written out; the buffer left empty.
bool SafeFile::FlushBufferWith(const char* data, std::size_t n) {
    if (failed_) return false;
    if (!buffer_.empty() || n > 0) {
        if (!WritePairOrFault(fd_, buffer_.data(), buffer_.size(), data, n)) {
            failed_ = true;
            // EFBIG where a limit is set: the file size limit, not the file system's.
            struct rlimit limit {};
            const bool limited =
                errno == EFBIG && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
            Refuse(limited ? FileProblem::SizeLimit : FileProblem::System, errno);
        }
        buffer_.clear();
    }
    return !failed_;
}

bool SafeFile::Write(const void* data, std::size_t n) {
    if (fd_ < 0 || failed_) return false;
    const auto* bytes = static_cast<const char*>(data);
    if (!in_place_ && buffer_.size() + n >= FLUSH_THRESHOLD) {
        // A flush is due: the buffer and the new bytes go out together,
        // where they lie, without being gathered into the buffer first.
        return FlushBufferWith(bytes, n);
    }
    // Room for a whole flush at once, instead of growing by doubling.
    if (!in_place_ && buffer_.capacity() < FLUSH_THRESHOLD) buffer_.reserve(FLUSH_THRESHOLD);
    buffer_.append(bytes, n);
    return true;
}

bool SafeFile::Flush() {
    if (fd_ < 0) return Refuse(FileProblem::System, EBADF);
    if (in_place_ && regular_) return !failed_;
    if (!FlushBuffer()) return false;
    if (in_place_ || SyncFd(fd_)) return true;
    failed_ = true;
    return Refuse(FileProblem::System, errno);
}

bool SafeFile::Commit() {
    if (fd_ < 0) {
        ReleaseLock();
        return Refuse(FileProblem::System, EBADF);
    }
    bool ok = true;
    if (in_place_) {
        if (regular_) {
            ok = !failed_ && CommitInPlace();
        } else {
            ok = FlushBuffer(); // a device or FIFO is not truncated or synced
        }
        int fd = fd_;
        fd_ = -1;
        const bool closed = CloseFd(fd);
        if (ok && !closed) Refuse(FileProblem::System, errno);
        ok = closed && ok;
        buffer_.clear();
        old_.clear();
        size_guard_.reset();
        ReleaseLock();
        errno = error_;
        return ok;
    }
    ok = FlushBuffer() && SyncFd(fd_);
    if (!ok && problem_ == FileProblem::None) Refuse(FileProblem::System, errno);
    int fd = fd_;
    fd_ = -1;
    const bool closed = CloseFd(fd);
    if (ok && !closed) Refuse(FileProblem::System, errno);
    ok = closed && ok;
    if (ok) {
        if (InjectFault(FaultOp::Rename)) {
            ok = Refuse(FileProblem::System, EIO);
        } else {
            ok = rename(temp_path_.c_str(), target_path_.c_str()) == 0 || Refuse(FileProblem::System, errno);
        }
    }
    if (ok && later_ != nullptr) {
        later_->Add(DirectoryOf(target_path_));
    } else if (ok) {
        SyncDirectory(DirectoryOf(target_path_));
    } else {
        unlink(temp_path_.c_str());
    }
    UntrackTemp(cleanup_slot_);
    cleanup_slot_ = -1;
    temp_path_.clear();
    size_guard_.reset();
    ReleaseLock();
    if (!ok) errno = error_;
    return ok;
}

void SafeFile::Drop() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    buffer_.clear();
    old_.clear();
    if (!in_place_) {
        unlink(temp_path_.c_str());
        UntrackTemp(cleanup_slot_);
        cleanup_slot_ = -1;
    }
    temp_path_.clear();
    size_guard_.reset();
}

void SafeFile::Abandon() {
    Drop();
    ReleaseLock();
}

} // namespace host
