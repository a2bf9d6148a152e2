// The resident's data area as the machine has it: 64 KiB segments addressed
// by (segment, offset), and single atomic loads and stores into them (words
// at even offsets; an odd offset is two byte accesses, wrapping in the
// segment), since another process may use the same memory at the same time.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Returns the base of the segment's 64 KiB, or nullptr when nothing is there.
using MemoryResolver = std::function<uint8_t*(uint16_t segment)>;
// Replace the resolver; returns the one in force before (empty: no memory).
MemoryResolver SetMemoryResolver(MemoryResolver m);
uint8_t* SegmentBase(uint16_t segment);

uint8_t LoadByte(const uint8_t* base, uint16_t offset);
uint16_t LoadWord(const uint8_t* base, uint16_t offset);
void StoreByte(uint8_t* base, uint16_t offset, uint8_t value);
void StoreWord(uint8_t* base, uint16_t offset, uint16_t value);

} // namespace platform
