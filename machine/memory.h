// SPDX-License-Identifier: Apache-2.0
// The resident's data area as the machine has it: 64 KiB segments addressed
// by (segment, offset), and single atomic loads and stores into them (words
// at even offsets; an odd offset is two byte accesses, wrapping in the
// segment), since another process may use the same memory at the same time.
#pragma once

#include <cstdint>
#include <functional>

namespace machine {

// Both return the base of the segment's 64 KiB, or nullptr when nothing is
// there. The memory is bound at start-up (the resident's install call); a
// test may put a resolver of its own over it.
using SegmentMemory = uint8_t* (*)(uint16_t segment);
using MemoryResolver = std::function<uint8_t*(uint16_t segment)>;
// Bind the memory; returns the one bound before (nullptr: none).
SegmentMemory SetSegmentMemory(SegmentMemory m);
// Replace the resolver; returns the one in force before (empty: the bound memory).
MemoryResolver SetMemoryResolver(MemoryResolver m);
uint8_t* SegmentBase(uint16_t segment);

uint8_t LoadByte(const uint8_t* base, uint16_t offset);
uint16_t LoadWord(const uint8_t* base, uint16_t offset);
void StoreByte(uint8_t* base, uint16_t offset, uint8_t value);
void StoreWord(uint8_t* base, uint16_t offset, uint16_t value);

} // namespace machine
