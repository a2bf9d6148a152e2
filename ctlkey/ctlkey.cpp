// SPDX-License-Identifier: Apache-2.0
// Start-up, the checks and the main menu.
#include "ctlkey/ctlkey.h"

#include <string>

#include "ctlkey/hotkeysu.h"
#include "ctlkey/texts.h"
#include "host/write_all.h"
#include "machine/regs.h"
#include "protocol/resident_calls.h"
#include "resident/resident.h"
#include "terminal/console.h"

namespace ctlkey {

namespace {

// Takes a run from start-up to its exit status: it asks the resident for its version, then either
// loads the control file named by the first argument or loops in the menu. A stage runs only when
// the checks before it pass, and a failed one sets the status to 1. The version and the key names
// go into the shared state record before the menu opens, because the editors read them from there.
constexpr std::string_view MSG_NO_RESIDENT = "Quilan Chinese system must exist\n";

// Why the menus cannot be shown, on standard error.
void RefuseTerminal() {
    const terminal::console::FullScreenCheck check = terminal::console::LastFullScreenCheck();
    std::string message;
    if (!check.addressable) {
        message = "ctlkey needs a terminal that can place its cursor; this one (TERM=dumb or alike) cannot\n";
    } else {
        message = "ctlkey needs a terminal of at least 80 columns and 25 rows; this one has " +
                  std::to_string(check.columns) + " columns and " + std::to_string(check.rows) + " rows\n";
    }
    // Console output still pending goes out first, so that it cannot appear after the message
    // written straight to descriptor 2.
    terminal::console::FlushOutput();
    host::WriteAll(2, message.data(), message.size());
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// A zero BX means no resident answered, and AX is then ignored. Run takes the 0 returned here as
// absence.
uint16_t TEST_QUILAN() {
    const machine::Regs r = resident::ResidentInfo(protocol::INFO, 0);
    return r.bx == 0 ? 0 : r.ax;
}

uint16_t AnswerNumber(const char* text) {
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint16_t value = 0;
    // The cast wraps at each digit: 65537 passes through 6553 and ends as 1, so it picks the same
    // menu item as 1.
    for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<uint16_t>(value * 10 + (*p - '0'));
    return negative ? static_cast<uint16_t>(0 - value) : value;
}

void MainMenu() {
    for (;;) {
        CLS();
        LOCATE(texts::MAIN_MENU_BOX_ROW - 1, texts::MAIN_MENU_BOX_COLUMN);
        printc(texts::NEWLINE);
        for (const auto row : texts::MAIN_MENU_BOX) printc(row);
        LOCATE(texts::MAIN_MENU_PROMPT_ROW, texts::MAIN_MENU_PROMPT_COLUMN);
        InputText answer{};
        Input(answer);
        printc(texts::NEWLINE);
        // An empty line or one without a leading number also gives 0, so Enter alone leaves the
        // menu.
        switch (AnswerNumber(answer.data())) {
        case 0: return;
        case 1: SelectInput(); break;
        case 2: SelectController(); break;
        case 3: SaveHotKey(); break;
        default: break;
        }
    }
}

int Run(int argc, char** argv) {
    terminal::console::Init(terminal::console::Layout::Stream);
    // Armed before the first printc can switch the code set. The branches below set status instead
    // of returning, so each of them reaches the disarm.
    ArmCodeSetRestore();
    int status = 0;

    state.QlVersion = TEST_QUILAN();
    if (state.QlVersion == 0) {
        // Plain text: there is no resident to switch to Big5.
        terminal::console::Write(MSG_NO_RESIDENT);
        terminal::console::HintResidentAbsent("ctlkey");
        status = 1;
    } else {
        SETBECHINESE();
        if (!HotkeyTablesUsable()) {
            printc(texts::NO_HOTKEY_TABLES);
            status = 1;
        } else if (argc >= 2) {
            status = LoadControlFile(argv[1]) ? 0 : 1;
        } else {
            FillKeyNames();
            // Full screen is requested only here, so loading a control file does not depend on the
            // terminal's size.
            if (!terminal::console::Init(terminal::console::Layout::FullScreen)) {
                RefuseTerminal();
                status = 1;
            } else {
                MainMenu();
            }
        }
    }
    DisarmCodeSetRestore();
    return status;
}

} // namespace ctlkey
