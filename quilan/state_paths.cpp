// SPDX-License-Identifier: Apache-2.0
// The resident's state file: where it is (QL_RESIDENT or the default path)
// and the private directories of a default path.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "quilan/state.h"
#include "quilan/state_internal.h"

namespace quilan {
namespace {

// Returns the path unchanged, or an empty string that makes DefaultPath try its next choice. stat
// follows symbolic links, so the owner and mode tested are those of the directory a link leads to.
std::string OwnDirectory(const char* dir) {
    // An XDG_RUNTIME_DIR counts only when it is absolute, ours and 0700.
    struct stat st {};
    // The null and leading-slash tests must precede stat, and st is meaningful only once stat has
    // succeeded. The mode must match exactly: 0755 and 0500 both fail.
    if (dir == nullptr || dir[0] != '/' || ::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0777) != 0700) {
        return {};
    }
    return dir;
}

// $HOME, else the passwd entry; empty when neither names a directory.
std::string HomeDirectory() {
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
        home = env;
    } else {
        // getpwuid_r puts the entry's strings in this buffer, so pw_dir has to be copied into home
        // before the block ends.
        std::vector<char> buf(16384);
        struct passwd pw {};
        struct passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr) {
            home = found->pw_dir;
        }
    }
    struct stat st {};
    if (home.empty() || home[0] != '/' || ::stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return {};
    }
    // "/home/u//" becomes "/home/u", while the size test keeps a lone "/" from becoming empty.
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    return home;
}

} // namespace

bool EnsurePrivateDir(const std::string& dir, std::string& error) {
    // Starting at 1 skips the root slash. "/a/b" yields "/a", then "/a/b" when find returns npos
    // and substr takes the whole string.
    for (std::size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        const std::string part = dir.substr(0, end);
        if (::mkdir(part.c_str(), 0700) == 0) {
            // The umask can take bits away from mkdir's mode; chmod settles it at 0700, only on
            // levels created here.
            if (::chmod(part.c_str(), 0700) != 0) {
                error = "cannot set the mode of directory " + part + ": " + Errno();
                return false;
            }
        } else if (errno != EEXIST) {
            error = "cannot create directory " + part + ": " + Errno();
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
    }
    struct stat st {};
    // lstat, unlike stat, does not follow a final symbolic link, so such a link is refused below
    // as not a directory.
    if (::lstat(dir.c_str(), &st) != 0) {
        error = "cannot examine directory " + dir + ": " + Errno();
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = dir + " is not a directory";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        error = "directory " + dir + " is owned by another user";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        error = "directory " + dir + " is open to group or others (it must be 0700)";
        return false;
    }
    return true;
}

// An empty QL_RESIDENT counts as unset. The pointer leads into the environment, so it lasts only
// until that variable is changed.
const char* ExplicitPath() {
    const char* explicit_path = std::getenv("QL_RESIDENT");
    return explicit_path != nullptr && *explicit_path != '\0' ? explicit_path : nullptr;
}

std::string StatePath() {
    const char* explicit_path = ExplicitPath();
    return explicit_path != nullptr ? explicit_path : DefaultPath();
}

std::string DefaultPath() {
    const std::string runtime = OwnDirectory(std::getenv("XDG_RUNTIME_DIR"));
    if (!runtime.empty()) {
        return runtime + "/quilan/resident";
    }
    // Only the leading slash is tested here; the directory need not exist yet.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::string(state) + "/quilan/resident";
    }
    const std::string home = HomeDirectory();
    if (!home.empty()) {
        // A home of "/" is replaced by nothing, giving "/.local/state" rather than
        // "//.local/state".
        return (home == "/" ? "" : home) + "/.local/state/quilan/resident";
    }
    // The user id in the name keeps the fallback paths of different users apart.
    return "/tmp/quilan-" + std::to_string(::geteuid()) + "/resident";
}

std::string RefusalMessage(const std::string& path, const std::string& error) {
    return "resident state " + path + " refused: " + error +
           "; set QL_RESIDENT to a state file of your own to use another";
}

} // namespace quilan
