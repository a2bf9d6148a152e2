// SPDX-License-Identifier: Apache-2.0
// What the converter benchmarks share: a scratch directory with a resident
// of its own, Big5 test characters, and running lexvan in process (output
// to /dev/null) or as a whole process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lexvan/lexvan.h"
#include "lexvan/report.h"
#include "quilan/quilan.h"
#include "quilan/state.h"
#include "startup/startup.h"
#include "terminal/console.h"

extern char** environ;

namespace qlbench {

// The machine as the programs' mains set it up.
inline void InstallMachine() {
    if (!startup::StartMachine("bench")) std::exit(1);
}

// The n-th Big5 character from A440 on (157 per lead byte).
inline std::string Big5Char(int n) {
    const int lead = 0xA4 + n / 157;
    const int t = n % 157;
    const int trail = t < 63 ? 0x40 + t : 0xA1 + (t - 63);
    return {static_cast<char>(lead), static_cast<char>(trail)};
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A scratch directory, removed at the end, with QL_RESIDENT pointing at a
// resident loaded with the defaults and the raw display.
struct ScratchDir {
    std::string dir;

    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lxbench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        const std::string resident = dir + "/resident";
        setenv("QL_RESIDENT", resident.c_str(), 1);
        setenv("QL_DISPLAY", "raw", 1);
        quilan::ResetDataArea();
        std::string error;
        if (!quilan::LoadResident(resident, quilan::Settings{}, error)) std::abort();
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

// Runs the converter in process for the scope, its output going to /dev/null.
class Quiet {
public:
    Quiet() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Quiet() {
        terminal::console::BeforeKeyboardRead(); // what is pending goes to /dev/null too
        dup2(saved_, 1);
        close(saved_);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int saved_ = -1;
};

// One in-process run (inside a Quiet scope); Run resets every global first.
inline int RunLexvan(const std::string& source, const std::string& target) {
    std::string name = "lexvan", s = source, t = target;
    std::vector<char*> argv{name.data(), s.data(), t.data(), nullptr};
    return lexvan::Run(3, argv.data());
}

// One run of the built program, standard input and output on /dev/null.
// false when it cannot be started or does not end with status 0.
inline bool SpawnLexvan(const std::string& source, const std::string& target) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string bin = QL_LEXVAN_BIN, s = source, t = target;
    std::vector<char*> argv{bin.data(), s.data(), t.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    bool ok = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ) == 0 &&
              waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

} // namespace qlbench
