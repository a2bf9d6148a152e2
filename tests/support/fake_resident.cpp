// SPDX-License-Identifier: Apache-2.0
#include "tests/support/fake_resident.h"

#include <algorithm>

#include "pc/video.h"
#include "terminal/console.h"

namespace qltest {

// Puts a scripted resident behind the machine's interrupt handlers, memory resolver and display
// code-set source, and puts the previous ones back when destroyed. Int10() logs each call and
// answers from the public fields, so a test can change an answer between calls. The data area is
// ordinary memory reached through SEGMENT, where the code under test and the test see each other's
// writes. The installed lambdas hold this object's address, so it must outlive every call made
// through them.
FakeResident::FakeResident(uint8_t code_set_high_setting, Input input)
    : code_set_high(code_set_high_setting), memory(0x10000, 0), queued_input_(input == Input::Queued) {
    old10_ = machine::SetInt10Handler([this](machine::Regs& r) { Int10(r); });
    if (queued_input_) old21_ = machine::SetInt21Handler([this](machine::Regs& r) { Int21(r); });
    old_memory_ = machine::SetMemoryResolver(
        [this](uint16_t segment) -> uint8_t* { return segment == SEGMENT ? memory.data() : nullptr; });
    // Each query counts as an info call, and an absent resident reports code set 0.
    old_source_ = pc::video::SetDisplayCodeSetSource([this]() -> uint8_t {
        ++info_calls_;
        return present ? code_set_high : 0;
    });
    // The word at 03BEh holds the descriptor's offset, from which the lists are found.
    SetWord(0x03BE, DESCRIPTOR);
    SetLists(std::vector<uint16_t>(15, 0xFFFF), std::vector<uint16_t>(8, 0xFFFF));
}

FakeResident::~FakeResident() {
    machine::SetInt10Handler(old10_);
    // Without queued input nothing was saved in old21_, and setting it would replace a handler
    // this object never touched.
    if (queued_input_) machine::SetInt21Handler(old21_);
    machine::SetMemoryResolver(old_memory_);
    pc::video::SetDisplayCodeSetSource(old_source_);
}

uint16_t FakeResident::Word(uint16_t offset) const {
    // Low byte first: 34h then 12h reads as 1234h. The cast wraps the second byte's offset, so a
    // word at FFFFh ends at 0000h.
    return static_cast<uint16_t>(memory[offset] | (memory[static_cast<uint16_t>(offset + 1)] << 8));
}

void FakeResident::SetWord(uint16_t offset, uint16_t value) {
    memory[offset] = static_cast<uint8_t>(value & 0xFF);
    memory[static_cast<uint16_t>(offset + 1)] = static_cast<uint8_t>(value >> 8);
}

// The descriptor is four words: offset and count of list 1, then of list 2. The lists start 100h
// bytes apart, so list 1 has room for 128 words before it runs into list 2.
void FakeResident::SetLists(const std::vector<uint16_t>& list1, const std::vector<uint16_t>& list2) {
    SetWord(DESCRIPTOR + 0, LIST1);
    SetWord(DESCRIPTOR + 4, LIST2);
    SetCounts(static_cast<uint16_t>(list1.size()), static_cast<uint16_t>(list2.size()));
    for (std::size_t i = 0; i < list1.size(); ++i) SetWord(static_cast<uint16_t>(LIST1 + 2 * i), list1[i]);
    for (std::size_t i = 0; i < list2.size(); ++i) SetWord(static_cast<uint16_t>(LIST2 + 2 * i), list2[i]);
}

// Leaves the list words alone, so a test can announce a count that differs from what was stored.
void FakeResident::SetCounts(uint16_t count1, uint16_t count2) {
    SetWord(DESCRIPTOR + 2, count1);
    SetWord(DESCRIPTOR + 6, count2);
}

std::vector<uint16_t> FakeResident::List(int list, std::size_t words) const {
    std::vector<uint16_t> out;
    // Any number other than 1 selects the second list.
    const uint16_t base = list == 1 ? LIST1 : LIST2;
    for (std::size_t i = 0; i < words; ++i) out.push_back(Word(static_cast<uint16_t>(base + 2 * i)));
    return out;
}

std::vector<Call> FakeResident::ResidentCalls() const {
    std::vector<Call> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [](const Call& c) {
        const uint8_t ah = static_cast<uint8_t>(c.ax >> 8);
        return ah != 0x02 && ah != 0x03 && ah != 0x08 && ah != 0x09;
    });
    return out;
}

void FakeResident::Int10(machine::Regs& r) {
    // Logged before the answer is written, so the entry shows the registers as the caller passed
    // them.
    calls.push_back({r.ax, r.bx, r.cx, r.dx});
    switch (r.ah()) {
    case 0x02:
    case 0x03:
    case 0x08:
    case 0x09: machine::DefaultInt10(r); return;
    case 0x91: // resident info
        ++info_calls_;
        // The registers go back unchanged, which is how the caller sees that nobody answered.
        if (!present) return;
        r.ax = version;
        r.bx = SEGMENT;
        // High setting in the upper four bits, low in the lower: 13 and 11 give DBh.
        r.set_dl(static_cast<uint8_t>((code_set_high << 4) | code_set_low));
        return;
    default: break;
    }
    // Calls to an absent resident are logged but change no setting.
    if (!present) return;
    if (r.ax == 0x8C08) code_set_high = r.bh();
    if (r.ax == 0x8C07) code_set_low = r.bh();
    if (r.ax == 0x8061) chinese_mode = true;
}

void FakeResident::Int21(machine::Regs& r) {
    // Counted before the function number is looked at, so reads and read_at grow together.
    ++reads;
    read_at.push_back(terminal::console::GetScreen().cursor());
    if (r.ah() == 0x0A) {
        std::string line;
        if (!lines.empty()) {
            line = lines.front();
            lines.pop_front();
        }
        // The capacity includes the closing CR: with 5, at most 4 characters are stored from
        // si[2], the CR goes to si[6] and si[1] becomes 4.
        const std::size_t capacity = r.si[0];
        if (line.size() > capacity - 1) line.resize(capacity - 1);
        std::copy(line.begin(), line.end(), r.si + 2);
        r.si[2 + line.size()] = 0x0D;
        r.si[1] = static_cast<uint8_t>(line.size());
        return;
    }
    if (r.ah() == 0x07 || r.ah() == 0x08) {
        if (keys.empty()) {
            r.cf = true;
            r.set_al(0);
            return;
        }
        r.cf = false;
        r.set_al(static_cast<uint8_t>(keys.front()));
        keys.pop_front();
    }
}

} // namespace qltest
