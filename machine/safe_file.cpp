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
#include "machine/safe_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <time.h>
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
#include <string_view>
#include <utility>
#include <vector>

#include "machine/cleanup.h"
#include "machine/fault.h"
#include "machine/path.h"

namespace platform {

namespace {

constexpr std::size_t FLUSH_THRESHOLD = 1 << 14;
constexpr int MAX_LIVE_TEMPS = 8;
constexpr int MAX_LINK_HOPS = 40;
constexpr int LOCK_WAIT_SECONDS = 10; // a merge waits for a lock on its table this long at most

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

void UntrackTemp(int slot) {
    if (slot >= 0 && slot < MAX_LIVE_TEMPS) g_live_used[slot] = 0;
}

std::string BaseOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A directory where anyone may create names but only their owners remove
// them (/tmp): names planted there by other users are not trusted.
bool Shared(const struct stat& dir) {
    return (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
}

// Whether a name in dir that belongs to `owner` may be trusted: anywhere but
// in a shared directory, or there when it belongs to the user or to the
// directory's owner (the rules of the kernel's protected_symlinks,
// protected_fifos and protected_regular, applied whatever they are set to).
bool Trusted(const std::string& dir, uid_t owner) {
    struct stat d {};
    if (stat(dir.c_str(), &d) != 0) return false;
    return !Shared(d) || owner == geteuid() || owner == d.st_uid;
}

// Whether dir is a directory of open descriptors in /proc (/proc/PID/fd or
// /proc/PID/task/TID/fd); own: those of this process.
bool DescriptorDirectory(const std::string& dir, bool& own) {
    struct statfs fs {};
    if (statfs(dir.c_str(), &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return false;
    char real[PATH_MAX];
    if (realpath(dir.c_str(), real) == nullptr) return false;
    const std::string_view path(real);
    if (path.substr(0, 6) != "/proc/" || path.size() < 4 || path.substr(path.size() - 3) != "/fd") return false;
    const std::string_view pid = path.substr(6, path.find('/', 6) - 6);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) return false;
    own = std::strtol(std::string(pid).c_str(), nullptr, 10) == getpid();
    return true;
}

enum class Links { Resolved, Failed, Untrusted };

// The open descriptor that a name stands for (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1): fd -1 when it names none.
struct NamedDescriptor {
    int fd = -1;
    bool own = false; // of this process
};

// Follow symbolic links to the file that is really replaced, on every
// component of the path (a directory on the way may be a link too); the
// final name need not exist (a link to a file not made yet). The result names
// no link. A link that is not trusted stops it (EACCES). With named given, a
// last name in a directory of descriptors in /proc is not followed: named
// says which descriptor it names.
Links ResolveLinks(const std::string& path, std::string& resolved, NamedDescriptor* named = nullptr) {
    if (!path.empty() && path.back() == '/') {
        errno = EISDIR;
        return Links::Failed;
    }
    std::string done = !path.empty() && path[0] == '/' ? "/" : ""; // no links in it
    std::string rest = path;
    for (int hops = 0;;) {
        const std::size_t start = rest.find_first_not_of('/');
        if (start == std::string::npos) break;
        const std::size_t end = rest.find('/', start);
        const std::string name = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        rest = end == std::string::npos ? std::string() : rest.substr(end);
        const std::string next = done.empty() ? name : (done == "/" ? "/" : done + "/") + name;
        bool own = false;
        if (named != nullptr && rest.find_first_not_of('/') == std::string::npos &&
            name.find_first_not_of("0123456789") == std::string::npos && name.size() < 10 &&
            DescriptorDirectory(done.empty() ? "." : done, own)) {
            named->fd = std::atoi(name.c_str()); // open or not
            named->own = own;
            resolved = next;
            return Links::Resolved;
        }
        struct stat st {};
        if (lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        if (++hops > MAX_LINK_HOPS) {
            errno = ELOOP;
            return Links::Failed;
        }
        if (!Trusted(done.empty() ? "." : done, st.st_uid)) {
            errno = EACCES;
            return Links::Untrusted;
        }
        // A link's st_size is not its length everywhere (a /proc/PID/fd
        // link says 64 whatever it names): room for any path, and a result
        // that fills it taken for one cut short.
        std::vector<char> buf(static_cast<std::size_t>(std::max<off_t>(st.st_size, PATH_MAX)) + 1);
        ssize_t n = readlink(next.c_str(), buf.data(), buf.size());
        if (n <= 0) return Links::Failed;
        if (static_cast<std::size_t>(n) >= buf.size()) {
            errno = ENAMETOOLONG;
            return Links::Failed;
        }
        const std::string link(buf.data(), static_cast<std::size_t>(n));
        if (link[0] == '/') done = "/";
        rest = link + (rest.empty() ? "" : rest);
        if (!rest.empty() && rest.back() == '/' && end == std::string::npos) rest.pop_back();
    }
    resolved = done.empty() ? "." : done;
    return Links::Resolved;
}

// A POSIX ACL or a user.* extended attribute on the file (no link followed):
// what a new file would not get. The system's security.* labels do not count.
bool HasAclOrUserAttribute(const std::string& path) {
    const ssize_t size = llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0) return false;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t n = llistxattr(path.c_str(), names.data(), names.size());
    if (n <= 0) return false;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
        const std::string_view name(names.data() + at);
        if (name == "system.posix_acl_access" || name.substr(0, 5) == "user.") return true;
        at += name.size() + 1;
    }
    return false;
}

// A file that begins as a table (QL 10h 00h) or as a table text (a first
// line with a /TF mark, after a BOM).
bool LooksLikeTableOrText(int fd) {
    char head[4096];
    ssize_t n = 0;
    do {
        n = pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    std::string_view h(head, static_cast<std::size_t>(n));
    if (h.substr(0, 4) == std::string_view("QL\x10\0", 4)) return true;
    if (h.substr(0, 3) == "\xEF\xBB\xBF") h.remove_prefix(3);
    return h.substr(0, h.find_first_of("\r\n")).find("/TF") != std::string_view::npos;
}

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the last name of a resolved path (no link followed) and checks that
// it is still the file that was checked.
int OpenChecked(const std::string& path, int flags, const struct stat& checked) {
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !SameInode(st, checked)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// The template of a file made beside the target: ".NAME.XXXXXX" + suffix, or
// ".qlXXXXXX" + suffix when that would pass the name limit.
std::string SideTemplate(const std::string& dir, const std::string& base, const char* suffix) {
    std::string name = "." + base + ".XXXXXX" + suffix;
    if (name.size() > NAME_MAX) name = std::string(".qlXXXXXX") + suffix;
    return dir + "/" + name;
}

// false also when the contents do not fit in memory (ENOMEM).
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
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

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

// The first size bytes of from into to, which is empty: a reflink where the
// file system has them, else the data pieces only (copy_file_range, or read
// and write), so that holes stay holes; to is then cut to size. With
// fault_point, the copy is a write point (the old contents put back).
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

// The write lock on fd, waited for LOCK_WAIT_SECONDS at most: any reader
// of a table may hold a lock on it, and must not stall its merge for longer,
// nor silently (after a second a line on standard error says what is waited
// for). -1 with errno EAGAIN when the wait ran out; the handled signals stay
// deliverable while it lasts.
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
    }
}

} // namespace

// Makes a file from the template (exclusively) and registers it for removal,
// with the handled signals blocked in between so that no signal can leave it
// behind. Mode 0600, or with plain_create the mode a plain create gives (0666
// less the umask, or what the directory's default ACL makes of it). -1 on
// failure (errno set).
static int MakeTracked(const std::string& tmpl, std::string& made, int& slot, bool plain_create = false) {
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

bool InputReadFault() {
    return InjectFault(FaultOp::Read);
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
        int fd = MakeTracked(SideTemplate(dir, base, ".tmp"), temp_path_, cleanup_slot_, !exists);
        // The new file keeps the old one's permission bits and group; a new
        // target gets what a plain create gives it (made so: umask or the
        // directory's default ACL). A group the user cannot give the new
        // file (not one of the user's) keeps the target in place.
        if (fd >= 0 && exists && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
            SignalBlock block;
            close(fd);
            unlink(temp_path_.c_str());
            UntrackTemp(cleanup_slot_);
            cleanup_slot_ = -1;
            temp_path_.clear();
        } else if (fd >= 0) {
            if (exists) fchmod(fd, st.st_mode & 07777);
            fd_ = fd;
            size_guard_ = std::make_unique<FileSizeSignalIgnored>();
            return true;
        } else {
            const int err = errno;
            temp_path_.clear();
            if (!exists || (err != EACCES && err != EPERM && err != EROFS)) return Refuse(FileProblem::System, err);
        }
    }

    // In place. Nothing of the old contents is read yet but, for a large
    // target, its first bytes: one that is neither a table nor a text is
    // not written over.
    int fd = OpenChecked(target_path_, O_RDWR, st);
    if (fd < 0) return Refuse(FileProblem::System, errno);
    struct stat now {};
    if (fstat(fd, &now) != 0 || (now.st_size > LARGE_TARGET_SIZE && !LooksLikeTableOrText(fd))) {
        close(fd);
        return Refuse(FileProblem::TooLarge, EFBIG);
    }
    fd_ = fd;
    in_place_ = true;
    regular_ = true;
    side_dir_ = dir;
    side_base_ = base;
    temp_path_.clear();
    size_guard_ = std::make_unique<FileSizeSignalIgnored>();
    return true;
}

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
        const int rc = InjectFault(FaultOp::Lock) ? -1 : WaitForLock(fd, lock, path);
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

bool SafeFile::FlushBuffer() {
    if (failed_) return false;
    if (!buffer_.empty()) {
        if (!WriteAllOrFault(fd_, buffer_.data(), buffer_.size())) {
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
    // Room for a whole flush at once, instead of growing by doubling.
    if (!in_place_ && buffer_.capacity() < 2 * FLUSH_THRESHOLD) buffer_.reserve(2 * FLUSH_THRESHOLD);
    buffer_.append(static_cast<const char*>(data), n);
    if (!in_place_ && buffer_.size() >= FLUSH_THRESHOLD) return FlushBuffer();
    return true;
}

// The new bytes over the old ones; on any failure the old ones back.
bool SafeFile::CommitInPlace() {
    const off_t new_size = static_cast<off_t>(buffer_.size());
    struct stat st {};
    if (fstat(fd_, &st) != 0) return Refuse(FileProblem::System, errno);
    const off_t old_size = st.st_size;
    const bool in_memory = old_size <= LARGE_TARGET_SIZE;

    // The space first, so that a full disk or the size limit fails before
    // the first byte of the target changes.
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(new_size) > limit.rlim_cur) {
        return Refuse(FileProblem::SizeLimit, EFBIG);
    }
    if (InjectFault(FaultOp::Reserve)) return Refuse(FileProblem::System, ENOSPC);
    if (new_size > old_size && fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, new_size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        return Refuse(FileProblem::System, errno);
    }

    // The old contents: in memory when they are small; and a side copy where
    // the directory allows one, for a write cut by SIGKILL or a power loss
    // (for a large target, the copy that puts them back).
    if (in_memory && !ReadAll(fd_, old_)) return Refuse(FileProblem::System, errno);
    std::string side;
    int side_slot = -1;
    int side_fd = MakeTracked(SideTemplate(side_dir_, side_base_, ".old"), side, side_slot);
    int side_error = errno;
    if (side_fd >= 0) {
        bool kept = CopyContents(fd_, side_fd, old_size, false) && fsync(side_fd) == 0;
        side_error = errno;
        if (in_memory) {
            kept = close(side_fd) == 0 && kept;
            side_fd = -1;
        }
        if (!kept) {
            if (side_fd >= 0) close(side_fd);
            side_fd = -1;
            unlink(side.c_str());
            UntrackTemp(side_slot);
            side.clear();
        }
    }
    if (!in_memory && side_fd < 0) return Refuse(FileProblem::NoSideCopy, side_error);

    bool ok = false;
    bool restored = false;
    int write_error = 0;
    {
        SignalBlock block;
        auto cut = [&](off_t size) {
            if (InjectFault(FaultOp::Truncate)) {
                errno = EIO;
                return false;
            }
            return ftruncate(fd_, size) == 0;
        };
        ok = lseek(fd_, 0, SEEK_SET) == 0 && WriteAllOrFault(fd_, buffer_.data(), buffer_.size()) && SyncFd(fd_) &&
             cut(new_size) && SyncFd(fd_);
        if (!ok) {
            write_error = errno;
            auto put_back = [&] {
                if (in_memory) return lseek(fd_, 0, SEEK_SET) == 0 && WriteAllOrFault(fd_, old_.data(), old_.size());
                return ftruncate(fd_, 0) == 0 && CopyContents(side_fd, fd_, old_size, true);
            };
            restored = !InjectFault(FaultOp::Restore) && put_back() && ftruncate(fd_, old_size) == 0 && fsync(fd_) == 0;
        }
        if (side_fd >= 0) close(side_fd);
        // Off the cleanup list before a signal can come: when the target is
        // damaged the side copy is all that is left of the old contents, and
        // the signals wait until the program has said so.
        if (!side.empty()) {
            UntrackTemp(side_slot);
            if (ok || restored) unlink(side.c_str());
        }
        if (!ok && !restored) {
            damaged_ = true;
            kept_copy_ = side;
            block.HoldPastScope();
        }
    }
    return ok || Refuse(FileProblem::System, write_error != 0 ? write_error : EIO);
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
    if (ok) {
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

} // namespace platform
