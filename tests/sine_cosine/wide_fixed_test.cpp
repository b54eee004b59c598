#include "sine_cosine/wide_fixed.h"

#include "sine_cosine/double_double.h"
#include "sine_cosine/trig_arguments.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace tubewrap {
namespace {

// The exact fixed-point value of hi + lo, for hi > 0 and |lo| < hi.
WideFixed wide_of(DoubleDouble x, int words) {
    WideFixed value = wide_from_double(x.hi, words);
    const WideFixed low = wide_from_double(std::fabs(x.lo), words);
    if (x.lo >= 0) {
        wide_add(value, low);
    } else {
        wide_subtract(value, low);
    }
    return value;
}

TEST(WideFixed, ConvertsDoublesBothWays) {
    for (double d : {0.0, 1.0, 0.5, 3.25, 0x1.fffffffffffffp-1, 0x1p-60, 0x1.2345p-200,
                     4294967295.0, 0x1.921fb54442d18p0}) {
        const WideFixed w = wide_from_double(d, 10);
        EXPECT_EQ(wide_nearest_double(w), d) << d;
    }
    const WideFixed one = wide_from_double(1.0, 3);
    EXPECT_EQ(one.word[0], 1u);
    EXPECT_EQ(one.word[1], 0u);
    const WideFixed half = wide_from_double(0.75, 3);
    EXPECT_EQ(half.word[1], 0xc0000000u);
}

TEST(WideFixed, RoundsToNearestWithTiesToEven) {
    // 1 + 2^-53 lies halfway between 1 and 1 + 2^-52; 1 + 3 2^-53 halfway
    // between 1 + 2^-52 and 1 + 2^-51.
    WideFixed tie_down = wide_from_double(1.0, 4);
    tie_down.word[2] = 0x00000800u; // 2^-53
    EXPECT_EQ(wide_nearest_double(tie_down), 1.0);
    WideFixed tie_up = wide_from_double(1.0, 4);
    tie_up.word[2] = 0x00001800u; // 3 2^-53
    EXPECT_EQ(wide_nearest_double(tie_up), 1.0 + 0x1p-51);
    WideFixed past_half = tie_down;
    past_half.word[3] = 1; // 2^-96 more
    EXPECT_EQ(wide_nearest_double(past_half), 1.0 + 0x1p-52);
    WideFixed below_half = wide_from_double(1.0, 4);
    below_half.word[2] = 0x000007ffu;
    below_half.word[3] = 0xffffffffu;
    EXPECT_EQ(wide_nearest_double(below_half), 1.0);
    EXPECT_EQ(wide_nearest_double(wide_zero(4)), 0.0);
}

TEST(WideFixed, MultipliesExactlyWhereTheProductFits) {
    // x y = p.hi + p.lo exactly by Dekker's product; for x, y >= 2^-30 its
    // lowest bit is at least 2^-164, within seven fraction words.
    trig_test::Random random(91);
    for (int i = 0; i < 5000; ++i) {
        const double x = std::fabs(trig_test::log_uniform(random, -30, 0));
        const double y = std::fabs(trig_test::log_uniform(random, -30, 0));
        const DoubleDouble p = two_product(x, y);
        const WideFixed product = wide_multiply(wide_from_double(x, 8), wide_from_double(y, 8));
        ASSERT_EQ(wide_compare(product, wide_of(p, 8)), 0) << x << " " << y;
    }
}

TEST(WideFixed, TruncatedProductIsTheTopOfTheFullOne) {
    // Random 8-word operands: the 8-word product is the 16-word one with
    // its last 8 words dropped.
    trig_test::Random random(93);
    for (int i = 0; i < 2000; ++i) {
        WideFixed a = wide_zero(8);
        WideFixed b = wide_zero(8);
        WideFixed a_wide = wide_zero(16);
        WideFixed b_wide = wide_zero(16);
        for (int w = 0; w < 8; ++w) {
            a.word[w] = a_wide.word[w] = w == 0 ? 1 : static_cast<std::uint32_t>(random());
            b.word[w] = b_wide.word[w] = w == 0 ? 0 : static_cast<std::uint32_t>(random());
        }
        const WideFixed short_product = wide_multiply(a, b);
        const WideFixed long_product = wide_multiply(a_wide, b_wide);
        for (int w = 0; w < 8; ++w) {
            ASSERT_EQ(short_product.word[w], long_product.word[w]) << i << " word " << w;
        }
    }
}

TEST(WideFixed, DividesBySmallIntegersTruncating) {
    trig_test::Random random(95);
    for (int i = 0; i < 5000; ++i) {
        WideFixed a = wide_zero(6);
        for (int w = 1; w < 6; ++w) {
            a.word[w] = static_cast<std::uint32_t>(random());
        }
        const auto d = static_cast<std::uint32_t>(1 + random() % 0xfffffffeu);
        WideFixed q = a;
        wide_divide_small(q, d);
        // q d <= a < (q + one unit) d, with the products exact in six words
        // because d is an integer.
        const WideFixed back = wide_multiply(q, wide_integer(d, 6));
        ASSERT_LE(wide_compare(back, a), 0);
        WideFixed next = q;
        WideFixed unit = wide_zero(6);
        unit.word[5] = 1;
        wide_add(next, unit);
        ASSERT_GT(wide_compare(wide_multiply(next, wide_integer(d, 6)), a), 0);
    }
}

TEST(WideFixed, AddsAndSubtractsWithCarries) {
    WideFixed a = wide_zero(3);
    a.word[1] = 0xffffffffu;
    a.word[2] = 0xffffffffu;
    WideFixed unit = wide_zero(3);
    unit.word[2] = 1;
    wide_add(a, unit);
    EXPECT_EQ(a.word[0], 1u);
    EXPECT_EQ(a.word[1], 0u);
    EXPECT_EQ(a.word[2], 0u);
    wide_subtract(a, unit);
    EXPECT_EQ(a.word[0], 0u);
    EXPECT_EQ(a.word[1], 0xffffffffu);
    EXPECT_EQ(a.word[2], 0xffffffffu);
    EXPECT_LT(wide_compare(unit, a), 0);
    EXPECT_EQ(wide_compare(a, a), 0);
    EXPECT_TRUE(wide_is_zero(wide_zero(3)));
    EXPECT_FALSE(wide_is_zero(unit));
}

} // namespace
} // namespace tubewrap
