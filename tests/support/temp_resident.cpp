// SPDX-License-Identifier: Apache-2.0
// A resident state file of the test's own (see temp_resident.h).
#include "tests/support/temp_resident.h"

#include <cstdlib>
#include <stdexcept>

#include "quilan/state.h"

namespace qltest {
namespace {

// Loads a resident into a scratch state file and points QL_RESIDENT at it while the fixture lives.
// The constructor saves the old variable, sets the new one, resets the data area and loads the
// converted options; the destructor resets again and restores the variable. The getters read the
// file afresh on each call, so they show what a program run in between has stored there.
quilan::Settings ToSettings(const ResidentOptions& o) {
    quilan::Settings s;
    s.language = static_cast<uint8_t>(o.language);
    s.code_set_high = static_cast<uint8_t>(o.code_set_high);
    s.code_set_low = static_cast<uint8_t>(o.code_set_low);
    s.available = 0;
    for (int n : o.available) {
        if (n < 0 || n > 15) {
            throw std::invalid_argument("TempResident: code set out of range");
        }
        // One bit for each code set: the default {0, 11, 13} gives 1 + 2048 + 8192 = 0x2801.
        s.available = static_cast<uint16_t>(s.available | (1u << n));
    }
    if (o.version != 0) {
        s.version = o.version;
    }
    s.status_byte = o.status_byte;
    s.hotkeys = o.hotkeys;
    s.list1_count = static_cast<uint16_t>(o.list1_count);
    s.list2_count = static_cast<uint16_t>(o.list2_count);
    return s;
}

quilan::Status ReadBack(const std::string& path) {
    quilan::Status status;
    std::string error;
    if (!quilan::ReadStatus(path, status, error)) {
        throw std::runtime_error("TempResident: " + error);
    }
    return status;
}

} // namespace

// dir_ is declared before path_, so the directory exists when path_ is formed from it.
TempResident::TempResident(const ResidentOptions& options) : dir_(options.dir_base), path_(dir_.file("resident")) {
    if (const char* old = std::getenv("QL_RESIDENT")) {
        // Tells a variable that was unset from one set to the empty string. The value is copied
        // because the setenv below may invalidate getenv's pointer.
        had_env_ = true;
        saved_env_ = old;
    }
    ::setenv("QL_RESIDENT", path_.c_str(), 1);
    quilan::ResetDataArea();
    std::string error;
    if (!quilan::LoadResident(path_, ToSettings(options), error)) {
        throw std::runtime_error("TempResident: " + error);
    }
}

TempResident::~TempResident() {
    quilan::ResetDataArea();
    if (had_env_) {
        ::setenv("QL_RESIDENT", saved_env_.c_str(), 1);
    } else {
        ::unsetenv("QL_RESIDENT");
    }
}

std::map<std::string, std::string> TempResident::env() const {
    return {{"QL_RESIDENT", path_}, {"QL_DISPLAY", "raw"}};
}

void TempResident::Unload() {
    std::string error;
    if (!quilan::UnloadResident(path_, error)) {
        throw std::runtime_error("TempResident: " + error);
    }
}

int TempResident::code_set_high() const {
    return ReadBack(path_).settings.code_set_high;
}

int TempResident::code_set_low() const {
    return ReadBack(path_).settings.code_set_low;
}

bool TempResident::chinese_mode() const {
    return ReadBack(path_).chinese_mode;
}

} // namespace qltest
