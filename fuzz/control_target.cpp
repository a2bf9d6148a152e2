// SPDX-License-Identifier: Apache-2.0
// Control files through the load: the input is the control file, loaded by
// the control-key setup into the resident's lists.
//
// After every input: the load is all or nothing. Status 0: both lists hold
// the file's words; status 1: both lists are as they were. Each input is
// loaded against lists of 15 and 8 words (the defaults), then of 20 and 0;
// the resident is put back to the defaults before the next input.
#include <vector>

#include "fuzz/support.h"
#include "quilan/state.h"

namespace qlfuzz {

namespace {

quilan::Status ReadResident() {
    quilan::Status status;
    std::string error;
    if (!quilan::ReadStatus(ScratchFile("resident"), status, error)) Fail("cannot read the resident: " + error);
    return status;
}

uint16_t WordAt(const uint8_t* data, std::size_t at) {
    return static_cast<uint16_t>(data[at] | data[at + 1] << 8);
}

// One load against the resident as it is now.
void LoadOnce(const uint8_t* data, std::size_t size, const std::string& path) {
    const quilan::Status before = ReadResident();

    const int status = RunCtlkey(path);

    const quilan::Status after = ReadResident();
    CheckOnlyEntries({"keys.ctl"});
    Check(after.settings.code_set_high == before.settings.code_set_high &&
              after.settings.code_set_low == before.settings.code_set_low,
          "the code-set settings were not restored");
    const std::size_t n1 = before.list1.size();
    const std::size_t n2 = before.list2.size();
    if (status == 0) {
        Check(size >= 4 + 2 * (n1 + n2), "a file too short was loaded");
        Check(WordAt(data, 0) == n1 && WordAt(data, 2 + 2 * n1) == n2, "a file with other counts was loaded");
        std::vector<uint16_t> list1;
        std::vector<uint16_t> list2;
        for (std::size_t i = 0; i < n1; ++i) list1.push_back(WordAt(data, 2 + 2 * i));
        for (std::size_t i = 0; i < n2; ++i) list2.push_back(WordAt(data, 4 + 2 * n1 + 2 * i));
        Check(after.list1 == list1 && after.list2 == list2, "the lists do not hold the file's words");
    } else {
        Check(status == 1, "exit status " + std::to_string(status));
        Check(after.list1 == before.list1 && after.list2 == before.list2, "a refused load changed the lists");
    }
}

} // namespace

int FuzzControlFile(const uint8_t* data, std::size_t size) {
    const std::string path = ScratchFile("keys.ctl");
    WriteBytes(path, std::string_view(reinterpret_cast<const char*>(data), size));
    // The default lists (15 and 8 words), then lists of other lengths: the
    // largest the copies hold and an empty one.
    LoadOnce(data, size, path);
    quilan::Settings other;
    other.list1_count = 20;
    other.list2_count = 0;
    ResetResident(other);
    LoadOnce(data, size, path);
    ResetResident();
    return 0;
}

} // namespace qlfuzz
