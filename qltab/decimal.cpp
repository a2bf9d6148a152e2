// SPDX-License-Identifier: Apache-2.0
#include "qltab/decimal.h"

#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

namespace qltab {

namespace {

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// The "C" locale's decimal point, whatever LC_NUMERIC the program set.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    if (c == static_cast<locale_t>(nullptr)) throw std::bad_alloc();
    return c;
}

} // namespace

Decimal ParseDecimal(std::string_view text, double& value) {
    // -?(D+(.D*)?|.D+)([eE][+-]?D+)? and nothing after it: what from_chars
    // takes whole as a finite number (its "inf" and "nan" are no number here).
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && text[i] == '-') ++i;
    std::size_t digits = 0;
    bool nonzero = false;
    for (; i < n && Digit(text[i]); ++i, ++digits) nonzero |= text[i] != '0';
    if (i < n && text[i] == '.') {
        for (++i; i < n && Digit(text[i]); ++i, ++digits) nonzero |= text[i] != '0';
    }
    if (digits == 0) return Decimal::NoNumber;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (i == n || !Digit(text[i])) return Decimal::NoNumber;
        while (i < n && Digit(text[i])) ++i;
    }
    if (i != n) return Decimal::NoNumber;
    // Both round to nearest, correctly: the same double. strtod reads the
    // whole of such a text.
    const std::string copy(text);
    const double v = strtod_l(copy.c_str(), nullptr, CLocale());
    // from_chars' range: an infinite result, or zero of digits not all zero.
    constexpr double MAX = std::numeric_limits<double>::max();
    const bool infinite = v > MAX || v < -MAX;
    if (infinite || (v == 0 && nonzero)) return Decimal::OutOfRange;
    value = v;
    return Decimal::Number;
}

} // namespace qltab
