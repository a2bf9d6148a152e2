// SPDX-License-Identifier: Apache-2.0
// Decimal numbers (qltab/decimal.h) read exactly as std::from_chars reads a
// double: the same class of outcome and the same bits, on the edges of the
// range and of rounding, on malformed texts and on many random ones.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>

#include "qltab/decimal.h"

namespace {

using qltab::Decimal;
using qltab::ParseDecimal;

// What from_chars makes of the text whole.
Decimal FromChars(const std::string& s, double& value) {
    // from_chars stops at the first character it cannot use and reports success for what came
    // before, so the text counts as a number only if end reaches its end: "1e5x" stops at the x
    // and is NoNumber. This is tested before the range, so a number out of range with other text
    // behind it is NoNumber too.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (end != s.data() + s.size() || s.empty()) return Decimal::NoNumber;
    // Both ends of the range come here, "1e400" as well as "1e-400"; from_chars then leaves value
    // as it was.
    if (ec == std::errc::result_out_of_range) return Decimal::OutOfRange;
    return ec == std::errc() ? Decimal::Number : Decimal::NoNumber;
}

// A failed ASSERT leaves only this function, so a caller's loop goes on to its next text after a
// mismatch.
void ExpectSame(const std::string& s) {
    double old_value = 0;
    double new_value = 0;
    // Not const, as the outcome may be changed below: a finite value minus itself is 0, but an
    // infinity or a NaN minus itself is NaN.
    Decimal old_read = FromChars(s, old_value);
    // from_chars' infinities and NaNs, from "inf" and "nan", are no weight.
    if (old_read == Decimal::Number && !(old_value - old_value == 0)) old_read = Decimal::NoNumber;
    const Decimal new_read = ParseDecimal(s, new_value);
    ASSERT_EQ(static_cast<int>(new_read), static_cast<int>(old_read)) << "'" << s << "'";
    // Only a number has a value to compare. Comparing the bits tells -0 from 0, which == takes as
    // equal.
    if (old_read == Decimal::Number) {
        ASSERT_EQ(std::bit_cast<uint64_t>(new_value), std::bit_cast<uint64_t>(old_value)) << "'" << s << "'";
    }
}

// Half the least subnormal, exactly: ties to even, so zero; a digit more is
// past the tie.
const std::string HALF_MIN_SUBNORMAL =
    "2.4703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081799618989828234"
    "772285886546332835517796989819938739800539093906315035659515570226392290858392449105184435931802849936536152500"
    "319370457678249219365623669863658480757001585769269903706311928279558551332927834338409351978015531246597263579"
    "574622766465272827220056374006485499977096599470454020828166226237857393450736339007967761930577506740176324673"
    "600968951340535537458516661134223766678604162159680461914467291840300530057530849048765391711386591646239524912"
    "623653881879636239373280423891018672348497668235089863388587925628302755995657524455507255189313690836254779186"
    "948667994968324049705821028513185451396213837722826145437693412532098591327667236328125e-324";

TEST(Decimal, EdgesAsFromChars) {
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even
    // 9007199254740992; with a 1 far behind the point it is past the tie and goes up to
    // 9007199254740994. The substr cuts the five characters "e-324" off the constant, so that one
    // more digit fits in before the exponent.
    const std::string cases[] = {
        "",
        "0",
        "-0",
        "00",
        "0.",
        ".0",
        ".",
        "-",
        "-.",
        "-.5",
        "+1",
        " 1",
        "1 ",
        "1.5",
        "1.",
        "1..2",
        "1.2.3",
        "5%",
        "1e",
        "1e+",
        "1e-",
        "1E5",
        "1e+5",
        "1e-5",
        "1e5x",
        "e5",
        ".e5",
        "-e5",
        "1e0005",
        "0x10",
        "0X1p3",
        "inf",
        "-inf",
        "INF",
        "infinity",
        "nan",
        "NaN",
        "nan(1)",
        "1,5",
        "٣",
        "1e400",
        "-1e400",
        "1e-400",
        "-1e-400",
        "0e999999999999999999999",
        "1e999999999999999999999",
        "1e-999999999999999999999",
        "0.0000e-400",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "1.7976931348623159e308",
        "179769313486231580793728971405301e276",
        "4.9406564584124654e-324",
        "2.4703282292062328e-324",
        "2.2250738585072011e-308",
        "2.2250738585072014e-308",
        "9007199254740993",
        "9007199254740992.5",
        "9007199254740993.0000000000000000000000000001",
        "123456789012345678901234567890",
        "0.1",
        "0.3",
        "100",
        "99999999999999999999999999999999999999e-20",
        HALF_MIN_SUBNORMAL,
        HALF_MIN_SUBNORMAL.substr(0, HALF_MIN_SUBNORMAL.size() - 5) + "1e-324",
        std::string(400, '9'),
        "0." + std::string(400, '0') + "1",
        std::string(400, '0') + "1e-400",
        "1" + std::string(330, '0'),
        "1" + std::string(308, '0'),
        "-" + std::string(50, '7') + ".25e-10",
    };
    for (const std::string& s : cases) ExpectSame(s);
}

TEST(Decimal, RandomTextsAsFromChars) {
    // The seed is fixed, so each run reads the same texts and a failure can be repeated.
    std::mt19937 random(26);
    // Repeating the digits makes them 31 of the 36 characters, so that more texts come near to
    // being numbers.
    const std::string alphabet = "0123456789012345678901234567890.eE+-";
    for (int k = 0; k < 200000; ++k) {
        std::string s;
        // 0 to 23 characters, so the empty text occurs too.
        const std::size_t length = random() % 24;
        for (std::size_t j = 0; j < length; ++j) s += alphabet[random() % alphabet.size()];
        ExpectSame(s);
    }
}

TEST(Decimal, RandomNumbersAsFromChars) {
    std::mt19937_64 random(2026);
    for (int k = 0; k < 200000; ++k) {
        // The shift by 0 to 63 bits spreads the lengths from 1 to 20 digits; unshifted 64-bit
        // numbers would nearly all have 19 or 20.
        std::string s = std::to_string(random() >> (random() % 64));
        // The position may be 0 or the full size, which gives texts such as ".12" and "12.".
        if (random() % 2) s.insert(random() % (s.size() + 1), ".");
        // Exponents run from -350 to 349, past both ends of a double's range. The cast comes
        // before the subtraction, which would wrap around in the unsigned type.
        if (random() % 2) s += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
        ExpectSame(s);
    }
}

} // namespace
