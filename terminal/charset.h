// SPDX-License-Identifier: Apache-2.0
// The terminal's character set: how the renderer writes a Unicode scalar and
// how the keyboard reads a typed character.
//
// UTF-8 is written and read directly; any other encoding (Big5, Big5-HKSCS,
// GB2312, GBK, GB18030, EUC-KR, ...) goes through iconv(3). A character the
// terminal cannot show is drawn as a placeholder of its width ('?' per
// column). The C/POSIX locale (ASCII) is taken as UTF-8: it cannot show
// Chinese at all, and UTF-8 is what such terminals show in practice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pc/keyboard.h"

namespace terminal {

class Charset {
public:
    // UTF-8, without iconv.
    Charset();
    ~Charset();
    Charset(Charset&&) noexcept;
    Charset& operator=(Charset&&) noexcept;
    Charset(const Charset&) = delete;
    Charset& operator=(const Charset&) = delete;

    // The encoding named by nl_langinfo(CODESET); UTF-8 for ASCII, for UTF-8
    // and for an encoding iconv does not know.
    static Charset ForCodeset(std::string_view codeset);
    // setlocale(LC_CTYPE, "") and its CODESET; the program's own LC_CTYPE is
    // put back to "C" afterwards, so nothing else changes with the locale.
    static std::string LocaleCodeset();

    bool utf8() const { return converter_ == nullptr; }
    const std::string& name() const { return name_; }

    // Appends c in this encoding, or `width` '?' when the terminal cannot show it.
    void Append(std::string& out, char32_t c, int width) const;
    // c in this encoding; false (out unchanged) when it has none.
    bool Encode(std::string& out, char32_t c) const;
    // The one character of `bytes`; 0 when they are not one whole character.
    char32_t Decode(std::string_view bytes) const;
    // How typed bytes group into characters.
    pc::keyboard::KeyShape shape() const { return shape_; }

private:
    struct Converter;
    std::string name_ = "UTF-8";
    pc::keyboard::KeyShape shape_ = pc::keyboard::KeyShape::Utf8;
    std::unique_ptr<Converter> converter_;
};

} // namespace terminal
