// SPDX-License-Identifier: Apache-2.0
// The typed calls into the resident system: registers filled as each
// service is defined, INT 10h, the result as the callers rely on it.
#include "resident/resident.h"

#include "machine/interrupts.h"
#include "machine/memory.h"

namespace resident {

using machine::Regs;

Regs ResidentInfo(uint16_t ax, uint16_t bx) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    machine::int10(r);
    return r;
}

Regs ResidentLanguage() {
    Regs r;
    r.ax = protocol::LANGUAGE;
    machine::int10(r);
    return r;
}

// The code set travels in BH, and the registers that come back are dropped, so a caller learns
// nothing about the outcome.
void SetCodeSetHigh(uint8_t code_set) {
    Regs r;
    r.ax = protocol::SET_CODE_SET_HIGH;
    r.set_bh(code_set);
    machine::int10(r);
}

void SetCodeSetLow(uint8_t code_set) {
    Regs r;
    r.ax = protocol::SET_CODE_SET_LOW;
    r.set_bh(code_set);
    machine::int10(r);
}

namespace {

// Fills what the two buffer conversions share. CX is left to the caller because its meaning
// differs: a byte count for ConvertBytes, the ending character for ConvertLine.
Regs ConversionRegs(uint16_t ax, uint8_t from, uint8_t to, uint8_t* buffer, std::size_t buffer_size) {
    Regs r;
    r.ax = ax;
    r.set_bl(from);
    r.set_bh(to);
    r.dx = 0xFFFF;
    r.si = buffer; // source and destination are the same buffer
    r.si_size = buffer_size;
    r.di = buffer;
    r.di_size = buffer_size;
    return r;
}

} // namespace

// count and buffer_size are passed on without being compared, so the caller must keep count within
// the buffer.
uint16_t ConvertBytes(uint8_t from, uint8_t to, uint8_t* buffer, std::size_t buffer_size, uint16_t count) {
    Regs r = ConversionRegs(protocol::CONVERT_BYTES, from, to, buffer, buffer_size);
    r.cx = count;
    machine::int10(r);
    return r.ax;
}

uint16_t ConvertLine(uint8_t from, uint8_t to, uint8_t* buffer, std::size_t buffer_size) {
    Regs r = ConversionRegs(protocol::CONVERT_LINE, from, to, buffer, buffer_size);
    r.cx = 0x000D; // the carriage return that ends the text
    machine::int10(r);
    return r.ax;
}

// The low half carries the first byte both ways: DL going in, AL coming back. A result of B0A1h
// means first byte A1h, second byte B0h.
uint16_t ConvertChar(uint8_t from, uint8_t to, uint8_t first, uint8_t second) {
    Regs r;
    r.ax = protocol::CONVERT_CHAR;
    r.set_bl(from);
    r.set_bh(to);
    r.set_dl(first);
    r.set_dh(second);
    machine::int10(r);
    return r.ax;
}

void SetChineseMode() {
    Regs r;
    r.ax = protocol::CHINESE_MODE;
    machine::int10(r);
}

namespace {

// When the default int10 is not in force the call is skipped and AX still holds the request code.
// The callers then see no record as long as that code differs from RUN_RECORDED.
Regs RunCall(uint16_t ax, uint8_t bl) {
    Regs r;
    r.ax = ax;
    r.set_bl(bl);
    if (machine::DefaultInt10InForce()) {
        machine::int10(r);
    }
    return r;
}

} // namespace

// The high setting comes back in CL and the low one in CH. Without a record the fields keep their
// defaults, and CodeSetSwitch::Switch relies on the settings it read itself.
CodeSetRun JoinCodeSetRun(uint8_t changes) {
    const Regs r = RunCall(protocol::RUN_JOIN, changes);
    CodeSetRun run;
    run.recorded = r.ax == protocol::RUN_RECORDED;
    if (run.recorded) {
        run.edge = r.bh() == 1;
        run.high = r.cl();
        run.low = r.ch();
    }
    return run;
}

CodeSetRun LeaveCodeSetRun() {
    const Regs r = RunCall(protocol::RUN_LEAVE, 0);
    CodeSetRun run;
    run.recorded = r.ax == protocol::RUN_RECORDED;
    // The settings are filled in only for the last live run. For an earlier one, recorded is true
    // and edge false, which tells FinishCodeSetRun to restore nothing.
    if (run.recorded && r.bl() == 1) {
        run.edge = true;
        run.changed = r.bh();
        run.high = r.cl();
        run.low = r.ch();
    }
    return run;
}

void CodeSetRunRestored() {
    RunCall(protocol::RUN_RESTORED, 0);
}

// True also covers a run that leaves while others are live and sets nothing. The caller must not
// restore its own settings then, or it would change them under the remaining runs.
bool FinishCodeSetRun() {
    const CodeSetRun run = LeaveCodeSetRun();
    if (!run.recorded) {
        return false;
    }
    if (run.edge) {
        // The mask comes from the record's reply, not from what this run asked to change, so the
        // last run may put back a setting it never touched itself.
        if ((run.changed & RUN_CHANGES_HIGH) != 0) {
            SetCodeSetHigh(run.high);
        }
        if ((run.changed & RUN_CHANGES_LOW) != 0) {
            SetCodeSetLow(run.low);
        }
        // Reported only after the setting calls, so the record is not told of a restore that is
        // still under way.
        CodeSetRunRestored();
    }
    return true;
}

// A result of 0 can mean a stored zero or a segment with nothing behind it; the caller cannot tell
// which.
uint8_t PeekByte(uint16_t segment, uint16_t offset) {
    const uint8_t* base = machine::SegmentBase(segment);
    return base == nullptr ? 0 : machine::LoadByte(base, offset);
}

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
    const uint8_t* base = machine::SegmentBase(segment);
    return base == nullptr ? 0 : machine::LoadWord(base, offset);
}

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    uint8_t* base = machine::SegmentBase(segment);
    if (base != nullptr) {
        machine::StoreByte(base, offset, value);
    }
}

// A store to a segment without a base is dropped silently, with no result to show it.
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    uint8_t* base = machine::SegmentBase(segment);
    if (base != nullptr) {
        machine::StoreWord(base, offset, value);
    }
}

} // namespace resident
