// SPDX-License-Identifier: Apache-2.0
// Hotkey words as text (see keytable.h).
#include "keytable/keytable.h"

#include <cstdio>

namespace keytable {

std::string KeyName(uint16_t word) {
    if (word == 0xFFFF) {
        return "(none)";
    }
    const uint8_t flags = static_cast<uint8_t>(word & 0xFF);
    const uint8_t scan = static_cast<uint8_t>(word >> 8);
    std::string out;
    if (flags & 0x08) {
        out += "ALT+";
    }
    if (flags & 0x04) {
        out += "CTRL+";
    }
    if (flags & 0x03) {
        out += "SHIFT+";
    }
    // 0 marks a combination not offered, never a key.
    for (std::size_t k = 0; k < KEY_COUNT; ++k) {
        for (const uint8_t code : SCAN[k]) {
            if (scan != 0 && code == scan) {
                return out + std::string(NAMES[k]);
            }
        }
    }
    char hex[8] = {};
    std::snprintf(hex, sizeof hex, "%02X", scan);
    return out + "(scan " + hex + "h)";
}

} // namespace keytable
