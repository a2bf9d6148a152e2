// SPDX-License-Identifier: Apache-2.0
// Conversions between the code sets the emulated resident has tables for.
//
// Every character goes through the internal code (14): code page 950 codes
// are internal codes as they are (0 -> 14 and 14 -> 0 are the identity);
// KS X 1001 and GB 2312 have one table each way. A conversion between two
// external sets is the two lookups through 14, which gives the same result
// as going through Unicode, since the internal code holds every character
// of the three sets exactly once (the ten doubled cp950 characters aside,
// which other sets reach at the code the cp950 encoder gives).
#include "codesets/codesets.h"

#include <cstddef>

#include "codesets/codeset_tables.h"

namespace codesets {
namespace {

using namespace tables;

constexpr std::size_t NO_INDEX = static_cast<std::size_t>(-1);

std::size_t WideIndex(uint16_t code) {
    const unsigned lead = code >> 8;
    const unsigned trail = code & 0xFF;
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE) {
        return NO_INDEX;
    }
    return (lead - 0x81) * WIDE_TRAILS + (trail - 0x40);
}

std::size_t EucIndex(uint16_t code) {
    const unsigned lead = code >> 8;
    const unsigned trail = code & 0xFF;
    if (lead < 0xA1 || lead > 0xFE || trail < 0xA1 || trail > 0xFE) {
        return NO_INDEX;
    }
    return (lead - 0xA1) * EUC_SPAN + (trail - 0xA1);
}

bool IsInternal(uint16_t code) {
    const std::size_t i = WideIndex(code);
    return i != NO_INDEX && INTERNAL_UNICODE[i] != 0;
}

// cp950 occupies lead bytes A1h and up; below them lies the extension.
bool IsBig5(uint16_t code) {
    return (code >> 8) >= 0xA1 && IsInternal(code);
}

std::size_t EucRow(uint8_t code_set) {
    return code_set == CODE_SET_KOREAN ? ROW_KOREAN : ROW_GB;
}

uint16_t ToInternal(uint8_t from, uint16_t code) {
    switch (from) {
    case CODE_SET_BIG5: return IsBig5(code) ? code : 0;
    case CODE_SET_INTERNAL: return IsInternal(code) ? code : 0;
    case CODE_SET_KOREAN:
    case CODE_SET_GB: {
        const std::size_t i = EucIndex(code);
        return i == NO_INDEX ? 0 : TO_INTERNAL[EucRow(from)][i];
    }
    default: return 0;
    }
}

uint16_t FromInternal(uint8_t to, uint16_t code) {
    switch (to) {
    case CODE_SET_BIG5: return (code >> 8) >= 0xA1 ? code : 0;
    case CODE_SET_INTERNAL: return code;
    case CODE_SET_KOREAN:
    case CODE_SET_GB: return FROM_INTERNAL[EucRow(to)][WideIndex(code)];
    default: return 0;
    }
}

} // namespace

namespace direct {
namespace {

// Each table is made at its first use, so that a run touches only the pages
// of the conversions it makes.
template <std::size_t row>
struct Euc64 {
    uint16_t to_internal[0x10000] = {};
    Euc64() {
        static_assert(EUC_SPAN == 0xFE - 0xA1 + 1);
        const uint16_t* from = TO_INTERNAL[row];
        for (unsigned lead = 0xA1; lead <= 0xFE; ++lead, from += EUC_SPAN) {
            uint16_t* out = to_internal + (lead << 8 | 0xA1);
            for (std::size_t t = 0; t < EUC_SPAN; ++t) out[t] = from[t];
        }
    }
};

template <std::size_t row>
struct FromInternal64 {
    uint16_t to_euc[0x10000] = {};
    FromInternal64() {
        const uint16_t* from = FROM_INTERNAL[row];
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead, from += WIDE_TRAILS) {
            uint16_t* out = to_euc + (lead << 8 | 0x40);
            for (std::size_t t = 0; t < WIDE_TRAILS; ++t) out[t] = from[t];
        }
    }
};

} // namespace

const uint16_t* EucToInternal(uint8_t code_set) {
    if (EucRow(code_set) == ROW_KOREAN) {
        static const Euc64<ROW_KOREAN> korean;
        return korean.to_internal;
    }
    static const Euc64<ROW_GB> gb;
    return gb.to_internal;
}

const uint16_t* InternalToEuc(uint8_t code_set) {
    if (EucRow(code_set) == ROW_KOREAN) {
        static const FromInternal64<ROW_KOREAN> korean;
        return korean.to_euc;
    }
    static const FromInternal64<ROW_GB> gb;
    return gb.to_euc;
}

} // namespace direct

PairConversion::PairConversion(uint8_t from, uint8_t to) {
    if (!HasTables(from) || !HasTables(to)) {
        return; // nothing converts
    }
    const bool euc_from = from == CODE_SET_KOREAN || from == CODE_SET_GB;
    const bool euc_to = to == CODE_SET_KOREAN || to == CODE_SET_GB;
    same_ = from == to;
    if (euc_from) {
        euc_in_ = direct::EucToInternal(from);
        out_mask_ = to == CODE_SET_BIG5 ? direct::VALID_BIG5 : 0;
    }
    if (euc_to && !same_) {
        euc_out_ = direct::InternalToEuc(to);
    }
    // A code of a wide set converts when it is a character of the source
    // and, to code page 950, of that page.
    mask_ = from == CODE_SET_BIG5 || to == CODE_SET_BIG5 ? direct::VALID_BIG5 : direct::VALID_INTERNAL;
}

bool HasTables(uint8_t code_set) {
    return code_set == CODE_SET_BIG5 || code_set == CODE_SET_KOREAN || code_set == CODE_SET_GB ||
           code_set == CODE_SET_INTERNAL;
}

uint16_t ConvertCode(uint8_t from, uint8_t to, uint16_t code) {
    if (!HasTables(to)) {
        return 0;
    }
    const uint16_t internal = ToInternal(from, code);
    if (internal == 0) {
        return 0;
    }
    if (from == to) {
        return code; // a character of its own set stays as it is (doubled cp950 codes too)
    }
    return FromInternal(to, internal);
}

char32_t ToUnicode(uint8_t code_set, uint16_t code) {
    const uint16_t internal = ToInternal(code_set, code);
    if (internal == 0) {
        return 0;
    }
    return INTERNAL_UNICODE[WideIndex(internal)];
}

bool IsLeadByte(uint8_t code_set, uint8_t byte) {
    switch (code_set) {
    case CODE_SET_BIG5: return (LEAD_SETS[byte] & LEAD_BIG5) != 0;
    case CODE_SET_KOREAN: return (LEAD_SETS[byte] & LEAD_KOREAN) != 0;
    case CODE_SET_GB: return (LEAD_SETS[byte] & LEAD_GB) != 0;
    case CODE_SET_INTERNAL: return (LEAD_SETS[byte] & LEAD_INTERNAL) != 0;
    default: return false;
    }
}

} // namespace codesets
