// SPDX-License-Identifier: Apache-2.0
#include "resident/code_set_switch.h"

#include "host/cleanup.h"
#include "resident/resident.h"

namespace resident {

namespace {

// The armed switches, each with a cleanup action of its own (a place of
// its own here: the actions take no argument).
constexpr int ARMED_ROOM = 4;
CodeSetSwitch* volatile armed_switches[ARMED_ROOM] = {};

template <int I>
void RestoreArmedAtEnd() {
    CodeSetSwitch* const armed = armed_switches[I];
    if (armed != nullptr) armed->RestoreAtEnd();
}

constexpr host::CleanupFn ARMED_ACTIONS[ARMED_ROOM] = {RestoreArmedAtEnd<0>, RestoreArmedAtEnd<1>, RestoreArmedAtEnd<2>,
                                                       RestoreArmedAtEnd<3>};

} // namespace

CodeSetSwitch::CodeSetSwitch(const CodeSetSwitch& other)
    : changes_(other.changes_), saved_(other.saved_), saved_high_(other.saved_high_), saved_low_(other.saved_low_),
      joined_(other.joined_) {}

CodeSetSwitch& CodeSetSwitch::operator=(const CodeSetSwitch& other) {
    if (this == &other) return *this;
    changes_ = other.changes_;
    saved_ = other.saved_;
    saved_high_ = other.saved_high_;
    saved_low_ = other.saved_low_;
    joined_ = other.joined_;
    return *this;
}

void CodeSetSwitch::Arm() {
    if (slot_ >= 0) return;
    host::SignalBlock block; // the slot noted with the registration
    for (int i = 0; i < ARMED_ROOM; ++i) {
        if (armed_switches[i] != nullptr) continue;
        armed_switches[i] = this;
        place_ = i;
        slot_ = host::RegisterCleanup(ARMED_ACTIONS[i]);
        return;
    }
}

void CodeSetSwitch::Disarm() {
    if (slot_ < 0) return;
    host::SignalBlock block;
    host::UnregisterCleanup(slot_);
    slot_ = -1;
    armed_switches[place_] = nullptr;
    place_ = -1;
}

bool CodeSetSwitch::LeaveRecordedRun() {
    if (joined_ == 0) return false;
    joined_ = 0;
    return FinishCodeSetRun();
}

void CodeSetSwitch::Switch(uint8_t code_set) {
    CodeSetRun run;
    {
        host::SignalBlock block; // joined and noted at once, for the cleanup action
        run = JoinCodeSetRun(changes_);
        joined_ = run.recorded ? 1 : 0;
        if (run.recorded) Arm();
    }
    if ((changes_ & RUN_CHANGES_HIGH) != 0) {
        saved_high_ = ResidentInfo().dl() >> 4;
        saved_ = saved_ | RUN_CHANGES_HIGH;
        Arm();
        SetCodeSetHigh(code_set);
    }
    if ((changes_ & RUN_CHANGES_LOW) != 0) {
        saved_low_ = ResidentInfo().dl() & 0x0F;
        saved_ = saved_ | RUN_CHANGES_LOW;
        Arm();
        SetCodeSetLow(code_set);
    }
    if (run.recorded && !run.edge) {
        // Other runs have switched already: the settings the user had are the recorded ones.
        saved_high_ = run.high;
        saved_low_ = run.low;
    }
}

void CodeSetSwitch::Restore() {
    host::SignalBlock block; // the cleanup action must not restore a second time
    if (!LeaveRecordedRun()) {
        if ((changes_ & RUN_CHANGES_HIGH) != 0) SetCodeSetHigh(saved_high());
        if ((changes_ & RUN_CHANGES_LOW) != 0) SetCodeSetLow(saved_low());
    }
    saved_ = 0;
}

void CodeSetSwitch::RestoreAtEnd() {
    if (LeaveRecordedRun()) {
        saved_ = 0;
        return;
    }
    const std::sig_atomic_t saved = saved_;
    saved_ = 0;
    if ((saved & RUN_CHANGES_HIGH) != 0) SetCodeSetHigh(saved_high());
    if ((saved & RUN_CHANGES_LOW) != 0) SetCodeSetLow(saved_low());
}

} // namespace resident
