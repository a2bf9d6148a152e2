// SafeFile: a target replaced through a temporary file beside it.
//
// Temporary mode (the usual one): bytes go to ".NAME.XXXXXX.tmp" in the
// target's directory, created exclusively; Commit syncs, closes and renames
// it over the target and syncs the directory. In-place mode (no temporary
// file can be made there): the bytes are kept in memory and written over the
// target only at Commit, so a stop before that still leaves it as it was.
//
// The names of live temporary files are kept in a fixed table that a cleanup
// action walks, so that a signal removes them (unlink is async-signal-safe).
#include "machine/safe_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/cleanup.h"

namespace platform {

namespace {

constexpr std::size_t kFlushThreshold = 1 << 16;
constexpr int kMaxLiveTemps = 8;
constexpr int kMaxLinkHops = 40;

// Live temporary files, for removal by a signal.
char g_live_temps[kMaxLiveTemps][PATH_MAX];
bool g_cleanup_registered = false;

void RemoveLiveTemps() {
    for (auto& name : g_live_temps) {
        if (name[0] != '\0') {
            unlink(name);
            name[0] = '\0';
        }
    }
}

int TrackTemp(const std::string& path) {
    if (!g_cleanup_registered) {
        RegisterCleanup(&RemoveLiveTemps);
        g_cleanup_registered = true;
    }
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kMaxLiveTemps; ++i) {
        if (g_live_temps[i][0] == '\0') {
            std::memcpy(g_live_temps[i], path.c_str(), path.size() + 1);
            return i;
        }
    }
    return -1;
}

void UntrackTemp(int slot) {
    if (slot >= 0 && slot < kMaxLiveTemps) g_live_temps[slot][0] = '\0';
}

std::string DirectoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follow symbolic links to the file that is really replaced; the final name
// need not exist (a link to a file not made yet).
bool ResolveLinks(const std::string& path, std::string& resolved) {
    resolved = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(resolved.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) return false;
        std::string link(buf.data(), static_cast<std::size_t>(n));
        resolved = (!link.empty() && link[0] == '/') ? link : DirectoryOf(resolved) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

bool WriteAll(int fd, const char* data, std::size_t n) {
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

bool SyncFd(int fd) {
    if (InjectFault(FaultOp::Sync)) return false;
    return fsync(fd) == 0;
}

bool CloseFd(int fd) {
    int rc = close(fd);
    if (InjectFault(FaultOp::Close)) return false;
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

constexpr int kFaultOps = 5;
constexpr std::string_view kFaultOpNames[kFaultOps] = {"write", "sync", "close", "rename", "dirsync"};

struct FaultPlan {
    bool parsed = false;
    long at[kFaultOps] = {};     // the n-th operation is hit (0: never)
    int signal[kFaultOps] = {};  // 0: it fails; else the signal raised there
    long seen[kFaultOps] = {};
};
FaultPlan g_faults;
std::string g_fault_trace; // QL_FAULT_TRACE, read with the first plan
bool g_trace_read = false;

void ParseFaults(const char* plan) {
    g_faults = FaultPlan{};
    g_faults.parsed = true;
    if (plan == nullptr) return;
    std::string_view s(plan);
    while (!s.empty()) {
        auto comma = s.find(',');
        std::string_view item = s.substr(0, comma);
        int sig = 0;
        for (auto [prefix, number] : {std::pair{std::string_view("kill:"), SIGKILL}, std::pair{std::string_view("int:"), SIGINT},
                                      std::pair{std::string_view("term:"), SIGTERM}}) {
            if (item.substr(0, prefix.size()) == prefix) {
                sig = number;
                item.remove_prefix(prefix.size());
            }
        }
        auto colon = item.find(':');
        if (colon != std::string_view::npos) {
            std::string_view name = item.substr(0, colon);
            long n = std::strtol(std::string(item.substr(colon + 1)).c_str(), nullptr, 10);
            for (int i = 0; i < kFaultOps; ++i) {
                if (name == kFaultOpNames[i]) {
                    g_faults.at[i] = n;
                    g_faults.signal[i] = sig;
                }
            }
        }
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
}

void TraceFault(int i) {
    if (!g_trace_read) {
        g_trace_read = true;
        if (const char* path = std::getenv("QL_FAULT_TRACE")) g_fault_trace = path;
    }
    if (g_fault_trace.empty()) return;
    int fd = open(g_fault_trace.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string line(kFaultOpNames[i]);
    line += '\n';
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

} // namespace

bool InjectFault(FaultOp op) {
    if (!g_faults.parsed) ParseFaults(std::getenv("QL_FAULT"));
    int i = static_cast<int>(op);
    TraceFault(i);
    if (g_faults.at[i] <= 0) return false;
    if (++g_faults.seen[i] != g_faults.at[i]) return false;
    if (g_faults.signal[i] == 0) return true;
    raise(g_faults.signal[i]); // SIGKILL ends here; SIGINT and SIGTERM end after their cleanup
    return false;
}

void SetFaultPlan(const char* plan) { ParseFaults(plan); }

SafeFile::~SafeFile() { Abandon(); }

bool SafeFile::Open(const std::string& path) {
    Abandon();
    failed_ = false;
    in_place_ = false;
    created_in_place_ = false;
    buffer_.clear();
    if (path.empty() || !ResolveLinks(path, target_path_)) return false;

    struct stat st {};
    bool exists = stat(target_path_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return false;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a FIFO is written through at Commit, never replaced by a file.
        int fd = open(target_path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return false;
        fd_ = fd;
        in_place_ = true;
        temp_path_.clear();
        return true;
    }

    std::string dir = DirectoryOf(target_path_);
    std::string tmpl = dir + "/." + BaseOf(target_path_) + ".XXXXXX.tmp";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemps(name.data(), 4);
    if (fd >= 0) {
        temp_path_ = name.data();
        // The new file keeps the old one's permission bits; a new target gets
        // what a plain create would give it.
        mode_t mode = 0;
        if (exists) {
            mode = st.st_mode & 07777;
        } else {
            mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        fchmod(fd, mode);
        fd_ = fd;
        cleanup_slot_ = TrackTemp(temp_path_);
        return true;
    }
    if (errno != EACCES && errno != EPERM && errno != EROFS) return false;

    // No temporary file can be made beside the target: write it in place,
    // holding the bytes until Commit.
    fd = open(target_path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    fd_ = fd;
    in_place_ = true;
    created_in_place_ = !exists;
    temp_path_.clear();
    return true;
}

bool SafeFile::FlushBuffer() {
    if (failed_) return false;
    if (!buffer_.empty()) {
        if (!WriteAll(fd_, buffer_.data(), buffer_.size())) failed_ = true;
        buffer_.clear();
    }
    return !failed_;
}

bool SafeFile::Write(const void* data, std::size_t n) {
    if (fd_ < 0 || failed_) return false;
    buffer_.append(static_cast<const char*>(data), n);
    if (!in_place_ && buffer_.size() >= kFlushThreshold) return FlushBuffer();
    return true;
}

bool SafeFile::Commit() {
    if (fd_ < 0) return false;
    bool ok = true;
    if (in_place_) {
        struct stat st {};
        const bool regular = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode); // a device or FIFO is not truncated or synced
        ok = !failed_ && (!regular || ftruncate(fd_, 0) == 0) && FlushBuffer() && (!regular || SyncFd(fd_));
        int fd = fd_;
        fd_ = -1;
        ok = CloseFd(fd) && ok;
        buffer_.clear();
        return ok;
    }
    ok = FlushBuffer() && SyncFd(fd_);
    int fd = fd_;
    fd_ = -1;
    ok = CloseFd(fd) && ok;
    if (ok) {
        if (InjectFault(FaultOp::Rename)) {
            ok = false;
        } else {
            ok = rename(temp_path_.c_str(), target_path_.c_str()) == 0;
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
    return ok;
}

void SafeFile::Abandon() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    buffer_.clear();
    if (in_place_) {
        if (created_in_place_) unlink(target_path_.c_str());
    } else {
        unlink(temp_path_.c_str());
        UntrackTemp(cleanup_slot_);
        cleanup_slot_ = -1;
    }
    temp_path_.clear();
}

} // namespace platform
