// SPDX-License-Identifier: Apache-2.0
// The fuzz corpus replayed without libFuzzer: every file of the given
// directories (and, with --limits, the generated inputs at the store's
// limits) through one target's entry function. A failed check aborts.
//
//   fuzz_replay TARGET [--limits] DIR_OR_FILE...
//   fuzz_replay --write-limit-seeds DIR      (DIR/<target>/<name> for a campaign)
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/support.h"

namespace {

namespace fs = std::filesystem;

// Looks up one target by name, then goes through the remaining arguments in order and passes each
// input's bytes to that target in this same process. The input's name and size go to stderr before
// the call, so when a check aborts, the last such line tells which input did it. Writing the limit
// seeds is a separate mode that runs no target. A replay ends with 0 after at least one input, 1
// if there was none and 2 for a bad command line.
void RunOne(const qlfuzz::Target& target, const std::string& name, const std::string& bytes) {
    std::fprintf(stderr, "%s: %s (%zu bytes)\n", target.name, name.c_str(), bytes.size());
    target.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A target without limit seeds gets no directory. Directories that already exist are accepted, so
// the same DIR can be written again.
int WriteLimitSeeds(const std::string& dir) {
    for (const qlfuzz::Target& t : qlfuzz::TARGETS) {
        const auto seeds = qlfuzz::LimitSeeds(t.name);
        if (seeds.empty()) continue;
        const fs::path sub = fs::path(dir) / t.name;
        fs::create_directories(sub);
        for (const qlfuzz::Seed& s : seeds) qlfuzz::WriteBytes((sub / s.name).string(), s.bytes);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the lookup below, which would take the option for a target name.
    if (argc == 3 && std::strcmp(argv[1], "--write-limit-seeds") == 0) return WriteLimitSeeds(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_replay TARGET [--limits] DIR_OR_FILE...\n"
                             "       fuzz_replay --write-limit-seeds DIR\n");
        return 2;
    }
    const qlfuzz::Target* target = nullptr;
    for (const qlfuzz::Target& t : qlfuzz::TARGETS) {
        if (std::strcmp(t.name, argv[1]) == 0) target = &t;
    }
    if (target == nullptr) {
        std::fprintf(stderr, "no fuzz target %s\n", argv[1]);
        return 2;
    }
    qlfuzz::ScratchDir();
    std::size_t count = 0;
    for (int i = 2; i < argc; ++i) {
        // Taken at any place after the target; the seeds run at that point in the argument order.
        if (std::strcmp(argv[i], "--limits") == 0) {
            for (const qlfuzz::Seed& s : qlfuzz::LimitSeeds(target->name)) {
                RunOne(*target, "limit/" + s.name, s.bytes);
                ++count;
            }
            continue;
        }
        std::vector<fs::path> files;
        if (fs::is_directory(argv[i])) {
            for (const auto& e : fs::directory_iterator(argv[i])) {
                if (e.is_regular_file()) files.push_back(e.path());
            }
        } else {
            files.emplace_back(argv[i]);
        }
        // Directory iteration has no fixed order; sorting makes each replay run the same way.
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            if (f.filename() == "README") continue;
            RunOne(*target, f.string(), qlfuzz::ReadBytes(f.string()));
            ++count;
        }
    }
    // An empty directory must not pass as a good replay.
    if (count == 0) {
        std::fprintf(stderr, "%s: no inputs\n", target->name);
        return 1;
    }
    std::fprintf(stderr, "%s: %zu inputs replayed, no finding\n", target->name, count);
    return 0;
}
