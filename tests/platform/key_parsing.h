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
inline std::vector<pc::keyboard::Key> Parse(pc::keyboard::KeyShape shape, const std::string& bytes) {
    using pc::keyboard::Key;
    using pc::keyboard::KeyKind;
    pc::keyboard::KeyParser p(shape);
    std::vector<Key> keys;
    for (char c : bytes) {
        Key k = p.Feed(static_cast<uint8_t>(c));
        if (k.kind != KeyKind::None) keys.push_back(k);
    }
    return keys;
}

// The same, by the parser of single bytes.
inline std::vector<pc::keyboard::Key> Parse(const std::string& bytes) {
    return Parse(pc::keyboard::KeyShape::Bytes, bytes);
}

inline pc::keyboard::Key Char(char c) {
    return {pc::keyboard::KeyKind::Char, static_cast<uint8_t>(c)};
}

inline const pc::keyboard::Key BACKSPACE{pc::keyboard::KeyKind::Backspace, 0};
inline const pc::keyboard::Key ENTER{pc::keyboard::KeyKind::Enter, 0};

} // namespace qltest::keys
