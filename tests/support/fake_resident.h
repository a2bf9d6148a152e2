// SPDX-License-Identifier: Apache-2.0
// A resident played in process: INT 10h AH=91h (info), 8C08h / 8C07h (the
// code-set settings) and 8061h (Chinese mode) answered from a few fields, the
// data area a 64 KiB buffer of the test's own, every INT 10h call logged;
// video calls (AH=02h, 03h, 08h, 09h) go on to the emulated screen, which
// takes the code-set setting high as its display code set (asking counts as
// an info call). With
// Input::Queued, typed lines and keys for INT 21h come from queues; with
// Input::Console the console reads standard input. Installed for its lifetime.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/regs.h"
#include "pc/screen.h"
#include "pc/video.h"

namespace qltest {

struct Call {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
};

class FakeResident {
public:
    static constexpr uint16_t SEGMENT = 0x5A00;
    static constexpr uint16_t DESCRIPTOR = 0x2000;
    static constexpr uint16_t LIST1 = 0x2100;
    static constexpr uint16_t LIST2 = 0x2200;

    enum class Input { Console, Queued };

    explicit FakeResident(uint8_t code_set_high = 0, Input input = Input::Console);
    ~FakeResident();
    FakeResident(const FakeResident&) = delete;
    FakeResident& operator=(const FakeResident&) = delete;

    // Lists at LIST1 / LIST2, counts in the descriptor, which 03BEh points to.
    void SetLists(const std::vector<uint16_t>& list1, const std::vector<uint16_t>& list2);
    void SetCounts(uint16_t count1, uint16_t count2);
    std::vector<uint16_t> List(int list, std::size_t words) const;
    uint16_t Word(uint16_t offset) const;
    void SetWord(uint16_t offset, uint16_t value);

    void set_code_set(uint8_t cs) { code_set_high = cs; }
    uint8_t code_set() const { return code_set_high; }
    int info_calls() const { return info_calls_; }

    bool present = true;
    uint16_t version = 0x1200;
    uint8_t code_set_high = 0;
    uint8_t code_set_low = 0;
    bool chinese_mode = false;
    std::vector<uint8_t> memory;
    std::vector<Call> calls;           // every int10 call, video ones included
    std::deque<std::string> lines;     // Queued: answers for AH=0Ah; empty: end of input
    std::deque<int> keys;              // Queued: keys for AH=07h / 08h; empty: end of input (CF)
    std::size_t reads = 0;             // Queued: keyboard reads so far
    std::vector<pc::Position> read_at; // Queued: the cursor at each read

    std::vector<Call> ResidentCalls() const; // calls other than the video BIOS

private:
    void Int10(machine::Regs& r);
    void Int21(machine::Regs& r);
    bool queued_input_ = false;
    int info_calls_ = 0;
    machine::InterruptHandler old10_;
    machine::InterruptHandler old21_;
    machine::MemoryResolver old_memory_;
    pc::video::CodeSetSource old_source_;
};

} // namespace qltest
