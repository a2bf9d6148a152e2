// Export of a maximal table (three blocks of 61183 bytes: 2865 records of a
// key and 30 characters), as a whole process and in process (Run with
// SetInProcess, every global state reset before each run).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lexvan/lexvan.h"
#include "lexvan/report.h"
#include "platform/console.h"
#include "platform/quilan/state.h"

extern char** environ;

namespace {

constexpr int kRecords = 2865;

std::string Big5Char(int n) {
    const int lead = 0xA4 + n / 157;
    const int t = n % 157;
    const int trail = t < 63 ? 0x40 + t : 0xA1 + (t - 63);
    return {static_cast<char>(lead), static_cast<char>(trail)};
}

// A scratch directory with a resident of its own and the maximal table.
struct Scratch {
    std::string dir;
    std::string table;
    std::string text;
    std::size_t table_bytes = 0;

    Scratch() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lxbench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        const std::string resident = dir + "/resident";
        setenv("QL_RESIDENT", resident.c_str(), 1);
        setenv("QL_DISPLAY", "raw", 1);
        platform::quilan::ResetDataArea();
        std::string error;
        if (!platform::quilan::LoadResident(resident, platform::quilan::Settings{}, error)) std::abort();

        std::string bytes = std::string("QL\x10\x00\x00\x00", 6) + std::string(10, '\0');
        for (int i = 0; i < kRecords; ++i) {
            const std::string key = Big5Char(i);
            bytes += static_cast<char>(key[0] & 0x7F);
            bytes += key[1];
            bytes += static_cast<char>(60);
            bytes += '\0';
            for (int c = 0; c < 30; ++c) bytes += Big5Char((i * 7 + c) % 5000);
        }
        bytes += std::string(2, '\0');
        table = dir + "/max.tab";
        text = dir + "/max.txt";
        table_bytes = bytes.size();
        std::ofstream(table, std::ios::binary) << bytes;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Scratch& Files() {
    static Scratch scratch;
    return scratch;
}

void BM_ExportWholeProcess(benchmark::State& st) {
    Scratch& s = Files();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string bin = QL_LEXVAN_BIN;
    std::vector<char*> argv{bin.data(), s.table.data(), s.text.data(), nullptr};
    for (auto _ : st) {
        pid_t pid = 0;
        if (posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            st.SkipWithError("spawn failed");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            st.SkipWithError("lexvan failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.table_bytes));
    st.counters["records"] = kRecords;
}
BENCHMARK(BM_ExportWholeProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportInProcess(benchmark::State& st) {
    Scratch& s = Files();
    lexvan::SetInProcess(true);
    // The converter's output goes to /dev/null while it runs.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    std::string name = "lexvan";
    std::vector<char*> argv{name.data(), s.table.data(), s.text.data(), nullptr};
    int status = 0;
    for (auto _ : st) {
        status = lexvan::Run(3, argv.data()); // Run resets every global first
        if (status != 0) break;
    }
    platform::console::BeforeKeyboardRead(); // flush what is pending into /dev/null
    dup2(saved, 1);
    close(saved);
    lexvan::SetInProcess(false);
    if (status != 0) st.SkipWithError("lexvan failed");
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.table_bytes));
    st.counters["records"] = kRecords;
}
BENCHMARK(BM_ExportInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
