// SPDX-License-Identifier: Apache-2.0
// The terminal's character set (see charset.h).
#include "terminal/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <string>
#include <unordered_map>

#include "pc/screen.h"
#include "terminal/screen_text.h"

namespace terminal {

// Turns Unicode scalars into the terminal's bytes and typed bytes back into scalars. ForCodeset
// picks the path once: a null converter_ means UTF-8 handled by hand, otherwise a Converter holds
// one iconv descriptor for each direction. Encode and Decode branch on that pointer, and both
// reach iconv through Convert with UTF-32LE as the Unicode side. Encode also fills the converter's
// cache although it is const, so even const calls change shared state.
struct Charset::Converter {
    iconv_t to_terminal = reinterpret_cast<iconv_t>(-1);
    iconv_t from_terminal = reinterpret_cast<iconv_t>(-1);
    mutable std::unordered_map<char32_t, std::string> encoded; // "" : none
    ~Converter() {
        if (to_terminal != reinterpret_cast<iconv_t>(-1)) iconv_close(to_terminal);
        if (from_terminal != reinterpret_cast<iconv_t>(-1)) iconv_close(from_terminal);
    }
};

namespace {

std::string Upper(std::string_view s) {
    std::string out;
    for (char c : s) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
}

// GB18030 is tested first because the "GB" prefix below would also match it and give DoubleByte.
pc::keyboard::KeyShape ShapeOf(const std::string& name) {
    if (name == "GB18030") return pc::keyboard::KeyShape::Gb18030;
    if (name.starts_with("BIG5") || name.starts_with("GB") || name.starts_with("EUC") || name == "CP949" ||
        name == "CP950" || name == "CP936" || name == "UHC" || name == "SJIS" || name == "SHIFT_JIS") {
        return pc::keyboard::KeyShape::DoubleByte;
    }
    return pc::keyboard::KeyShape::Bytes; // a single-byte encoding
}

// An empty name is what LocaleCodeset returns when setlocale fails, so that case ends as UTF-8
// too.
bool IsUtf8OrAscii(const std::string& name) {
    return name.empty() || name == "UTF-8" || name == "UTF8" || name == "ANSI_X3.4-1968" || name == "ASCII" ||
           name == "US-ASCII";
}

// One iconv conversion of a whole input; false on any failure.
bool Convert(iconv_t cd, std::string_view in, std::string& out) {
    // Returns the descriptor to its initial state, since an earlier failed conversion may have
    // left it part-way.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[32];
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) || src_left != 0) return false;
    // A null input flushes what the converter still holds: a character kept back in case the next
    // one combines with it, or a closing shift sequence.
    if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) return false;
    out.assign(buffer, static_cast<std::size_t>(dst - buffer));
    return true;
}

// Lowest byte first whatever the host's order, to match "UTF-32LE": U+4E2D becomes 2D 4E 00 00.
std::string Utf32(char32_t c) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((c >> (8 * i)) & 0xFF);
    return s;
}

char32_t DecodeUtf8(std::string_view b) {
    if (b.empty()) return 0;
    const auto u = [&](std::size_t i) { return static_cast<uint8_t>(b[i]); };
    const uint8_t lead = u(0);
    std::size_t len = lead < 0x80             ? 1
                      : (lead & 0xE0) == 0xC0 ? 2
                      : (lead & 0xF0) == 0xE0 ? 3
                      : (lead & 0xF8) == 0xF0 ? 4
                                              : 0;
    if (len == 0 || len != b.size()) return 0;
    if (len == 1) return lead;
    // Keeps the lead byte's payload bits. For E4 B8 AD, len is 3 and the mask 0x0F, so c goes 0x4,
    // 0x138, 0x4E2D.
    char32_t c = lead & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len; ++i) {
        if ((u(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (u(i) & 0x3F);
    }
    // Smallest scalar for each length, indexed by len; it refuses overlong forms such as C0 80,
    // which would give 0.
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return c;
}

} // namespace

// Defaulted here, not in the header, because unique_ptr needs the complete Converter to destroy
// it.
Charset::Charset() = default;
Charset::~Charset() = default;
Charset::Charset(Charset&&) noexcept = default;
Charset& Charset::operator=(Charset&&) noexcept = default;

std::string Charset::LocaleCodeset() {
    std::string codeset;
    // Copied before the next setlocale, which may overwrite the string nl_langinfo returned.
    if (std::setlocale(LC_CTYPE, "") != nullptr) codeset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, "C");
    return codeset;
}

Charset Charset::ForCodeset(std::string_view codeset) {
    Charset c;
    const std::string name = Upper(codeset);
    if (IsUtf8OrAscii(name)) return c;
    auto conv = std::make_unique<Converter>();
    conv->to_terminal = iconv_open(name.c_str(), "UTF-32LE");
    conv->from_terminal = iconv_open("UTF-32LE", name.c_str());
    // On failure conv's destructor closes whichever descriptor did open, and c is still the
    // default UTF-8.
    if (conv->to_terminal == reinterpret_cast<iconv_t>(-1) || conv->from_terminal == reinterpret_cast<iconv_t>(-1)) {
        return c;
    }
    c.name_ = name;
    c.shape_ = ShapeOf(name);
    c.converter_ = std::move(conv);
    return c;
}

bool Charset::Encode(std::string& out, char32_t c) const {
    if (converter_ == nullptr) {
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        AppendUtf8(out, c);
        return true;
    }
    if (c < 0x80) { // every supported encoding keeps ASCII
        out += static_cast<char>(c);
        return true;
    }
    auto found = converter_->encoded.find(c);
    if (found == converter_->encoded.end()) {
        std::string bytes;
        // A failure is cached as an empty string, so iconv is asked only once for each character.
        if (!Convert(converter_->to_terminal, Utf32(c), bytes)) bytes.clear();
        found = converter_->encoded.emplace(c, bytes).first;
    }
    if (found->second.empty()) return false;
    out += found->second;
    return true;
}

void Charset::Append(std::string& out, char32_t c, int width) const {
    if (!Encode(out, c)) out.append(static_cast<std::size_t>(width < 1 ? 1 : width), '?');
}

char32_t Charset::Decode(std::string_view bytes) const {
    if (converter_ == nullptr) return DecodeUtf8(bytes);
    std::string utf32;
    // Exactly one scalar is four bytes; two characters give eight and are refused.
    if (!Convert(converter_->from_terminal, bytes, utf32) || utf32.size() != 4) return 0;
    char32_t c = 0;
    for (int i = 3; i >= 0; --i) c = (c << 8) | static_cast<uint8_t>(utf32[static_cast<std::size_t>(i)]);
    return c;
}

} // namespace terminal
