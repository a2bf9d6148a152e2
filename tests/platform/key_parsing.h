// SPDX-License-Identifier: Apache-2.0
// Helpers of the keyboard tests: the keys a parser makes of some bytes, and
// the keys they are compared with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/keyboard.h"

namespace qltest::keys {

// The keys the parser of `shape` makes of `bytes`, fed one at a time.
inline std::vector<platform::keyboard::Key> Parse(platform::keyboard::KeyShape shape, const std::string& bytes) {
    using platform::keyboard::Key;
    using platform::keyboard::KeyKind;
    platform::keyboard::KeyParser p(shape);
    std::vector<Key> keys;
    for (char c : bytes) {
        Key k = p.Feed(static_cast<uint8_t>(c));
        if (k.kind != KeyKind::None) keys.push_back(k);
    }
    return keys;
}

// The same, by the parser of single bytes.
inline std::vector<platform::keyboard::Key> Parse(const std::string& bytes) {
    return Parse(platform::keyboard::KeyShape::Bytes, bytes);
}

inline platform::keyboard::Key Char(char c) {
    return {platform::keyboard::KeyKind::Char, static_cast<uint8_t>(c)};
}

inline const platform::keyboard::Key BACKSPACE{platform::keyboard::KeyKind::Backspace, 0};
inline const platform::keyboard::Key ENTER{platform::keyboard::KeyKind::Enter, 0};

} // namespace qltest::keys
