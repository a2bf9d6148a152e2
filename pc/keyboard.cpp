// Terminal bytes to keys, and the DOS line editor (see keyboard.h).
#include "pc/keyboard.h"


namespace platform::keyboard {

Key KeyParser::Feed(uint8_t byte) {
    switch (state_) {
    case State::Ground:
        break;
    case State::Escape:
        if (byte == '[') {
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
        if (byte >= 0x40 && byte <= 0x7E) state_ = State::Ground;
        else if (byte < 0x20 || byte > 0x3F) state_ = State::Ground;
        return {};
    case State::Ss3:
        state_ = State::Ground;
        return {};
    case State::String:
        if (byte == 0x07) state_ = State::Ground;
        else if (byte == 0x1B) state_ = State::StringEscape;
        return {};
    case State::StringEscape:
        state_ = byte == '\\' ? State::Ground : State::String;
        return {};
    }
    switch (byte) {
    case 0x1B:
        state_ = State::Escape;
        return {};
    case 0x08:
    case 0x7F:
        return {KeyKind::Backspace, 0};
    case '\r':
    case '\n':
        return {KeyKind::Enter, 0};
    default:
        break;
    }
    if (byte < 0x20) return {};
    return {KeyKind::Char, byte};
}

bool LineEditor::Feed(Key key, std::string& echo, bool bell) {
    switch (key.kind) {
    case KeyKind::None:
        return false;
    case KeyKind::Enter:
        echo += '\r';
        return true;
    case KeyKind::Backspace:
        if (!text_.empty()) {
            text_.pop_back();
            echo += "\b \b";
        }
        return false;
    case KeyKind::Char:
        if (static_cast<int>(text_.size()) < max_chars_) {
            text_ += static_cast<char>(key.byte);
            echo += static_cast<char>(key.byte);
        } else if (bell) {
            echo += '\a';
        }
        return false;
    }
    return false;
}

} // namespace platform::keyboard
