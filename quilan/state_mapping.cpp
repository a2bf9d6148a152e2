// SPDX-License-Identifier: Apache-2.0
// The resident's state file mapped: created with the defaults when missing,
// checked, mapped once for the services, and a SIGBUS on the mapping (the
// file cut short under the program) reported.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/cleanup.h"
#include "host/path.h"
#include "host/write_all.h"
#include "quilan/mapped_path.h"
#include "quilan/runs.h"
#include "quilan/state.h"
#include "quilan/state_internal.h"

namespace quilan {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

void (*g_creation_hook)() = nullptr;
void (*g_mapped_hook)() = nullptr;

// Make the state file with the defaults: written whole under a temporary
// name, then linked to its name, so that no one sees a half-made file. When
// another process was first, its file is used. The handled signals wait
// until the temporary name is gone again.
bool CreateStateFile(const std::string& path, std::string& error) {
    std::string temp = path + ".new.XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    std::vector<uint8_t> bytes(area::SIZE, 0);
    WriteDefaults(bytes.data());
    const host::FileSizeSignalIgnored size_limit; // a file-size limit fails the write (EFBIG), with its message
    const host::SignalBlock block;
    const int raw = ::mkstemp(name.data());
    if (raw < 0) {
        error = "cannot create " + path + ": " + Errno();
        return false;
    }
    Fd fd(raw);
    temp = name.data();
    bool ok = ::fchmod(fd.get(), 0600) == 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd.get()) == 0;
    if (g_creation_hook != nullptr) {
        g_creation_hook();
    }
    if (!ok) {
        error = "cannot write " + temp + ": " + Errno();
        ::unlink(temp.c_str());
        return false;
    }
    if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        error = "cannot create " + path + ": " + Errno();
        ::unlink(temp.c_str());
        return false;
    }
    ::unlink(temp.c_str());
    return true;
}

// The mapping DataArea hands out, made once (until ResetDataArea). The
// services read it from signal handlers too: plain atomics, no allocation.
std::atomic<bool> g_tried{false};          // the state file was mapped or refused
std::atomic<uint8_t*> g_base{nullptr};     // nullptr: refused
std::atomic<uint8_t*> g_checking{nullptr}; // mapped, not yet handed out (or mapped by MapArea)
volatile sig_atomic_t g_lost = 0;          // SIGBUS: the file changed under us
std::atomic<uint8_t*> g_in_use{nullptr};   // g_base while tried and not lost: one load a call
struct sigaction g_old_bus {};
bool g_bus_handler = false;

void WriteToStderr(const char* text) {
    host::WriteAll(2, text, std::strlen(text));
}

// A fault on the mapping: the state file was cut short (or replaced) under
// the program. The resident counts as absent from here on, so the cleanup
// actions (terminal, code sets) cannot touch the lost pages; then one line
// and status 1. Any other SIGBUS gets the action in force before.
void OnBus(int sig, siginfo_t* info, void* context) {
    const auto* addr = static_cast<const uint8_t*>(info->si_addr);
    const auto on = [addr](const uint8_t* base) { return base != nullptr && addr >= base && addr < base + area::SIZE; };
    if (info->si_code <= 0 || (!on(g_base.load()) && !on(g_checking.load()))) {
        ::sigaction(SIGBUS, &g_old_bus, nullptr);
        if ((g_old_bus.sa_flags & SA_SIGINFO) != 0 && g_old_bus.sa_sigaction != nullptr) {
            g_old_bus.sa_sigaction(sig, info, context);
        } else if (info->si_code <= 0) {
            host::RaiseWithDefaultAction(sig);
        }
        return; // a fault: the instruction faults again, under the old action
    }
    g_lost = 1;
    g_in_use.store(nullptr);
    g_tried.store(true); // no second mapping from the cleanup actions
    host::RunCleanups();
    WriteToStderr(program_invocation_short_name);
    WriteToStderr(": the resident's state file ");
    WriteToStderr(MappedPath());
    WriteToStderr(" changed under the program (cut short while in use)\n");
    ::_exit(1);
}

