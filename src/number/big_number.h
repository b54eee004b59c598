// Fixed-capacity unsigned big integers for the exact (rare) paths of the
// number conversions. 1536 bits hold every operand those paths build: the
// largest is a 53-bit mantissa times 10^340 (about 1190 bits).
#pragma once

#include <cstdint>

namespace tubewrap {

inline constexpr int big_number_limbs = 48;

struct BigNumber {
    std::uint32_t limbs[big_number_limbs]; // least significant first
    int size = 0;                          // limbs in use; the top one is non-zero
};

BigNumber big_from(std::uint64_t value);
void big_multiply_small(BigNumber& a, std::uint32_t factor);
void big_add_small(BigNumber& a, std::uint32_t addend);
void big_multiply_pow5(BigNumber& a, int exponent);
void big_multiply_pow10(BigNumber& a, int exponent);
void big_shift_left(BigNumber& a, int bits);
int big_bit_length(const BigNumber& a);
// -1, 0 or 1 as a < b, a == b, a > b.
int big_compare(const BigNumber& a, const BigNumber& b);
// a -= b; requires a >= b.
void big_subtract(BigNumber& a, const BigNumber& b);

struct BigQuotient {
    std::uint64_t value; // floor(numerator / denominator)
    int half_compare;    // sign of 2 * remainder - denominator: where the rest lies against 1/2
};

// Requires numerator < denominator * 2^quotient_bits, quotient_bits <= 63.
BigQuotient big_divide(BigNumber numerator, const BigNumber& denominator, int quotient_bits);

} // namespace tubewrap
