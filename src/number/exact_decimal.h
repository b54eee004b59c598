// Exact decimal <-> binary conversions by big-integer arithmetic. They
// serve every value the fast paths cannot settle, so they must be right
// everywhere; speed does not matter here.
#pragma once

#include <cstdint>

namespace tubewrap {

// Digits kept from a decimal number beyond which only "non-zero or not"
// matters. Every midpoint between adjacent floats, and the overflow
// threshold, has at most 113 significant digits, so a decimal cut after
// 128 digits rounds like the full one once the cut digits are folded into
// one sticky digit.
inline constexpr int kept_decimal_digits = 128;
inline constexpr int leading_decimal_digits = 19; // what a uint64_t always holds

// A decimal number as read: (kept digits as an integer) * 10^exponent, plus
// a little more when `inexact`.
struct DecimalNumber {
    std::uint64_t leading = 0; // the first significant digits, at most 19
    int leading_count = 0;
    std::uint8_t trailing[kept_decimal_digits - leading_decimal_digits]; // digit values
    int trailing_count = 0;
    bool inexact = false; // non-zero digits were dropped after the kept ones
    std::int64_t exponent = 0;
    bool negative = false;
};

struct FloatConversion {
    float value;
    bool overflow; // the nearest float would be infinite
};

// Nearest float, ties to even.
FloatConversion decimal_to_float_exact(const DecimalNumber& number);

// A positive value rounded the output's way: to 17 significant digits half
// up, then to 8 half up. value == digits * 10^(exponent - 7), with
// 10^7 <= digits < 10^8.
struct EightDigits {
    std::uint32_t digits;
    int exponent;
};

// value must be finite and greater than zero.
EightDigits round_to_eight_digits_exact(double value);

} // namespace tubewrap