void InstallBusHandler() {
    if (g_bus_handler) {
        return;
    }
    struct sigaction sa {};
    sa.sa_sigaction = &OnBus;
    sa.sa_mask = host::HandledSignals();
    sa.sa_flags = SA_SIGINFO;
    if (::sigaction(SIGBUS, &sa, &g_old_bus) == 0) {
        g_bus_handler = true;
    }
}

uint8_t* OpenAndMap(const std::string& path, std::string& error) {
    // O_NONBLOCK: a FIFO in the file's place must not hang the open (it is refused below).
    int raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (raw < 0 && errno == ENOENT) {
        if (!CreateStateFile(path, error)) {
            return nullptr;
        }
        raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (raw < 0) {
        error = "cannot open: " + Errno();
        return nullptr;
    }
    Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = "cannot examine: " + Errno();
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return nullptr;
    }
    if (st.st_uid != ::geteuid()) {
        error = "owned by another user";
        return nullptr;
    }
    if ((st.st_mode & 022) != 0) {
        error = "writable by group or others (it must be 0600)";
        return nullptr;
    }
    if (st.st_size != static_cast<off_t>(area::SIZE)) {
        error = "size " + std::to_string(st.st_size) + " bytes, not " + std::to_string(area::SIZE);
        return nullptr;
    }
    void* map = ::mmap(nullptr, area::SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (map == MAP_FAILED) {
        error = "cannot map: " + Errno();
        return nullptr;
    }
    auto* base = static_cast<uint8_t*>(map);
    // From the first read on, a file cut short under us is a fault the handler reports.
    InstallBusHandler();
    g_checking.store(base);
    if (g_mapped_hook != nullptr) {
        g_mapped_hook();
    }
    if (std::memcmp(base + area::MARK, area::MARK_BYTES, area::MARK_SIZE) != 0) {
        g_checking.store(nullptr);
        ::munmap(map, area::SIZE);
        error = "not a state file of the emulated resident (no mark)";
        return nullptr;
    }
    return base;
}

} // namespace

void SetCreationHook(void (*hook)()) {
    g_creation_hook = hook;
}

void SetMappedHook(void (*hook)()) {
    g_mapped_hook = hook;
}

namespace {

// The default directories are made here and must be ours alone; the
// directory of $QL_RESIDENT is the user's choice.
uint8_t* MapAt(const std::string& path, bool default_path, std::string& error) {
    error.clear();
    NoteMappedPath(path);
    if (default_path && !EnsurePrivateDir(host::DirectoryOf(path), error)) {
        return nullptr;
    }
    uint8_t* base = OpenAndMap(path, error);
    if (base != nullptr) {
        RecoverRuns(base); // runs that all died leave the settings as before them
    }
    return base;
}

} // namespace

uint8_t* MapArea(const std::string& path, std::string& error) {
    return MapAt(path, path == DefaultPath(), error);
}

void UnmapArea(uint8_t* base) {
    if (base != nullptr) {
        uint8_t* expected = base;
        g_checking.compare_exchange_strong(expected, nullptr);
        ::munmap(base, area::SIZE);
    }
}

namespace {

// The first call: the state file looked up and mapped (or refused).
[[gnu::noinline]] uint8_t* MapDataArea();

} // namespace

uint8_t* DataArea() {
    // Every service call comes here, from signal handlers too: once mapped
    // (or refused), no environment, no allocation, and only this short path.
    if (uint8_t* base = g_in_use.load()) [[likely]] {
        return base;
    }
    if (g_tried.load()) {
        return g_lost != 0 ? nullptr : g_base.load();
    }
    return MapDataArea();
}

namespace {

uint8_t* MapDataArea() {
    const char* explicit_path = ExplicitPath();
    const std::string path = explicit_path != nullptr ? explicit_path : DefaultPath();
    std::string error;
    uint8_t* base = MapAt(path, explicit_path == nullptr, error);
    if (base == nullptr) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, RefusalMessage(path, error).c_str());
    }
    g_lost = 0;
    g_base.store(base);
    g_checking.store(nullptr);
    g_tried.store(true);
    g_in_use.store(base);
    return base;
}

} // namespace

void ResetDataArea() {
    g_in_use.store(nullptr);
    g_tried.store(false);
    UnmapArea(g_base.exchange(nullptr));
    g_lost = 0;
}

} // namespace quilan
