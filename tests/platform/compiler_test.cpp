/*
 * Checks PortableUint128's arithmetic, shifts and comparisons against products, quotients and
 * shifted halves worked out by hand, including carries and borrows that cross from one 64-bit half
 * to the other. Where the compiler has its own 128-bit integer, a further test compares every
 * operation with it on 100000 seeded random pairs.
 */
#include "platform/compiler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace tubewrap {
namespace {

// Compares both 64-bit halves separately, so a failure shows which half is wrong.
void expect_halves(const PortableUint128& value, std::uint64_t high, std::uint64_t low) {
    EXPECT_EQ(value.high(), high);
    EXPECT_EQ(value.low(), low);
}

TEST(PortableUint128, MultipliesToTheWholeProduct) {
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1.
    expect_halves(PortableUint128::multiply(~std::uint64_t{0}, ~std::uint64_t{0}),
                  0xfffffffffffffffe, 1);
    // The formatter's widest product: 5^27 times a 53-bit mantissa.
    expect_halves(PortableUint128{7450580596923828125u} * 9007199254740991u, 0xcecb8f27f4200,
                  0x8c3a386c05eff863);
    // Both halves, modulo 2^128.
    const PortableUint128 a{0x8123456789abcdef, 0xfedcba9876543211};
    // With a low half of 1, the product's low half is just a's low half, and b's high half only
    // adds to the upper 64 bits, where the overflow is dropped.
    const PortableUint128 b{0xff, 1};
    expect_halves(a * b, 0x5f0123456789acde, 0xfedcba9876543211);
}

TEST(PortableUint128, ShiftsAcrossTheHalves) {
    const PortableUint128 x{0x8123456789abcdef, 0xfedcba9876543211};
    const struct {
        int n;
        std::uint64_t right_high, right_low, left_high, left_low;
    } cases[] = {
        {0, 0x8123456789abcdef, 0xfedcba9876543211, 0x8123456789abcdef, 0xfedcba9876543211},
        {1, 0x4091a2b3c4d5e6f7, 0xff6e5d4c3b2a1908, 0x2468acf13579bdf, 0xfdb97530eca86422},
        {63, 0x1, 0x2468acf13579bdf, 0xff6e5d4c3b2a1908, 0x8000000000000000},
        {64, 0x0, 0x8123456789abcdef, 0xfedcba9876543211, 0x0},
        {65, 0x0, 0x4091a2b3c4d5e6f7, 0xfdb97530eca86422, 0x0},
        {127, 0x0, 0x1, 0x8000000000000000, 0x0},
    };
    // Cases 63, 64 and 65 sit on either side of the seam, where bits must move from one half to
    // the other or the halves simply trade places.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        expect_halves(x >> c.n, c.right_high, c.right_low);
        expect_halves(x << c.n, c.left_high, c.left_low);
    }
}

TEST(PortableUint128, SubtractsAndComparesWithBorrows) {
    const PortableUint128 a{0x8123456789abcdef, 0xfedcba9876543211};
    const PortableUint128 b{0xff, 1};
    // Since b < a, the difference wraps around modulo 2^128 instead of going negative.
    expect_halves(b - a, 0x7edcba987654330f, 0x123456789abcdf0);
    // Subtracting 1 from 2^64 borrows from the high half and leaves the low half all ones; the
    // next line checks the matching carry.
    expect_halves(PortableUint128{1, 0} - 1, 0, ~std::uint64_t{0});
    expect_halves(PortableUint128{0, ~std::uint64_t{0}} + 1, 1, 0);
    EXPECT_TRUE(b < a);
    EXPECT_TRUE(a >= b);
    // 2^64 is not less than 2^64 - 1: the high halves decide before the low halves are looked at.
    EXPECT_FALSE(PortableUint128(1, 0) < PortableUint128(0, ~std::uint64_t{0}));
    EXPECT_TRUE(PortableUint128(5) == PortableUint128(0, 5));
    EXPECT_TRUE(PortableUint128(5) != PortableUint128(1, 5));
}

TEST(PortableUint128, DividesAsTheFormattersTablesDo) {
    // floor(2^127 / 10^9), a threshold of the formatter's 128-bit table.
    expect_halves((PortableUint128{1} << 127) / 1000000000, 0x225c17d04, 0xdad2965cc5a02a23);
    // Evaluated as a constant, as the table is.
    constexpr PortableUint128 quotient = PortableUint128{0, 1000000007} / 1000;
    // The static_assert only compiles if division works in a constant expression; 1000000007 /
    // 1000 rounds down to 1000000.
    static_assert(quotient.low() == 1000000 && quotient.high() == 0);
    expect_halves(quotient, 0, 1000000);
}

#if defined(__SIZEOF_INT128__)
TEST(PortableUint128, AgreesWithTheCompilersOwnType) {
    std::mt19937_64 random(20240611);
    // Rebuilds the compiler's 128-bit value from the two halves.
    auto native = [](const PortableUint128& v) { return uint128{v.high()} << 64 | v.low(); };
    auto expect_same = [](const PortableUint128& portable, uint128 expected) {
        ASSERT_EQ(portable.high(), static_cast<std::uint64_t>(expected >> 64));
        ASSERT_EQ(portable.low(), static_cast<std::uint64_t>(expected));
    };
    for (int i = 0; i < 100000; ++i) {
        // Short values too, so that carries and borrows meet zero halves.
        const int width = static_cast<int>(random() % 129);
        const PortableUint128 a{random(), random()};
        const PortableUint128 b = width == 128 ? PortableUint128{random(), random()}
                                  : width == 0
                                      ? PortableUint128{}
                                      : PortableUint128{random(), random()} >> (128 - width);
        const int shift = static_cast<int>(random() % 128);
        const uint128 na = native(a), nb = native(b);
        // The 64-by-64 multiply has to return the whole 128-bit product of the two low halves.
        expect_same(PortableUint128::multiply(a.low(), b.low()), uint128{a.low()} * b.low());
        expect_same(a * b, na * nb);
        expect_same(a + b, na + nb);
        expect_same(a - b, na - nb);
        expect_same(a & b, na & nb);
        expect_same(a | b, na | nb);
        expect_same(a << shift, na << shift);
        expect_same(a >> shift, na >> shift);
        // Division runs only on every 16th iteration, 6250 of the 100000, and never with a zero
        // divisor, which the native division cannot take.
        if (nb != 0 && i % 16 == 0) {
            expect_same(a / b, na / nb);
        }
        ASSERT_EQ(a < b, na < nb);
        ASSERT_EQ(a >= b, na >= nb);
        ASSERT_EQ(a == b, na == nb);
    }
}
#endif

} // namespace
} // namespace tubewrap
