#include "qltab/unicode_map.h"

#include <array>
#include <cstdio>
#include <vector>

#include "codesets/codesets.h"

namespace qltab {

namespace cs = platform::codesets;

namespace {

// Scalar (BMP) to the internal code that carries it.
const std::vector<uint16_t>& ReverseTable() {
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(0x10000, 0);
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const auto code = static_cast<uint16_t>(lead << 8 | trail);
                const char32_t u = cs::ToUnicode(cs::CODE_SET_INTERNAL, code);
                if (u != 0 && u < 0x10000 && t[u] == 0) t[u] = code;
            }
        }
        // Where the other code sets reach one of two codes of a scalar, that
        // code (the one code page 950's encoder gives).
        for (uint8_t set : {cs::CODE_SET_KOREAN, cs::CODE_SET_GB}) {
            for (unsigned lead = 0xA1; lead <= 0xFE; ++lead) {
                for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
                    const uint16_t code = cs::ConvertCode(set, cs::CODE_SET_INTERNAL, static_cast<uint16_t>(lead << 8 | trail));
                    const char32_t u = code == 0 ? 0 : cs::ToUnicode(cs::CODE_SET_INTERNAL, code);
                    if (u != 0 && u < 0x10000) t[u] = code;
                }
            }
        }
        return t;
    }();
    return table;
}

} // namespace

char32_t InternalToUnicode(uint16_t code) {
    return cs::ToUnicode(cs::CODE_SET_INTERNAL, code);
}

uint16_t InternalFromUnicode(char32_t c) {
    if (c >= 0x10000) return 0;
    return ReverseTable()[c];
}

bool HasLegacyTables(uint8_t code_set) {
    return code_set == cs::CODE_SET_BIG5 || code_set == cs::CODE_SET_KOREAN || code_set == cs::CODE_SET_GB;
}

uint16_t LegacyToInternal(uint8_t code_set, uint16_t code) {
    return cs::ConvertCode(code_set, cs::CODE_SET_INTERNAL, code);
}

uint16_t InternalToLegacy(uint8_t code_set, uint16_t code) {
    return cs::ConvertCode(cs::CODE_SET_INTERNAL, code_set, code);
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string UPlus(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

std::string HexCode(uint16_t code) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(code));
    return buffer;
}

} // namespace qltab
