// SPDX-License-Identifier: Apache-2.0
// The names a SafeFile writes to (file_names.h).
#include "host/file_names.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace host::file_names {

namespace {

// Turns the path a user gave into the name really written to, and answers the questions that
// decide how that file may be treated. ResolveLinks walks the path one component at a time, asking
// Trusted about each link and DescriptorDirectory about a last name made of digits. The other
// functions look at the file found: its attributes, its first bytes, and whether it is still the
// same inode when opened. Failures are mostly told through errno, so it must be read before
// another call changes it.
constexpr int MAX_LINK_HOPS = 40;

// A directory where anyone may create names but only their owners remove
// them (/tmp): names planted there by other users are not trusted.
bool Shared(const struct stat& dir) {
    return (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
}

// Whether dir is a directory of open descriptors in /proc (/proc/PID/fd or
// /proc/PID/task/TID/fd); own: those of this process.
bool DescriptorDirectory(const std::string& dir, bool& own) {
    struct statfs fs {};
    if (statfs(dir.c_str(), &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return false;
    char real[PATH_MAX];
    // Resolves /proc/self and links such as /dev/fd to the form with the process number, which the
    // checks below take apart.
    if (realpath(dir.c_str(), real) == nullptr) return false;
    const std::string_view path(real);
    if (path.substr(0, 6) != "/proc/" || path.size() < 4 || path.substr(path.size() - 3) != "/fd") return false;
    // For "/proc/123/task/5/fd" this is "123": the digits between offset 6 and the next slash.
    const std::string_view pid = path.substr(6, path.find('/', 6) - 6);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) return false;
    own = std::strtol(std::string(pid).c_str(), nullptr, 10) == getpid();
    return true;
}

} // namespace

std::string BaseOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Trusted(const std::string& dir, uid_t owner) {
    struct stat d {};
    // A directory that cannot be looked at vouches for nothing.
    if (stat(dir.c_str(), &d) != 0) return false;
    return !Shared(d) || owner == geteuid() || owner == d.st_uid;
}

// The part already walked is in done, the part to come in rest; a link's text goes in front of
// rest and is walked in turn. For /a/l/f with l a link to ../b, done stays /a and rest becomes
// ../b/f, giving /a/../b/f. The ".." may stay because what precedes it holds no link.
Links ResolveLinks(const std::string& path, std::string& resolved, NamedDescriptor* named) {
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
        // Tested before lstat, since a descriptor's entry is itself a link and would be followed.
        // Fewer than ten digits always fit an int.
        if (named != nullptr && rest.find_first_not_of('/') == std::string::npos &&
            name.find_first_not_of("0123456789") == std::string::npos && name.size() < 10 &&
            DescriptorDirectory(done.empty() ? "." : done, own)) {
            named->fd = std::atoi(name.c_str()); // open or not
            named->own = own;
            resolved = next;
            return Links::Resolved;
        }
        struct stat st {};
        // A name that cannot be examined is kept as it stands, so a missing target still resolves;
        // the caller meets the error when it uses the name.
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
        // An absolute target starts again at the root; a relative one goes on from the directory
        // that holds the link.
        if (link[0] == '/') done = "/";
        rest = link + (rest.empty() ? "" : rest);
        if (!rest.empty() && rest.back() == '/' && end == std::string::npos) rest.pop_back();
    }
    resolved = done.empty() ? "." : done;
    return Links::Resolved;
}

bool HasAclOrUserAttribute(const std::string& path) {
    const ssize_t size = llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0) return false;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t n = llistxattr(path.c_str(), names.data(), names.size());
    if (n <= 0) return false;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
        // The list is a run of names each ended by a zero byte, so the view stops at the end of
        // one name and the step below passes its terminator.
        const std::string_view name(names.data() + at);
        if (name == "system.posix_acl_access" || name.substr(0, 5) == "user.") return true;
        at += name.size() + 1;
    }
    return false;
}

bool LooksLikeTableOrText(int fd) {
    char head[4096];
    ssize_t n = 0;
    do {
        // Reading at offset 0 with pread leaves the descriptor's own position alone, so a later
        // reader still starts where it would have.
        n = pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    std::string_view h(head, static_cast<std::size_t>(n));
    if (h.substr(0, 4) == std::string_view("QL\x10\0", 4)) return true;
    if (h.substr(0, 3) == "\xEF\xBB\xBF") h.remove_prefix(3);
    return h.substr(0, h.find_first_of("\r\n")).find("/TF") != std::string_view::npos;
}

// Inode numbers are unique only within one file system, hence the device as well.
bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenChecked(const std::string& path, int flags, const struct stat& checked) {
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    // Compares the opened descriptor, not the name, so a file swapped in after the check is
    // refused.
    if (fstat(fd, &st) != 0 || !SameInode(st, checked)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// The six X must stand right before a suffix of four characters, as MakeTracked counts back from
// the end. With ".tmp" the long form adds 12 characters, so a base of up to 243 keeps it under the
// limit of 255.
std::string SideTemplate(const std::string& dir, const std::string& base, const char* suffix) {
    std::string name = "." + base + ".XXXXXX" + suffix;
    if (name.size() > NAME_MAX) name = std::string(".qlXXXXXX") + suffix;
    return dir + "/" + name;
}

} // namespace host::file_names
