// SPDX-License-Identifier: Apache-2.0
// A decimal number read as std::from_chars reads a double in its general
// format (an optional '-', digits with an optional point, an optional
// exponent), with the same correctly rounded value. It needs no part of
// libm: the C library's strtod in the "C" locale converts.
#pragma once

#include <string_view>

namespace qltab {

enum class Decimal {
    Number,     // the whole text is a number in range: value holds it
    OutOfRange, // the whole text is a number too large or too small for a double
    NoNumber,   // anything else, the empty text, "inf" and "nan" among it
};

// The text whole as one decimal number. value is set only for Number.
Decimal ParseDecimal(std::string_view text, double& value);

} // namespace qltab
