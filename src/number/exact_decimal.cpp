/*
 * Converts decimal text to float and double to eight decimal digits exactly, by holding each value
 * as a ratio num / den of BigNumbers. The float path builds the integer from the digits, screens
 * out values far out of range, scales by a power of ten and finds the binary exponent. It then
 * divides to a 24-bit mantissa and rounds ties to even. The digit path seeds a decimal exponent
 * with log10, corrects it until the quotient has 17 digits, and rounds half up to 17 digits and
 * then to 8.
 */
#include "number/exact_decimal.h"

#include "number/big_number.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace tubewrap {

namespace {

// Compares num / den with 2^power.
int compare_with_power_of_two(const BigNumber& num, const BigNumber& den, int power) {
    // For a non-negative power the denominator is scaled up; for a negative one the numerator is,
    // so no fraction ever appears.
    if (power >= 0) {
        BigNumber scaled = den;
        big_shift_left(scaled, power);
        return big_compare(num, scaled);
    }
    BigNumber scaled = num;
    big_shift_left(scaled, -power);
    return big_compare(scaled, den);
}

} // namespace

FloatConversion decimal_to_float_exact(const DecimalNumber& number) {
    const float zero = number.negative ? -0.0f : 0.0f;
    BigNumber digits = big_from(number.leading);
    // Example: leading 12 with trailing digits {3, 4} gives the integer 1234.
    for (int i = 0; i < number.trailing_count; ++i) {
        big_multiply_small(digits, 10);
        big_add_small(digits, number.trailing[i]);
    }
    std::int64_t exponent = number.exponent;
    int digit_count = number.leading_count + number.trailing_count;
    if (number.inexact) {
        // No rounding boundary lies strictly inside the cut, so one sticky
        // digit stands for everything dropped.
        big_multiply_small(digits, 10);
        big_add_small(digits, 1);
        --exponent;
        ++digit_count;
    }
    // An all-zero digit string gives zero with the number's sign.
    if (digits.size == 0) {
        return {zero, false};
    }
    // 10^(digit_count - 1 + exponent) <= value < 10^(digit_count + exponent)
    if (digit_count - 1 + exponent >= 39) { // >= 1e39, past the largest float
        return {zero, true};
    }
    if (digit_count + exponent <= -46) { // < 1e-46, below half the smallest float
        return {zero, false};
    }
    BigNumber num = digits;
    BigNumber den = big_from(1);
    int decimal_exponent = static_cast<int>(exponent);
    if (decimal_exponent >= 0) {
        big_multiply_pow10(num, decimal_exponent);
    } else {
        big_multiply_pow10(den, -decimal_exponent);
    }
    // The bit-length difference is floor(log2(num/den)) or one more. Example: num 2, den 3 gives
    // 0, but 2/3 < 1, so the exponent becomes -1.
    int binary_exponent = big_bit_length(num) - big_bit_length(den);
    if (compare_with_power_of_two(num, den, binary_exponent) < 0) {
        --binary_exponent;
    }
    // Unit of the last place: 24 significant bits, or the subnormal unit.
    int unit = std::max(binary_exponent - 23, -149);
    if (unit >= 0) {
        big_shift_left(den, unit);
    } else {
        big_shift_left(num, -unit);
    }
    BigQuotient quotient = big_divide(num, den, 25);
    std::uint64_t mantissa = quotient.value;
    if (quotient.half_compare > 0 || (quotient.half_compare == 0 && (mantissa & 1) != 0)) {
        ++mantissa;
    }
    // Rounding up from 2^24 - 1 gives 2^24, which becomes 2^23 at the next unit.
    if (mantissa == (std::uint64_t{1} << 24)) {
        mantissa >>= 1;
        ++unit;
    }
    if (unit > 104) { // mantissa * 2^unit >= 2^128
        return {zero, true};
    }
    float magnitude = std::ldexp(static_cast<float>(mantissa), unit);
    return {number.negative ? -magnitude : magnitude, false};
}

EightDigits round_to_eight_digits_exact(double value) {
    assert(value > 0 && std::isfinite(value));
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    int biased = static_cast<int>(bits >> 52);
    // A subnormal has no hidden bit, and its unit is 2^-1074.
    std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    int binary_exponent = biased == 0 ? -1074 : biased - 1075;

    // The library's log10 only seeds the decimal exponent; the loop below
    // corrects it by exact comparison.
    int exponent = static_cast<int>(std::floor(std::log10(value)));
    BigQuotient scaled{};
    for (;;) {
        BigNumber num = big_from(mantissa);
        BigNumber den = big_from(1);
        if (binary_exponent >= 0) {
            big_shift_left(num, binary_exponent);
        } else {
            big_shift_left(den, -binary_exponent);
        }
        // Example: 123.0 seeds exponent 2 and scale 14, so the quotient is 12300000000000000,
        // inside [10^16, 10^17).
        int scale = 16 - exponent;
        if (scale >= 0) {
            big_multiply_pow10(num, scale);
        } else {
            big_multiply_pow10(den, -scale);
        }
        scaled = big_divide(num, den, 60);
        if (scaled.value >= 100000000000000000u) {
            // Each pass moves the exponent by one and rebuilds the ratio.
            ++exponent;
        } else if (scaled.value < 10000000000000000u) {
            --exponent;
        } else {
            break;
        }
    }
    std::uint64_t seventeen = scaled.value + (scaled.half_compare >= 0 ? 1 : 0);
    // 99999999999999999.5 rounds to 10^17, which becomes 10^16 with the exponent raised.
    if (seventeen == 100000000000000000u) {
        seventeen = 10000000000000000u;
        ++exponent;
    }
    // Divides by 10^9, rounding half up. Example: 12345678500000000 gives 12345679.
    auto eight = static_cast<std::uint32_t>((seventeen + 500000000) / 1000000000);
    // 99999999500000000 rounds to 10^8, which becomes 10^7 at the next exponent.
    if (eight == 100000000) {
        eight = 10000000;
        ++exponent;
    }
    return {eight, exponent};
}

} // namespace tubewrap
