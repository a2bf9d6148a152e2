// SPDX-License-Identifier: Apache-2.0
// A run's switch of the resident's code-set settings, and the cleanup action
// that puts them back on every end of the program, a signal included.
//
// Switch joins the resident's record of the runs (JoinCodeSetRun), saves the
// settings it is told to change (high, low: RUN_CHANGES_*), makes sure the
// cleanup action is registered, and sets them. Restore puts them back (the
// last live recorded run puts back what the first saved); RestoreAtEnd does
// the same from the cleanup action, only for what was saved and not yet put
// back. Each step that a signal must see whole runs with the signals blocked.
#pragma once

#include <csignal>
#include <cstdint>

namespace resident {

class CodeSetSwitch {
public:
    // `changes`: RUN_CHANGES_HIGH, RUN_CHANGES_LOW or both.
    explicit CodeSetSwitch(uint8_t changes) : changes_(changes) {}
    // Unregisters the action (at exit the actions have run by then).
    ~CodeSetSwitch() { Disarm(); }
    // Copies the record as it stands (a state record's reset); the copy is
    // not registered.
    CodeSetSwitch(const CodeSetSwitch& other);
    CodeSetSwitch& operator=(const CodeSetSwitch& other);

    // Registers the cleanup action for this switch (nothing when it is;
    // four switches of a process at a time, a fifth stays unarmed). It stays
    // registered until Disarm or the switch's end.
    void Arm();
    void Disarm();
    [[nodiscard]] bool armed() const { return slot_ >= 0; }

    // Saves the settings this switch changes and sets them to `code_set`.
    void Switch(uint8_t code_set);
    // Puts the settings back; stays armed.
    void Restore();
    // The cleanup action's work: puts back what Switch saved and nothing put
    // back since. Async-signal-safe.
    void RestoreAtEnd();

    // The settings the user had (after Switch: the recorded ones when other
    // runs had switched before).
    [[nodiscard]] uint8_t saved_high() const { return static_cast<uint8_t>(saved_high_); }
    [[nodiscard]] uint8_t saved_low() const { return static_cast<uint8_t>(saved_low_); }

private:
    bool LeaveRecordedRun();

    uint8_t changes_;
    // RUN_CHANGES_* saved and changed, not yet put back.
    volatile std::sig_atomic_t saved_ = 0;
    volatile std::sig_atomic_t saved_high_ = 0;
    volatile std::sig_atomic_t saved_low_ = 0;
    // 1 while this run is recorded among the runs that switch the settings.
    volatile std::sig_atomic_t joined_ = 0;
    volatile std::sig_atomic_t slot_ = -1; // the cleanup action's slot; -1: not registered
    int place_ = -1;                       // its place among the armed switches
};

} // namespace resident
