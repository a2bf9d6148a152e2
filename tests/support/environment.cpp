// SPDX-License-Identifier: Apache-2.0
#include "tests/support/environment.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

// Swaps the caller's environment for a fixed one, in an order that matters: whatever is wanted
// from the caller is copied out first, the scratch tree is made, and only then is the environment
// cleared and refilled. Copies taken from the caller stay in file-level variables, where
// UpdatingGoldens() and CallerSetting() find them later. The scratch tree belongs to the process
// that made it, and that process removes it at exit.
extern char** environ;

namespace qltest {

namespace {

bool g_update_goldens = false;
std::vector<std::pair<std::string, std::string>> g_settings; // harness settings of the caller
std::string g_scratch;
// The process that made the scratch tree; a forked child inherits the exit handler but has another
// pid.
pid_t g_owner = 0;

void RemoveScratch() {
    if (g_scratch.empty() || ::getpid() != g_owner) return; // forked children leave it
    // The error code overload keeps a failed removal from throwing inside an exit handler.
    std::error_code ec;
    std::filesystem::remove_all(g_scratch, ec);
}

// Null and relative paths are refused; stat follows links, so a link to a directory passes.
bool IsDirectory(const char* path) {
    struct stat st {};
    return path != nullptr && path[0] == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Tooling settings that change no behaviour of the code under test.
bool KeptFromCaller(const std::string& name) {
    static const char* const kept[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                       "MSAN_OPTIONS", "TSAN_OPTIONS",  "LLVM_PROFILE_FILE"};
    for (const char* k : kept)
        if (name == k) return true;
    // With start position 0, rfind can match only at the front, which makes this a prefix test.
    return name.rfind("GTEST_", 0) == 0;
}

// The variables test binaries add to their own base (AddBaseSetting).
std::vector<std::pair<std::string, std::string>>& BinarySettings() {
    // Built on first use, so a static initializer in another source file can add to it whatever
    // the initialization order.
    static std::vector<std::pair<std::string, std::string>> settings;
    return settings;
}

// Descriptors 0-2 open (on /dev/null where the caller closed one), so that
// the pipes the tests make are never taken for standard input or output.
void OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD fails only on a closed descriptor, so open ones are left as they are.
        if (::fcntl(fd, F_GETFD) != -1) continue;
        const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // open returns the lowest free number. Going upwards from 0 that is normally fd itself,
        // which then has to stay open; any other number is moved to fd and closed.
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
}

// Every signal's default action and none blocked, whatever the caller left
// (a shell's background job starts with SIGINT and SIGQUIT ignored).
void DefaultSignals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        // The kernel lets no process change the action of these two.
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        ::sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace

// The result lets a static variable's initializer make the call. Additions made after
// UseBaseEnvironment() has run change nothing.
bool AddBaseSetting(const std::string& name, const std::string& value) {
    BinarySettings().emplace_back(name, value);
    return true;
}

void UseBaseEnvironment() {
    // Comes before anything here opens a descriptor, which could otherwise land on 0, 1 or 2.
    OpenStandardDescriptors();
    DefaultSignals();
    const char* update = std::getenv("QL_UPDATE_GOLDEN");
    g_update_goldens = update != nullptr && std::strcmp(update, "1") == 0;
    // Read now, since clearenv below removes them; an unset name gets no entry.
    for (const char* name : {"QL_DIFF_TEXTS", "QL_DIFF_SEED"}) {
        if (const char* value = std::getenv(name)) g_settings.emplace_back(name, value);
    }
    // The caller's TMPDIR as its canonical path (the tests compare paths made in it).
    const char* caller_tmp = std::getenv("TMPDIR");
    char resolved[PATH_MAX];
    const std::string tmp =
        IsDirectory(caller_tmp) && ::realpath(caller_tmp, resolved) != nullptr ? std::string(resolved) : "/tmp";

    std::vector<std::pair<std::string, std::string>> kept;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string s = *e;
        // Split at the first '=', so a value may contain more of them: A=b=c is A with b=c.
        const auto eq = s.find('=');
        if (eq != std::string::npos && KeptFromCaller(s.substr(0, eq)))
            kept.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    }

    std::string tmpl = tmp + "/qltest-env-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make the tests' scratch tree in " + tmp);
    g_scratch = tmpl;
    g_owner = ::getpid();
    // Registered once g_scratch and g_owner are set, as the handler reads both.
    std::atexit(RemoveScratch);
    const std::string home = g_scratch + "/home", run = g_scratch + "/run";
    // Parents stand before their children, because mkdir makes one level only.
    for (const std::string& dir : {home, run, home + "/.config", home + "/.local", home + "/.local/share",
                                   home + "/.local/state", home + "/.cache"}) {
        if (::mkdir(dir.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + dir);
    }

    ::clearenv();
    const std::pair<const char*, std::string> base[] = {
        {"HOME", home},
        {"XDG_RUNTIME_DIR", run},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_STATE_HOME", home + "/.local/state"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"TERM", "xterm"},
        {"LANG", "C.UTF-8"},
        {"TZ", "UTC"},
        {"TMPDIR", tmp},
    };
    // Later loops overwrite earlier ones: the base, then what was kept from the caller, then the
    // binary's own settings.
    for (const auto& [name, value] : base) ::setenv(name, value.c_str(), 1);
    for (const auto& [name, value] : kept) ::setenv(name.c_str(), value.c_str(), 1);
    for (const auto& [name, value] : BinarySettings()) ::setenv(name.c_str(), value.c_str(), 1);
    ::umask(022);
}

bool UpdatingGoldens() {
    return g_update_goldens;
}

std::string CallerSetting(const std::string& name) {
    for (const auto& [n, value] : g_settings)
        if (n == name) return value;
    // A setting the caller gave as an empty string looks the same as one not set.
    return {};
}

LocaleGuard::LocaleGuard() {
    const char* now = std::setlocale(LC_ALL, nullptr);
    // Copied at once: the next setlocale call may overwrite the string returned here.
    saved_ = now != nullptr ? now : "C";
}

LocaleGuard::~LocaleGuard() {
    std::setlocale(LC_ALL, saved_.c_str());
}

} // namespace qltest
