// The exact steps checked exactly, by the reference's big-integer sums of
// products; the double-double operations against their error bounds.
#include "sine_cosine/double_double.h"

#include "reference/sine_cosine_reference.h"
#include "sine_cosine/binary64_parts.h"
#include "sine_cosine/trig_arguments.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace tubewrap {
namespace {

using reference::exact_sum_of_products;

// Pairs of every relation: far apart, close, cancelling, of either sign.
struct Pair {
    double a, b;
};

Pair random_pair(trig_test::Random& random) {
    const double a = trig_test::log_uniform(random, -300, 300);
    switch (random() % 4) {
    case 0:
        return Pair{a, trig_test::log_uniform(random, -300, 300)};
    case 1: // within a few binades
        return Pair{a, a * (1 + trig_test::log_uniform(random, -8, 3))};
    case 2: // nearly cancelling
        return Pair{a, -a * (1 + trig_test::log_uniform(random, -60, -1))};
    default:
        return Pair{a, std::nextafter(-a, 0.0)};
    }
}

// Significant bits of a double: from its top one to its lowest one.
int significant_bits(double d) {
    if (d == 0) {
        return 0;
    }
    const std::uint64_t m = binary64_parts(std::fabs(d)).mantissa;
    return 64 - std::countl_zero(m) - std::countr_zero(m);
}

TEST(TwoSum, IsExactAndRounded) {
    trig_test::Random random(51);
    for (int i = 0; i < 20000; ++i) {
        const Pair p = random_pair(random);
        const DoubleDouble s = two_sum(p.a, p.b);
        ASSERT_EQ(s.hi, p.a + p.b);
        ASSERT_EQ(exact_sum_of_products({{p.a, 1}, {p.b, 1}, {s.hi, -1}, {s.lo, -1}}).sign, 0)
            << std::hexfloat << p.a << " " << p.b;
    }
}

TEST(FastTwoSum, IsExactWhenTheFirstIsLarger) {
    trig_test::Random random(53);
    for (int i = 0; i < 20000; ++i) {
        Pair p = random_pair(random);
        if (std::fabs(p.a) < std::fabs(p.b)) {
            std::swap(p.a, p.b);
        }
        const DoubleDouble s = fast_two_sum(p.a, p.b);
        ASSERT_EQ(s.hi, p.a + p.b);
        ASSERT_EQ(exact_sum_of_products({{p.a, 1}, {p.b, 1}, {s.hi, -1}, {s.lo, -1}}).sign, 0)
            << std::hexfloat << p.a << " " << p.b;
    }
}

TEST(VeltkampSplit, GivesTwoHalvesOfAtMost26Bits) {
    trig_test::Random random(55);
    for (int i = 0; i < 20000; ++i) {
        const double a = i == 0 ? 0x1p995 : trig_test::log_uniform(random, -900, 994);
        const DoubleDouble s = veltkamp_split(a);
        ASSERT_EQ(exact_sum_of_products({{a, 1}, {s.hi, -1}, {s.lo, -1}}).sign, 0) << a;
        ASSERT_LE(significant_bits(s.hi), 26) << std::hexfloat << a;
        ASSERT_LE(significant_bits(s.lo), 26) << std::hexfloat << a;
    }
}

TEST(TwoProduct, IsExactAndRounded) {
    trig_test::Random random(57);
    for (int i = 0; i < 20000; ++i) {
        const double a = trig_test::log_uniform(random, -480, 490);
        const double b = trig_test::log_uniform(random, -480, 490);
        const DoubleDouble p = two_product(a, b);
        ASSERT_EQ(p.hi, a * b);
        ASSERT_EQ(exact_sum_of_products({{a, b}, {p.hi, -1}, {p.lo, -1}}).sign, 0)
            << std::hexfloat << a << " " << b;
    }
    // At the ends of its range: the largest factors, the smallest product.
    for (const Pair& p :
         {Pair{0x1p995, 0x1.fffffffffffffp-1}, Pair{0x1.fffffffffffffp-485, 0x1.0000000000001p-484},
          Pair{0x1p-969, 1.0 + 0x1p-52}}) {
        const DoubleDouble r = two_product(p.a, p.b);
        EXPECT_EQ(exact_sum_of_products({{p.a, p.b}, {r.hi, -1}, {r.lo, -1}}).sign, 0)
            << std::hexfloat << p.a << " " << p.b;
    }
}

// |computed - exact| / |computed| for a double-double result.
double relative_error(DoubleDouble computed, std::vector<reference::ProductTerm> exact) {
    exact.push_back({computed.hi, -1});
    exact.push_back({computed.lo, -1});
    return std::fabs(exact_sum_of_products(exact).nearest / computed.hi);
}

// A normalized double-double of random bits.
DoubleDouble random_double_double(trig_test::Random& random, int low, int high) {
    const double hi = trig_test::log_uniform(random, low, high);
    const double lo = hi * 0x1p-53 * (2 * trig_test::unit_double(random) - 1);
    return fast_two_sum(hi, lo);
}

TEST(DoubleDoubleAdd, StaysWithinThreeUnitsSquared) {
    trig_test::Random random(59);
    double worst = 0;
    for (int i = 0; i < 20000; ++i) {
        const DoubleDouble x = random_double_double(random, -20, 20);
        DoubleDouble y = random_double_double(random, -20, 20);
        if (i % 2 == 0) { // cancelling: y near -x
            y = fast_two_sum(-x.hi * (1 + trig_test::log_uniform(random, -50, -2)), y.lo);
        }
        const DoubleDouble sum = dd_add(x, y);
        worst = std::fmax(worst, relative_error(sum, {{x.hi, 1}, {x.lo, 1}, {y.hi, 1}, {y.lo, 1}}));
        ASSERT_EQ(sum.hi + sum.lo, sum.hi);
    }
    EXPECT_LE(worst, 3 * 0x1p-106) << "worst 2^" << std::log2(worst);
}

TEST(DoubleDoubleAddSmaller, StaysWithinSevenUnitsSquared) {
    trig_test::Random random(63);
    double worst = 0;
    for (int i = 0; i < 20000; ++i) {
        const DoubleDouble x = random_double_double(random, -20, 20);
        DoubleDouble y = random_double_double(random, -80, -2);
        y = DoubleDouble{y.hi * std::fabs(x.hi), y.lo * std::fabs(x.hi)}; // |y| <= |x| / 2
        const DoubleDouble sum = dd_add_smaller(x, y);
        worst = std::fmax(worst, relative_error(sum, {{x.hi, 1}, {x.lo, 1}, {y.hi, 1}, {y.lo, 1}}));
        ASSERT_EQ(sum.hi + sum.lo, sum.hi);
    }
    EXPECT_LE(worst, 7 * 0x1p-106) << "worst 2^" << std::log2(worst);
}

TEST(DoubleDoubleSumOfThree, StaysWithinItsBoundOfTheTerms) {
    // Terms like the kernel's: one large, one up to its size of either
    // sign, one small; the error against 2^-102 (|a| + |b| + |c|).
    trig_test::Random random(65);
    double worst = 0;
    for (int i = 0; i < 20000; ++i) {
        const DoubleDouble a = random_double_double(random, -8, 0);
        const DoubleDouble b =
            random_double_double(random, -9 + std::ilogb(a.hi), std::ilogb(a.hi) - 1);
        const DoubleDouble c =
            random_double_double(random, -30 + std::ilogb(a.hi), std::ilogb(a.hi) - 10);
        const DoubleDouble sum = dd_sum_of_three(a, b, c);
        const double magnitudes = std::fabs(a.hi) + std::fabs(b.hi) + std::fabs(c.hi);
        worst = std::fmax(
            worst, relative_error(
                       sum, {{a.hi, 1}, {a.lo, 1}, {b.hi, 1}, {b.lo, 1}, {c.hi, 1}, {c.lo, 1}}) *
                       std::fabs(sum.hi) / magnitudes);
        ASSERT_EQ(sum.hi + sum.lo, sum.hi);
    }
    EXPECT_LE(worst, 0x1p-102) << "worst 2^" << std::log2(worst);
}

TEST(DoubleDoubleMultiply, StaysWithinNineUnitsSquared) {
    trig_test::Random random(61);
    double worst = 0;
    for (int i = 0; i < 20000; ++i) {
        const DoubleDouble x = random_double_double(random, -200, 200);
        const DoubleDouble y = random_double_double(random, -200, 200);
        const DoubleDouble product = dd_multiply(x, y);
        worst = std::fmax(
            worst,
            relative_error(product, {{x.hi, y.hi}, {x.hi, y.lo}, {x.lo, y.hi}, {x.lo, y.lo}}));
        ASSERT_EQ(product.hi + product.lo, product.hi);
    }
    EXPECT_LE(worst, 9 * 0x1p-106) << "worst 2^" << std::log2(worst);
}

} // namespace
} // namespace tubewrap
