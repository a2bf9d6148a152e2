// SPDX-License-Identifier: Apache-2.0
// A resident state file of the test's own, in a scratch directory: the
// process's QL_RESIDENT points at it for the fixture's lifetime (and the
// programs a test runs get it through env()), so no test touches the user's
// own resident.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace qltest {

struct ResidentOptions {
    int language = 0;
    int code_set_high = 0;
    int code_set_low = 0;
    std::vector<int> available = {0, 11, 13};
    uint16_t version = 0; // 0: the emulator's default version word
    uint8_t status_byte = 0;
    bool hotkeys = true;
    int list1_count = 15;
    int list2_count = 8;
    std::string dir_base = {}; // where the scratch directory is made (empty: TMPDIR, or /tmp)
};

class TempResident {
public:
    explicit TempResident(const ResidentOptions& options = {});
    ~TempResident();
    TempResident(const TempResident&) = delete;
    TempResident& operator=(const TempResident&) = delete;

    const std::string& path() const { return path_; }
    const TempDir& dir() const { return dir_; }
    // Environment for programs run against this resident (QL_RESIDENT, QL_DISPLAY=raw).
    std::map<std::string, std::string> env() const;

    void Unload();             // the resident becomes absent
    int code_set_high() const; // read back from the state file
    int code_set_low() const;
    bool chinese_mode() const;

private:
    TempDir dir_;
    std::string path_;
    std::string saved_env_;
    bool had_env_ = false;
};

} // namespace qltest
