// SPDX-License-Identifier: Apache-2.0
// Fault injection at the file layer's write points (see fault.h). Built
// only with the tests.
#include "host/fault.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace host {
namespace {

// Decides at each fault point whether the operation goes on, fails or meets a signal, by counting
// passes against a plan parsed from text. InjectFault drives it: the first call parses QL_FAULT
// unless SetFaultPlan has already set a plan, then the operation is traced and counted. Plan and
// counters live in one global, so a new plan also starts the counts again.
constexpr int FAULT_OPS = 11;
// Indexed by the value of FaultOp, so the order must match the enum; a new operation needs its
// name here and a larger FAULT_OPS.
constexpr std::string_view FAULT_OP_NAMES[FAULT_OPS] = {"write",   "sync",     "close",   "rename", "dirsync", "made",
                                                        "reserve", "truncate", "restore", "lock",   "read"};

struct FaultPlan {
    bool parsed = false;
    long at[FAULT_OPS] = {};    // the n-th operation is hit (0: never)
    int signal[FAULT_OPS] = {}; // 0: it fails; else the signal raised there
    long seen[FAULT_OPS] = {};
};
FaultPlan g_faults;
std::string g_fault_trace; // QL_FAULT_TRACE, read with the first plan
bool g_trace_read = false;

void ParseFaults(const char* plan) {
    g_faults = FaultPlan{};
    g_faults.parsed = true;
    // A null plan still counts as parsed: nothing is hit, and the environment is not read later.
    if (plan == nullptr) return;
    std::string_view s(plan);
    while (!s.empty()) {
        auto comma = s.find(',');
        std::string_view item = s.substr(0, comma);
        int sig = 0;
        // With "kill:rename:2", sig becomes SIGKILL and "rename:2" is left, which fills entry 3
        // with the count 2 and that signal.
        for (auto [prefix, number] :
             {std::pair{std::string_view("kill:"), SIGKILL}, std::pair{std::string_view("int:"), SIGINT},
              std::pair{std::string_view("term:"), SIGTERM}, std::pair{std::string_view("stop:"), SIGSTOP}}) {
            if (item.substr(0, prefix.size()) == prefix) {
                sig = number;
                item.remove_prefix(prefix.size());
            }
        }
        auto colon = item.find(':');
        if (colon != std::string_view::npos) {
            std::string_view name = item.substr(0, colon);
            long n = std::strtol(std::string(item.substr(colon + 1)).c_str(), nullptr, 10);
            for (int i = 0; i < FAULT_OPS; ++i) {
                if (name == FAULT_OP_NAMES[i]) {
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
    std::string line(FAULT_OP_NAMES[i]);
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
    // Equality makes the fault strike once: with "write:2" the first pass goes on, the second
    // fails and the third goes on again.
    if (++g_faults.seen[i] != g_faults.at[i]) return false;
    if (g_faults.signal[i] == 0) return true;
    raise(g_faults.signal[i]); // SIGKILL ends here, SIGINT and SIGTERM after their cleanup; SIGSTOP holds
    return false;
}

void SetFaultPlan(const char* plan) {
    ParseFaults(plan);
}

} // namespace host
