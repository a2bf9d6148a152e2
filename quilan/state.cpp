// SPDX-License-Identifier: Apache-2.0
// The emulated resident's state file: locating, creating, checking and
// mapping it, and the control operations on the data area.
#include "quilan/state.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "keytable/keytable.h"
#include "machine/cleanup.h"
#include "machine/path.h"
#include "machine/write_all.h"
#include "protocol/resident_calls.h"
#include "quilan/mapped_path.h"
#include "quilan/runs.h"

namespace platform::quilan {
namespace {

std::string Errno() {
    return std::strerror(errno);
}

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

// The directory of a default path and its missing parents, made 0700
// whatever the umask; the directory itself must be ours alone.
bool EnsurePrivateDir(const std::string& dir, std::string& error) {
    for (std::size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        const std::string part = dir.substr(0, end);
        if (::mkdir(part.c_str(), 0700) == 0) {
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

void WriteDefaults(uint8_t* base);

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
    const FileSizeSignalIgnored size_limit; // a file-size limit fails the write (EFBIG), with its message
    const SignalBlock block;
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
struct sigaction g_old_bus {};
bool g_bus_handler = false;

void WriteToStderr(const char* text) {
    platform::WriteAll(2, text, std::strlen(text));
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
            RaiseWithDefaultAction(sig);
        }
        return; // a fault: the instruction faults again, under the old action
    }
    g_lost = 1;
    g_tried.store(true); // no second mapping from the cleanup actions
    RunCleanups();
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
    sa.sa_mask = HandledSignals();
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

std::string OwnDirectory(const char* dir) {
    // An XDG_RUNTIME_DIR counts only when it is absolute, ours and 0700.
    struct stat st {};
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
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    return home;
}

const char* ExplicitPath() {
    const char* explicit_path = std::getenv("QL_RESIDENT");
    return explicit_path != nullptr && *explicit_path != '\0' ? explicit_path : nullptr;
}

void WriteLists(uint8_t* base, const Settings& s) {
    if (!s.hotkeys) {
        StoreWord(base, area::DESCRIPTOR_POINTER, 0);
        return;
    }
    StoreWord(base, area::DESCRIPTOR + 0, area::LIST1);
    StoreWord(base, area::DESCRIPTOR + 2, s.list1_count);
    StoreWord(base, area::DESCRIPTOR + 4, area::LIST2);
    StoreWord(base, area::DESCRIPTOR + 6, s.list2_count);
    for (uint16_t i = 0; i < area::LIST_ROOM; ++i) {
        const uint16_t k1 = i < area::DEFAULT_LIST1_COUNT ? area::DEFAULT_LIST1[i] : 0xFFFF;
        const uint16_t k2 = i < area::DEFAULT_LIST2_COUNT ? area::DEFAULT_LIST2[i] : 0xFFFF;
        StoreWord(base, static_cast<uint16_t>(area::LIST1 + 2 * i), k1);
        StoreWord(base, static_cast<uint16_t>(area::LIST2 + 2 * i), k2);
    }
    StoreWord(base, area::DESCRIPTOR_POINTER, area::DESCRIPTOR);
}

// Everything but the mark: settings, status byte, descriptor and lists.
void WriteSettings(uint8_t* base, const Settings& s) {
    StoreByte(base, area::LANGUAGE, s.language);
    StoreByte(base, area::CODE_SET_HIGH, s.code_set_high);
    StoreByte(base, area::CODE_SET_LOW, s.code_set_low);
    StoreWord(base, area::AVAILABLE, s.available);
    StoreWord(base, area::VERSION, s.version);
    StoreByte(base, area::CHINESE_MODE, 0);
    StoreByte(base, area::STATUS_BYTE, s.status_byte);
    // The lists are filled before the descriptor pointer names them.
    StoreWord(base, area::DESCRIPTOR_POINTER, 0);
    for (uint16_t off = area::DESCRIPTOR; off < area::LISTS_END; off = static_cast<uint16_t>(off + 2)) {
        StoreWord(base, off, 0);
    }
    WriteLists(base, s);
}

void WriteDefaults(uint8_t* base) {
    std::memcpy(base + area::MARK, area::MARK_BYTES, area::MARK_SIZE);
    WriteSettings(base, Settings{});
    StoreByte(base, area::LOADED, 1);
}

// Map, run, unmap.
template <typename F>
bool WithArea(const std::string& path, std::string& error, F&& f) {
    uint8_t* base = MapArea(path, error);
    if (base == nullptr) {
        return false;
    }
    f(base);
    UnmapArea(base);
    return true;
}

std::string Hex(unsigned value, int digits) {
    char buf[16] = {};
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

std::string CodeSetList(uint16_t mask) {
    std::string out;
    for (int n = 0; n < 16; ++n) {
        if ((mask >> n) & 1) {
            out += (out.empty() ? "" : ",") + std::to_string(n);
        }
    }
    return out.empty() ? "none" : out;
}

} // namespace

std::string StatePath() {
    const char* explicit_path = ExplicitPath();
    return explicit_path != nullptr ? explicit_path : DefaultPath();
}

std::string DefaultPath() {
    const std::string runtime = OwnDirectory(std::getenv("XDG_RUNTIME_DIR"));
    if (!runtime.empty()) {
        return runtime + "/quilan/resident";
    }
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::string(state) + "/quilan/resident";
    }
    const std::string home = HomeDirectory();
    if (!home.empty()) {
        return (home == "/" ? "" : home) + "/.local/state/quilan/resident";
    }
    return "/tmp/quilan-" + std::to_string(::geteuid()) + "/resident";
}

std::string RefusalMessage(const std::string& path, const std::string& error) {
    return "resident state " + path + " refused: " + error +
           "; set QL_RESIDENT to a state file of your own to use another";
}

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
    if (default_path && !EnsurePrivateDir(DirectoryOf(path), error)) {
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
    if (g_tried.load()) [[likely]] {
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
    return base;
}

} // namespace

void ResetDataArea() {
    g_tried.store(false);
    UnmapArea(g_base.exchange(nullptr));
    g_lost = 0;
}

std::string CheckSettings(const Settings& s) {
    if (s.language > 15) {
        return "language " + std::to_string(s.language) + " is above 15";
    }
    if (s.code_set_high > 15) {
        return "code set " + std::to_string(s.code_set_high) + " is above 15";
    }
    if (s.code_set_low > 15) {
        return "code set " + std::to_string(s.code_set_low) + " is above 15";
    }
    if (s.version == 0x0000 || s.version == protocol::INFO) {
        return "version word " + Hex(s.version, 4) + "h reads as an absent resident";
    }
    if (s.list1_count > area::LIST_ROOM || s.list2_count > area::LIST_ROOM) {
        return "a hotkey list holds at most " + std::to_string(area::LIST_ROOM) + " words";
    }
    return {};
}

bool LoadResident(const std::string& path, const Settings& settings, std::string& error) {
    error = CheckSettings(settings);
    if (!error.empty()) {
        return false;
    }
    return WithArea(path, error, [&](uint8_t* base) {
        StoreByte(base, area::LOADED, 0);
        WriteSettings(base, settings);
        StoreByte(base, area::LOADED, 1);
    });
}

bool UnloadResident(const std::string& path, std::string& error) {
    return WithArea(path, error, [](uint8_t* base) { StoreByte(base, area::LOADED, 0); });
}

bool ReadStatus(const std::string& path, Status& status, std::string& error) {
    status = Status{};
    status.path = path;
    return WithArea(path, error, [&](uint8_t* base) {
        status.loaded = LoadByte(base, area::LOADED) != 0;
        Settings& s = status.settings;
        s.language = LoadByte(base, area::LANGUAGE);
        s.code_set_high = LoadByte(base, area::CODE_SET_HIGH);
        s.code_set_low = LoadByte(base, area::CODE_SET_LOW);
        s.available = LoadWord(base, area::AVAILABLE);
        s.version = LoadWord(base, area::VERSION);
        s.status_byte = LoadByte(base, area::STATUS_BYTE);
        status.chinese_mode = LoadByte(base, area::CHINESE_MODE) != 0;
        status.descriptor_offset = LoadWord(base, area::DESCRIPTOR_POINTER);
        s.hotkeys = status.descriptor_offset != 0;
        if (!s.hotkeys) {
            s.list1_count = 0;
            s.list2_count = 0;
            return;
        }
        const uint16_t d = status.descriptor_offset;
        status.list1_offset = LoadWord(base, d);
        s.list1_count = LoadWord(base, static_cast<uint16_t>(d + 2));
        status.list2_offset = LoadWord(base, static_cast<uint16_t>(d + 4));
        s.list2_count = LoadWord(base, static_cast<uint16_t>(d + 6));
        for (uint16_t i = 0; i < s.list1_count && i < area::LIST_ROOM; ++i) {
            status.list1.push_back(LoadWord(base, static_cast<uint16_t>(status.list1_offset + 2 * i)));
        }
        for (uint16_t i = 0; i < s.list2_count && i < area::LIST_ROOM; ++i) {
            status.list2.push_back(LoadWord(base, static_cast<uint16_t>(status.list2_offset + 2 * i)));
        }
    });
}

std::string FormatStatus(const Status& st) {
    const Settings& s = st.settings;
    std::string out;
    auto line = [&out](std::string_view label, const std::string& value) {
        out += label;
        out += value;
        out += '\n';
    };
    line("state file:    ", st.path);
    line("resident:      ", st.loaded ? "loaded" : "unloaded (absent)");
    line("version word:  ", Hex(s.version, 4) + "h");
    line("language:      ", std::to_string(s.language));
    line("code set high: ", std::to_string(s.code_set_high));
    line("code set low:  ", std::to_string(s.code_set_low));
    line("available:     ", CodeSetList(s.available));
    line("chinese mode:  ", st.chinese_mode ? "on" : "off");
    line("status byte:   ", Hex(s.status_byte, 2) + "h");
    if (!s.hotkeys) {
        line("hotkey tables: ", "none");
        return out;
    }
    line("hotkey tables: ", "descriptor at " + Hex(st.descriptor_offset, 4) + "h");
    auto list = [&](int number, uint16_t offset, uint16_t count, const std::vector<uint16_t>& words) {
        out += "list " + std::to_string(number) + ": " + std::to_string(count) + " words at " + Hex(offset, 4) + "h";
        if (count > area::LIST_ROOM) {
            out += " (more than " + std::to_string(area::LIST_ROOM) + ": the first " + std::to_string(area::LIST_ROOM) +
                   " shown)";
        }
        out += '\n';
        for (std::size_t i = 0; i < words.size(); ++i) {
            char slot[24] = {};
            std::snprintf(slot, sizeof slot, "%3zu", i + 1);
            out += std::string("  ") + slot + "  " + Hex(words[i], 4) + "h  " + keytable::KeyName(words[i]) + '\n';
        }
    };
    list(1, st.list1_offset, s.list1_count, st.list1);
    list(2, st.list2_offset, s.list2_count, st.list2);
    return out;
}

} // namespace platform::quilan
