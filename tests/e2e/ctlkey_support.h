// SPDX-License-Identifier: Apache-2.0
// Running the built ctlkey against a temporary resident: scripted standard
// input, the screen dump split into screens, golden screens, and the
// resident's lists read and set from this process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/temp_resident.h"

namespace ctlkey_e2e {

struct CtlkeyRun {
    qltest::RunResult result;
    std::vector<std::string> screens; // screen dumps in order: 25 text lines, separator, 25 attribute lines
};

// Runs ctlkey with `input` on standard input (QL_DISPLAY=raw, QL_SCREEN_DUMP),
// in `cwd` (default: the resident's scratch directory).
CtlkeyRun RunCtlkey(const qltest::TempResident& resident, const std::string& input,
                    const std::vector<std::string>& args = {}, const std::string& cwd = {});

// Compares a screen with tests/golden/ctlkey/<name>.txt; a run started with
// QL_UPDATE_GOLDEN=1 rewrites it and fails (golden.h).
void ExpectGolden(const std::string& name, const std::string& screen);

// One text line (0-24) of a screen dump.
std::string ScreenLine(const std::string& screen, int row);
// The attribute marks of a row (0-24).
std::string AttributeLine(const std::string& screen, int row);
// The screen column where `text` (UTF-8) begins in a row, or -1.
int ColumnOf(const std::string& screen, int row, const std::string& text);
// The text of a row from a column on, `columns` columns wide.
std::string TextAt(const std::string& screen, int row, int column, int columns);
// The main menu box's title row is on this screen.
bool IsMainMenu(const std::string& screen);

// The resident's lists, through the data area as every process sees it.
std::vector<uint16_t> ResidentList(int list);
void SetResidentList(int list, const std::vector<uint16_t>& words);
void SetDescriptorCount(int list, uint16_t count);

// ctlkey running with a pipe on standard input, for checks while it waits.
class Interactive {
public:
    Interactive(const qltest::TempResident& resident, const std::vector<std::string>& args = {});
    ~Interactive();
    Interactive(const Interactive&) = delete;
    Interactive& operator=(const Interactive&) = delete;

    void Send(const std::string& bytes);
    bool Running();
    // Polls until `done` holds (true) or 10 s have passed (false).
    bool WaitFor(const std::function<bool()>& done);
    // Closes standard input and waits for the end; the exit status.
    int Finish();

private:
    pid_t pid_ = -1;
    int in_fd_ = -1;
    int status_ = -1;
};

} // namespace ctlkey_e2e
