// SPDX-License-Identifier: Apache-2.0
// The code-set tables: code set 0 (code page 950),
// 11 (KS X 1001, EUC), 13 (GB 2312, EUC) and the internal code 14, which
// extends code page 950 (see codesets.cpp for the rules).
//
// Contract of every conversion: a double-byte character (first byte with bit
// 7 set) of one code set maps to one of the other, or to nothing (0).
#pragma once

#include <cstdint>

#include "codesets/codeset_tables.h"

namespace codesets {

inline constexpr uint8_t CODE_SET_BIG5 = 0;
inline constexpr uint8_t CODE_SET_KOREAN = 11;
inline constexpr uint8_t CODE_SET_GB = 13;
inline constexpr uint8_t CODE_SET_INTERNAL = 14;

// Has tables for this code set (0, 11, 13, 14).
bool HasTables(uint8_t code_set);

// Character (first << 8 | second) of one code set to the other; 0 when it
// has no equivalent or is not a character of `from`.
uint16_t ConvertCode(uint8_t from, uint8_t to, uint16_t code);

// Tables indexed by a code (first << 8 | second): the flags of the internal
// code's characters are read-only data; the 64K tables of KS X 1001 and
// GB 2312 are made at their first use.
namespace direct {
using tables::VALID_BIG5;
using tables::VALID_INTERNAL;
const uint16_t* EucToInternal(uint8_t code_set); // 64K internal codes, 0 = none (11, 13)
const uint16_t* InternalToEuc(uint8_t code_set); // 64K codes of the set, 0 = none (11, 13)
} // namespace direct

// A conversion chosen once for a pair of code sets, for loops over many
// characters: Convert(code) is ConvertCode(from, to, code).
class PairConversion {
public:
    PairConversion() = default; // nothing converts
    PairConversion(uint8_t from, uint8_t to);
    // Every character converts to itself or to nothing: Valid tells which.
    bool KeepsCodes() const { return euc_in_ == nullptr && euc_out_ == nullptr; }
    bool Valid(uint16_t code) const { return (tables::VALIDITY[code] & mask_) != 0; }
    uint16_t Convert(uint16_t code) const {
        uint16_t internal = code;
        if (euc_in_ != nullptr) {
            internal = euc_in_[code];
            if (internal == 0) return 0;
            if (same_) return code;
            if ((tables::VALIDITY[internal] & out_mask_) != out_mask_) return 0;
        } else if (!Valid(code)) {
            return 0;
        }
        return euc_out_ != nullptr ? euc_out_[internal] : internal;
    }

private:
    const uint16_t* euc_in_ = nullptr;  // from KS X 1001 or GB 2312
    const uint16_t* euc_out_ = nullptr; // to one of them
    uint8_t mask_ = 0;                  // 0: nothing converts
    uint8_t out_mask_ = 0;              // from KS X 1001 or GB 2312 to code page 950: VALID_BIG5
    bool same_ = false;
};

// The Unicode scalar of a character of a code set (0, 11, 13, 14); 0 when it
// is none. Used by the terminal renderer.
char32_t ToUnicode(uint8_t code_set, uint16_t code);

// A single byte is the first byte of a double-byte character of the code set.
bool IsLeadByte(uint8_t code_set, uint8_t byte);

} // namespace codesets
