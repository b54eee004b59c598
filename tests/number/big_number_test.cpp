/*
 * Tests the unsigned big integer kept in 32-bit limbs, where size counts the limbs in use and zero
 * has none. It covers building, multiplying by small values and by powers of 5 and 10, shifting,
 * comparing, subtracting, and dividing with the remainder compared to half the divisor. Results
 * are checked as decimal text, which decimal_of or reference::decimal_expansion produce
 * independently of the printing under test.
 */
#include "number/big_number.h"

#include "reference/decimal_expansion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tubewrap {
namespace {

// 2^64 - 1, which needs two full limbs.
constexpr std::uint64_t max64 = ~std::uint64_t{0};

// Decimal digits by long division by 10^9, most significant limb first.
std::string decimal_of(BigNumber a) {
    std::string text;
    // Each pass divides the whole number by 10^9 from the top limb down. The carried remainder is
    // below 10^9, so remainder * 2^32 + limb stays below 2^62.
    while (a.size > 0) {
        std::uint64_t remainder = 0;
        for (int i = a.size - 1; i >= 0; --i) {
            std::uint64_t part = (remainder << 32) | a.limbs[i];
            a.limbs[i] = static_cast<std::uint32_t>(part / 1000000000);
            remainder = part % 1000000000;
        }
        // Dropping zero top limbs is what ends the loop once the number reaches zero.
        while (a.size > 0 && a.limbs[a.size - 1] == 0) {
            --a.size;
        }
        std::string chunk = std::to_string(remainder);
        // Every chunk except the leading one is padded to nine digits. For 10^9 + 5, the first
        // pass gives "000000005" and the second "1".
        if (a.size > 0) {
            chunk.insert(0, 9 - chunk.size(), '0');
        }
        text.insert(0, chunk);
    }
    // Zero skips the loop entirely, so it needs an explicit "0".
    return text.empty() ? "0" : text;
}

// mantissa * 2^exponent written as an integer, by the reference expansion.
std::string integer_text(std::uint64_t mantissa, int exponent) {
    reference::Decimal value = reference::decimal_expansion(mantissa, exponent);
    // The value is 0.digits * 10^exponent, so padding the digits out to `exponent` places restores
    // the trailing zeros of the integer. For example, 5 * 2^1 gives "1" with exponent 2, which
    // becomes "10".
    value.digits.resize(static_cast<std::size_t>(value.exponent), '0');
    return value.digits;
}

BigNumber pow10(int exponent) {
    BigNumber a = big_from(1);
    big_multiply_pow10(a, exponent);
    return a;
}

TEST(BigNumber, BuildingAndMultiplying) {
    BigNumber zero = big_from(0);
    EXPECT_EQ(zero.size, 0);
    EXPECT_EQ(big_bit_length(zero), 0);

    BigNumber top = big_from(max64);
    EXPECT_EQ(top.size, 2);
    EXPECT_EQ(decimal_of(top), "18446744073709551615");
    // (2^64 - 1)(2^32 - 1) is about 2^96, so the product grows into a third limb.
    big_multiply_small(top, 0xffffffff);
    EXPECT_EQ(decimal_of(top), "79228162495817593515539431425");

    BigNumber carried = big_from(max64);
    big_add_small(carried, 1); // the carry runs through both limbs into a third
    EXPECT_EQ(carried.size, 3);
    // 2^64 has 65 significant bits.
    EXPECT_EQ(big_bit_length(carried), 65);

    BigNumber cleared = big_from(12345);
    big_multiply_small(cleared, 0);
    // Multiplying by zero must leave size 0, not a run of zero limbs.
    EXPECT_EQ(cleared.size, 0);

    // Powers of five in every chunking of the 13-at-a-time loop; 5^k is
    // 10^k * 2^-k, whose expansion has exactly the digits of 5^k.
    for (int k : {0, 1, 12, 13, 14, 26, 27, 340}) {
        BigNumber a = big_from(1);
        big_multiply_pow5(a, k);
        EXPECT_EQ(decimal_of(a), reference::decimal_expansion(1, -k).digits) << "5^" << k;
    }
    BigNumber scaled = big_from(max64);
    big_multiply_pow10(scaled, 340);
    EXPECT_EQ(decimal_of(scaled), "18446744073709551615" + std::string(340, '0'));
}

TEST(BigNumber, ShiftingLeft) {
    const std::uint64_t mantissa = 0x1fedcba9876543; // 53 bits
    // The shifts fall just before, on, and after the limb boundaries at 32 and 64 bits. Because
    // the mantissa's top bit is bit 52, the bit length grows by exactly `bits`.
    for (int bits : {0, 1, 11, 31, 32, 33, 63, 64, 65, 1000, 1400}) {
        BigNumber a = big_from(mantissa);
        big_shift_left(a, bits);
        EXPECT_EQ(decimal_of(a), integer_text(mantissa, bits)) << bits;
        EXPECT_EQ(big_bit_length(a), 53 + bits) << bits;
    }
    BigNumber zero = big_from(0);
    big_shift_left(zero, 100);
    EXPECT_EQ(zero.size, 0);
}

TEST(BigNumber, ComparingAndSubtracting) {
    struct CompareCase {
        BigNumber a;
        BigNumber b;
        int order;
    };
    // 10^50 = 2^50 * 5^50 has a zero lowest limb, so adding 1 changes only that limb.
    BigNumber low_limb_apart = pow10(50);
    big_add_small(low_limb_apart, 1);
    const CompareCase comparisons[] = {
        {big_from(0), big_from(0), 0},
        {big_from(0), big_from(1), -1},
        {big_from(max64), big_from(1ull << 32), 1},      // top limbs differ
        {big_from(1ull << 32), big_from(0xffffffff), 1}, // sizes differ
        {pow10(50), pow10(50), 0},
        {pow10(50), low_limb_apart, -1}, // only the lowest limb differs
        {pow10(51), pow10(50), 1},
    };
    for (const CompareCase& c : comparisons) {
        EXPECT_EQ(big_compare(c.a, c.b), c.order) << decimal_of(c.a) << " vs " << decimal_of(c.b);
        // Swapping the operands must flip the sign of the result.
        EXPECT_EQ(big_compare(c.b, c.a), -c.order) << decimal_of(c.b) << " vs " << decimal_of(c.a);
    }

    BigNumber borrowed = big_from(1ull << 32);
    big_shift_left(borrowed, 32);
    // 2^64 is held as the limbs 0, 0, 1, so subtracting 1 borrows through both zero limbs and the
    // top limb must be dropped.
    big_subtract(borrowed, big_from(1)); // 2^64 - 1: the borrow crosses two limbs
    EXPECT_EQ(big_compare(borrowed, big_from(max64)), 0);
    EXPECT_EQ(borrowed.size, 2);

    BigNumber same = pow10(100);
    big_subtract(same, pow10(100));
    EXPECT_EQ(same.size, 0);

    BigNumber difference = pow10(100);
    big_subtract(difference, pow10(99));
    EXPECT_EQ(decimal_of(difference), "9" + std::string(99, '0'));
}

TEST(BigNumber, Dividing) {
    // numerator = 10^79 * (10 q + 5) = q * 10^80 + 10^80 / 2: the rest is
    // exactly half the denominator.
    const std::uint64_t q = 123456789012345678;
    // 10q + 5 is about 1.2 * 10^18, which fits in 64 bits.
    BigNumber half_past = big_from(10 * q + 5);
    big_multiply_pow10(half_past, 79);
    BigNumber above_half = half_past;
    big_add_small(above_half, 1);
    BigNumber below_half = half_past;
    big_subtract(below_half, big_from(1));
    BigNumber just_under_next = big_from(q + 1); // (q + 1) * 10^80 - 1
    big_multiply_pow10(just_under_next, 80);
    big_subtract(just_under_next, big_from(1));
    BigNumber exact = big_from(max64 >> 1);
    big_multiply_pow10(exact, 80);

    struct DivideCase {
        BigNumber numerator;
        BigNumber denominator;
        // Every expected quotient fits in this many bits: for example, 3 < 2^3 and q < 2^57.
        int quotient_bits;
        std::uint64_t quotient;
        // This is the sign of 2 * remainder - denominator. For 7 / 2 the remainder is 1, which is
        // exactly half, giving 0; for 10^19 / 3 it is 1, below 1.5, giving -1.
        int half_compare;
    };
    const DivideCase cases[] = {
        {big_from(7), big_from(2), 3, 3, 0},
        {big_from(10000000000000000000u), big_from(3), 63, 3333333333333333333, -1},
        {big_from(2), big_from(3), 1, 0, 1},
        {big_from(1), big_from(3), 1, 0, -1},
        {half_past, pow10(80), 57, q, 0},
        {above_half, pow10(80), 57, q, 1},
        {below_half, pow10(80), 57, q, -1},
        {just_under_next, pow10(80), 57, q, 1},
        {exact, pow10(80), 63, max64 >> 1, -1}, // no rest at all
    };
    for (const DivideCase& c : cases) {
        BigQuotient result = big_divide(c.numerator, c.denominator, c.quotient_bits);
        EXPECT_EQ(result.value, c.quotient) << decimal_of(c.numerator);
        EXPECT_EQ(result.half_compare, c.half_compare) << decimal_of(c.numerator);
    }
}

} // namespace
} // namespace tubewrap
