// SPDX-License-Identifier: Apache-2.0
// Terminal bytes to keys, and the DOS line editor (see keyboard.h).
#include "pc/keyboard.h"

#include <mutex>
#include <unordered_map>

#include "codesets/codesets.h"

namespace pc::keyboard {

std::size_t KeyParser::Length(uint8_t lead, uint8_t second) const {
    switch (shape_) {
    case KeyShape::Bytes: return 1;
    case KeyShape::Utf8:
        if (lead >= 0xC2 && lead <= 0xDF) return 2;
        if (lead >= 0xE0 && lead <= 0xEF) return 3;
        if (lead >= 0xF0 && lead <= 0xF4) return 4;
        return 1;
    case KeyShape::DoubleByte: return lead >= 0x81 && lead <= 0xFE ? 2 : 1;
    case KeyShape::Gb18030:
        if (lead < 0x81 || lead > 0xFE) return 1;
        return second >= 0x30 && second <= 0x39 ? 4 : 2;
    }
    return 1;
}

namespace {

// A byte that may follow the first byte of a character of this shape.
bool Follows(KeyShape shape, std::size_t index, uint8_t byte) {
    switch (shape) {
    case KeyShape::Utf8: return (byte & 0xC0) == 0x80;
    case KeyShape::DoubleByte: return byte >= 0x40 && byte != 0x7F && byte != 0xFF;
    case KeyShape::Gb18030:
        if (index == 1) return (byte >= 0x30 && byte <= 0x39) || (byte >= 0x40 && byte != 0x7F && byte != 0xFF);
        if (index == 2) return byte >= 0x81 && byte <= 0xFE;
        return byte >= 0x30 && byte <= 0x39;
    case KeyShape::Bytes: break;
    }
    return false;
}

} // namespace

Key KeyParser::Feed(uint8_t byte) {
    switch (state_) {
    case State::Ground:
        if (!partial_.empty()) {
            if (Follows(shape_, partial_.size(), byte)) {
                partial_ += static_cast<char>(byte);
                if (partial_.size() < Length(static_cast<uint8_t>(partial_[0]), static_cast<uint8_t>(partial_[1]))) {
                    return {};
                }
                Key k{KeyKind::Char, static_cast<uint8_t>(partial_[0]), partial_};
                partial_.clear();
                if (after_escape_) {
                    after_escape_ = false;
                    return {}; // Alt and this character: skipped as Alt and a letter is
                }
                return k;
            }
            partial_.clear(); // a broken character: dropped, the byte is read afresh
            after_escape_ = false;
        }
        break;
    case State::Escape:
        if (byte >= 0x80 && shape_ != KeyShape::Bytes && Length(byte, 0) > 1) {
            // ESC and a character of more than one byte: the whole character goes with it.
            state_ = State::Ground;
            partial_ = static_cast<char>(byte);
            after_escape_ = true;
        } else if (byte == '[') {
            state_ = State::Csi;
        } else if (byte == 'O') {
            state_ = State::Ss3;
        } else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
            state_ = State::String;
        } else if (byte != 0x1B) {
            state_ = State::Ground; // ESC with one byte (Alt and a key)
        }
        return {};
    case State::Csi:
        // Parameters and intermediates 20h-3Fh; a final byte 40h-7Eh ends it.
        if (byte >= 0x40 && byte <= 0x7E)
            state_ = State::Ground;
        else if (byte < 0x20 || byte > 0x3F)
            state_ = State::Ground;
        return {};
    case State::Ss3: state_ = State::Ground; return {};
    case State::String:
        if (byte == 0x07)
            state_ = State::Ground;
        else if (byte == 0x1B)
            state_ = State::StringEscape;
        return {};
    case State::StringEscape: state_ = byte == '\\' ? State::Ground : State::String; return {};
    }
    switch (byte) {
    case 0x1B: state_ = State::Escape; return {};
    case 0x08:
    case 0x7F: return {KeyKind::Backspace, 0};
    case '\r':
    case '\n': return {KeyKind::Enter, 0};
    default: break;
    }
    if (byte < 0x20) return {};
    if (byte < 0x80 || shape_ == KeyShape::Bytes) return {KeyKind::Char, byte};
    if (Length(byte, 0) > 1) {
        partial_ = static_cast<char>(byte);
        return {};
    }
    // Not the beginning of a character of the encoding: a key of its own.
    return {KeyKind::Char, byte, std::string(1, static_cast<char>(byte))};
}

namespace {

// Unicode to the code set's characters, built once per code set.
const std::unordered_map<char32_t, uint16_t>& ReverseTable(uint8_t code_set) {
    static std::mutex lock;
    static std::unordered_map<uint8_t, std::unordered_map<char32_t, uint16_t>> tables;
    std::lock_guard<std::mutex> guard(lock);
    auto found = tables.find(code_set);
    if (found != tables.end()) return found->second;
    auto& table = tables[code_set];
    if (codesets::HasTables(code_set)) {
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const auto code = static_cast<uint16_t>(lead << 8 | trail);
                const char32_t u = codesets::ToUnicode(code_set, code);
                // Of two codes for one character the later (A451 for 十, not A2CC).
                if (u != 0) table[u] = code;
            }
        }
    }
    return table;
}

} // namespace

std::string InDisplayCodeSet(char32_t c, uint8_t code_set) {
    if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
    if (c < 0x80) return {};
    const auto& table = ReverseTable(code_set);
    const auto found = table.find(c);
    if (found == table.end()) return {};
    return {static_cast<char>(found->second >> 8), static_cast<char>(found->second & 0xFF)};
}

bool LineEditor::Feed(Key key, std::string& echo, bool bell) {
    switch (key.kind) {
    case KeyKind::None: return false;
    case KeyKind::Enter: echo += '\r'; return true;
    case KeyKind::Backspace:
        if (!text_.empty()) {
            const std::size_t n = sizes_.empty() ? 1 : static_cast<uint8_t>(sizes_.back());
            if (!sizes_.empty()) sizes_.pop_back();
            text_.resize(text_.size() - n);
            for (std::size_t i = 0; i < n; ++i) echo += '\b';
            echo.append(n, ' ');
            for (std::size_t i = 0; i < n; ++i) echo += '\b';
        }
        return false;
    case KeyKind::Char: {
        const std::string one(1, static_cast<char>(key.byte));
        const std::string& bytes = key.bytes.empty() ? one : key.bytes;
        if (!key.unheld && text_.size() + bytes.size() <= static_cast<std::size_t>(max_chars_ < 0 ? 0 : max_chars_)) {
            text_ += bytes;
            sizes_ += static_cast<char>(bytes.size());
            echo += bytes;
        } else if (bell) {
            echo += '\a';
        }
        return false;
    }
    }
    return false;
}

} // namespace pc::keyboard
