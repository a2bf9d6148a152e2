// SPDX-License-Identifier: Apache-2.0
// The code-set run record: a short lock in the shared mapping, the slots of
// the live runs, and the settings as they were before the first run.
#include "quilan/runs.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "host/cleanup.h"
#include "machine/memory.h"
#include "protocol/resident_calls.h"
#include "quilan/data_area.h"
#include "quilan/mapped_path.h"

namespace quilan {
namespace {

constexpr uint8_t STATE_NONE = 0;
constexpr uint8_t STATE_RUNS = 1;
constexpr uint8_t STATE_RESTORING = 2;

uint32_t* Word32(uint8_t* base, uint16_t offset) {
    return reinterpret_cast<uint32_t*>(base + offset);
}
uint64_t* Word64(uint8_t* base, uint16_t offset) {
    return reinterpret_cast<uint64_t*>(base + offset);
}

uint32_t Load32(uint8_t* base, uint16_t offset) {
    return __atomic_load_n(Word32(base, offset), __ATOMIC_SEQ_CST);
}
uint64_t Load64(uint8_t* base, uint16_t offset) {
    return __atomic_load_n(Word64(base, offset), __ATOMIC_SEQ_CST);
}
void Store32(uint8_t* base, uint16_t offset, uint32_t v) {
    __atomic_store_n(Word32(base, offset), v, __ATOMIC_SEQ_CST);
}
void Store64(uint8_t* base, uint16_t offset, uint64_t v) {
    __atomic_store_n(Word64(base, offset), v, __ATOMIC_SEQ_CST);
}

uint16_t SlotPid(uint16_t i) {
    return static_cast<uint16_t>(area::RUN_SLOTS + i * area::RUN_SLOT_SIZE);
}
uint16_t SlotStart(uint16_t i) {
    return static_cast<uint16_t>(SlotPid(i) + 8);
}

void Pause() {
    struct timespec ts {
        0, 100 * 1000
    };
    nanosleep(&ts, nullptr);
}

// /proc/PID/stat read into buf; the length, or -1 (errno set) when it cannot be opened.
ssize_t ReadStat(const char* path, char* buf, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t got = 0;
    while (static_cast<std::size_t>(got) < size - 1) {
        const ssize_t n = ::read(fd, buf + got, size - 1 - static_cast<std::size_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    buf[got] = '\0';
    return got;
}

// The state letter and the start time (field 22) of a stat line; false when malformed.
bool ParseStat(const char* buf, ssize_t len, char& state, uint64_t& start) {
    ssize_t close_paren = -1; // the command name may hold blanks and parentheses
    for (ssize_t i = 0; i < len; ++i) {
        if (buf[i] == ')') close_paren = i;
    }
    if (close_paren < 0 || close_paren + 2 >= len) return false;
    ssize_t i = close_paren + 2;
    state = buf[i];
    int field = 3;
    while (i < len && field < 22) {
        if (buf[i] == ' ') ++field;
        ++i;
    }
    if (field != 22) return false;
    uint64_t value = 0;
    bool digits = false;
    for (; i < len && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(buf[i] - '0');
        digits = true;
    }
    start = value;
    return digits;
}

// "/proc/<pid>/stat" into path, without stdio.
void StatPath(uint32_t pid, char (&path)[32]) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid != 0 && n < 11);
    const char head[] = "/proc/";
    int p = 0;
    for (const char* c = head; *c != '\0'; ++c) path[p++] = *c;
    while (n > 0) path[p++] = digits[--n];
    for (const char* c = "/stat"; *c != '\0'; ++c) path[p++] = *c;
    path[p] = '\0';
}

// The holder of the lock: pid and the low 32 bits of its start time in one
// word, so that it is taken, given back and taken over in one step.
uint64_t HolderWord(uint32_t pid, uint64_t start) {
    return static_cast<uint64_t>(pid) << 32 | (start & 0xFFFFFFFFu);
}

// Whether the holder named by `word` is alive: its pid, started at the time
// recorded (0: any start).
bool HolderAlive(uint64_t word) {
    const auto pid = static_cast<uint32_t>(word >> 32);
    const auto start = static_cast<uint32_t>(word);
    if (pid == 0) return false;
    char path[32];
    StatPath(pid, path);
    char buf[1024];
    const ssize_t len = ReadStat(path, buf, sizeof buf);
    if (len < 0) return RunAlive(pid, 0);
    char state = 0;
    uint64_t started = 0;
    if (!ParseStat(buf, len, state, started)) return true; // unreadable: not taken for dead
    if (state == 'Z' || state == 'X' || state == 'x') return false;
    return start == 0 || static_cast<uint32_t>(started) == start;
}

uint64_t MonotonicNanoseconds() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

constexpr uint64_t LOCK_WAIT_NS = 1000000000u; // a holder is waited for a second at most

// Set once a wait for the lock has given up: every later use of the record
// by this process gives up at once (the cleanup at the end included).
volatile sig_atomic_t g_gave_up = 0;

void WriteText(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    while (n > 0) {
        const ssize_t w = ::write(2, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

void WriteNumber(uint64_t v) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    char text[24];
    int p = 0;
    while (n > 0) text[p++] = digits[--n];
    text[p] = '\0';
    WriteText(text);
}

// One line on standard error: the resident, the holder, what was waited for.
void SayHeld(uint32_t pid, uint32_t start) {
    WriteText(program_invocation_short_name);
    WriteText(": resident ");
    WriteText(MappedPath());
    WriteText(": its code-set run record is held by process ");
    WriteNumber(pid);
    if (start != 0) {
        WriteText(" (started at ");
        WriteNumber(start);
        WriteText(" clock ticks after boot)");
    }
    WriteText(", still after a second; given up (QL_RESIDENT names another state file)\n");
}

// The lock of the run record, taken by Take: the holder's pid with its start
// time, taken over when the holder is gone (or its pid now names another
// process). A live holder is waited for a second at most, with the handled
// signals deliverable meanwhile; they are blocked only while the lock is
// held, so that a handler of this process never waits on it.
class RunLock {
public:
    explicit RunLock(uint8_t* base) : base_(base) {}
    ~RunLock() {
        if (held_) __atomic_store_n(Word64(base_, area::RUN_LOCK), uint64_t{0}, __ATOMIC_SEQ_CST);
    }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // false, with the line on standard error, when a live holder kept it
    // (or an earlier wait of this process gave up).
    bool Take() {
        if (g_gave_up != 0) return false;
        const uint64_t self = HolderWord(static_cast<uint32_t>(::getpid()), OwnStartTime());
        const uint64_t deadline = MonotonicNanoseconds() + LOCK_WAIT_NS;
        uint64_t seen = 0;
        for (;;) {
            block_.emplace();
            uint64_t expected = 0;
            if (__atomic_compare_exchange_n(Word64(base_, area::RUN_LOCK), &expected, self, false, __ATOMIC_SEQ_CST,
                                            __ATOMIC_SEQ_CST)) {
                held_ = true;
                break;
            }
            // Left by a dead process, by a pid now reused, or by this one cut short: taken over.
            if ((expected == self || !HolderAlive(expected)) &&
                __atomic_compare_exchange_n(Word64(base_, area::RUN_LOCK), &expected, self, false, __ATOMIC_SEQ_CST,
                                            __ATOMIC_SEQ_CST)) {
                held_ = true;
                break;
            }
            block_.reset();
            seen = expected;
            if (MonotonicNanoseconds() >= deadline) return GiveUp(seen);
            Pause();
        }
        // A lock word of the earlier layout: a run of it holds it for a few
        // microseconds, so one still set after the wait is left over.
        for (;;) {
            const uint32_t earlier = Load32(base_, area::RUN_LOCK_EARLIER);
            if (earlier == 0) return true;
            if (!RunAlive(earlier, 0) || MonotonicNanoseconds() >= deadline) {
                Store32(base_, area::RUN_LOCK_EARLIER, 0);
                return true;
            }
            Pause();
        }
    }

private:
    bool GiveUp(uint64_t holder) {
        g_gave_up = 1;
        SayHeld(static_cast<uint32_t>(holder >> 32), static_cast<uint32_t>(holder));
        return false;
    }

    std::optional<host::SignalBlock> block_; // while the lock is held
    uint8_t* base_;
    bool held_ = false;
};

void ClearRecord(uint8_t* base) {
    Store32(base, area::RUN_RESTORER_PID, 0);
    Store64(base, area::RUN_RESTORER_START, 0);
    machine::StoreByte(base, area::RUN_MASK, 0);
    machine::StoreByte(base, area::RUN_STATE, STATE_NONE);
}

// The recorded settings put back by the resident itself, the record cleared.
void RestoreRecorded(uint8_t* base) {
    const uint8_t mask = machine::LoadByte(base, area::RUN_MASK);
    if (mask & 1) machine::StoreByte(base, area::CODE_SET_HIGH, machine::LoadByte(base, area::RUN_SAVED_HIGH));
    if (mask & 2) machine::StoreByte(base, area::CODE_SET_LOW, machine::LoadByte(base, area::RUN_SAVED_LOW));
    ClearRecord(base);
}

// Dead runs out of their slots; the number of live runs left.
int PruneDead(uint8_t* base) {
    int live = 0;
    for (uint16_t i = 0; i < area::RUN_SLOT_COUNT; ++i) {
        const uint32_t pid = Load32(base, SlotPid(i));
        if (pid == 0) continue;
        if (RunAlive(pid, Load64(base, SlotStart(i)))) {
            ++live;
        } else {
            Store64(base, SlotStart(i), 0);
            Store32(base, SlotPid(i), 0);
        }
    }
    return live;
}

// With the lock held: a record whose runs are all dead is settled.
void SettleLocked(uint8_t* base) {
    const int live = PruneDead(base);
    const uint8_t state = machine::LoadByte(base, area::RUN_STATE);
    if (state == STATE_RESTORING) {
        if (!RunAlive(Load32(base, area::RUN_RESTORER_PID), Load64(base, area::RUN_RESTORER_START))) {
            RestoreRecorded(base);
        }
    } else if (state == STATE_RUNS && live == 0) {
        RestoreRecorded(base);
    } else if (state != STATE_NONE && state != STATE_RUNS) {
        ClearRecord(base); // not a state this emulator writes
    }
}

int FindSlot(uint8_t* base, uint32_t pid, uint64_t start) {
    for (uint16_t i = 0; i < area::RUN_SLOT_COUNT; ++i) {
        if (Load32(base, SlotPid(i)) == pid && Load64(base, SlotStart(i)) == start) return i;
    }
    return -1;
}

void Join(uint8_t* base, machine::Regs& r) {
    const auto self = static_cast<uint32_t>(::getpid());
    const uint64_t start = OwnStartTime();
    for (bool wait = false;; wait = true) {
        if (wait) Pause(); // the last run is putting the settings back: wait for it, the lock let go
        RunLock lock(base);
        if (!lock.Take()) std::exit(1); // named on standard error; the program's cleanup runs
        SettleLocked(base);
        if (machine::LoadByte(base, area::RUN_STATE) == STATE_RESTORING) continue;
        bool first = false;
        if (machine::LoadByte(base, area::RUN_STATE) == STATE_NONE) {
            machine::StoreByte(base, area::RUN_SAVED_HIGH, machine::LoadByte(base, area::CODE_SET_HIGH));
            machine::StoreByte(base, area::RUN_SAVED_LOW, machine::LoadByte(base, area::CODE_SET_LOW));
            machine::StoreByte(base, area::RUN_MASK, 0);
            first = true;
        }
        int slot = FindSlot(base, self, start);
        for (uint16_t i = 0; slot < 0 && i < area::RUN_SLOT_COUNT; ++i) {
            if (Load32(base, SlotPid(i)) == 0) slot = i;
        }
        if (slot < 0) {
            r.ax = protocol::RUN_NO_SLOT;
            return;
        }
        Store64(base, SlotStart(static_cast<uint16_t>(slot)), start);
        Store32(base, SlotPid(static_cast<uint16_t>(slot)), self);
        machine::StoreByte(base, area::RUN_MASK,
                           static_cast<uint8_t>(machine::LoadByte(base, area::RUN_MASK) |
                                                (r.bl() & (protocol::RUN_CHANGES_HIGH | protocol::RUN_CHANGES_LOW))));
        machine::StoreByte(base, area::RUN_STATE, STATE_RUNS);
        r.ax = protocol::RUN_RECORDED;
        r.set_bh(first ? 1 : 0);
        r.set_cl(machine::LoadByte(base, area::RUN_SAVED_HIGH));
        r.set_ch(machine::LoadByte(base, area::RUN_SAVED_LOW));
        return;
    }
}

void Leave(uint8_t* base, machine::Regs& r) {
    const auto self = static_cast<uint32_t>(::getpid());
    const uint64_t start = OwnStartTime();
    RunLock lock(base);
    if (!lock.Take()) { // named on standard error: the caller puts back its own settings
        r.ax = protocol::RUN_NOT_KEPT;
        return;
    }
    const int slot = FindSlot(base, self, start);
    if (slot < 0 || machine::LoadByte(base, area::RUN_STATE) != STATE_RUNS) {
        r.ax = protocol::RUN_NOT_KEPT;
        return;
    }
    Store64(base, SlotStart(static_cast<uint16_t>(slot)), 0);
    Store32(base, SlotPid(static_cast<uint16_t>(slot)), 0);
    r.ax = protocol::RUN_RECORDED;
    if (PruneDead(base) > 0) {
        r.set_bl(0);
        return;
    }
    // The last: the record stays until its restoring calls are made, so that
    // a run starting meanwhile does not take the switched settings for the user's.
    Store64(base, area::RUN_RESTORER_START, start);
    Store32(base, area::RUN_RESTORER_PID, self);
    machine::StoreByte(base, area::RUN_STATE, STATE_RESTORING);
    r.set_bl(1);
    r.set_bh(machine::LoadByte(base, area::RUN_MASK));
    r.set_cl(machine::LoadByte(base, area::RUN_SAVED_HIGH));
    r.set_ch(machine::LoadByte(base, area::RUN_SAVED_LOW));
}

void Restored(uint8_t* base, machine::Regs& r) {
    RunLock lock(base);
    if (lock.Take() && machine::LoadByte(base, area::RUN_STATE) == STATE_RESTORING &&
        Load32(base, area::RUN_RESTORER_PID) == static_cast<uint32_t>(::getpid())) {
        ClearRecord(base);
    }
    r.ax = protocol::RUN_RECORDED;
}

} // namespace

bool RunAlive(uint32_t pid, uint64_t start) {
    if (pid == 0) return false;
    char path[32];
    StatPath(pid, path);
    char buf[1024];
    const ssize_t len = ReadStat(path, buf, sizeof buf);
    if (len < 0) {
        if (errno == ENOENT || errno == ESRCH) return false;
        return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; // no /proc: ask the kernel
    }
    char state = 0;
    uint64_t started = 0;
    if (!ParseStat(buf, len, state, started)) return true; // unreadable: not taken for dead
    if (state == 'Z' || state == 'X' || state == 'x') return false;
    return start == 0 || started == start;
}

uint64_t OwnStartTime() {
    // Read once a process (a child made by fork reads its own): joining and
    // leaving each need it. Lock-free atomics, for the cleanup handler.
    static std::atomic<uint64_t> known_start{0};
    static std::atomic<uint32_t> known_pid{0};
    const auto self = static_cast<uint32_t>(::getpid());
    if (known_pid.load() == self) return known_start.load();
    char buf[1024];
    const ssize_t len = ReadStat("/proc/self/stat", buf, sizeof buf);
    char state = 0;
    uint64_t started = 0;
    if (len < 0 || !ParseStat(buf, len, state, started)) return 0;
    known_pid.store(0);
    known_start.store(started);
    known_pid.store(self);
    return started;
}

void RunService(uint8_t* base, machine::Regs& r) {
    switch (r.ax) {
    case protocol::RUN_JOIN: Join(base, r); break;
    case protocol::RUN_LEAVE: Leave(base, r); break;
    case protocol::RUN_RESTORED: Restored(base, r); break;
    default: break; // not a function of AH=9Eh: registers unchanged
    }
}

void RecoverRuns(uint8_t* base) {
    if (machine::LoadByte(base, area::RUN_STATE) == STATE_NONE && Load64(base, area::RUN_LOCK) == 0 &&
        Load32(base, area::RUN_LOCK_EARLIER) == 0) {
        return;
    }
    RunLock lock(base);
    if (!lock.Take()) std::exit(1); // named on standard error; the program's cleanup runs
    SettleLocked(base);
}

} // namespace quilan
