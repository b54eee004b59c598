// The kernel's results against the reference at its exact double-double
// argument: within kernel_relative_error everywhere in its range.
#include "reference/sine_cosine_reference.h"
#include "sine_cosine/sine_cosine_kernel.h"
#include "sine_cosine/trig_arguments.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tubewrap {
namespace {

// The larger of the two results' relative errors at r.
double worst_relative_error(DoubleDouble r) {
    const SineCosinePair got = sine_cosine_kernel(r);
    const double sin_error = reference::sine_error(r.hi, r.lo, got.sin.hi, got.sin.lo);
    const double cos_error = reference::cosine_error(r.hi, r.lo, got.cos.hi, got.cos.lo);
    return std::fmax(std::fabs(sin_error / got.sin.hi), std::fabs(cos_error / got.cos.hi));
}

// A normalized double-double near hi, with a low part of random bits.
DoubleDouble with_low_part(trig_test::Random& random, double hi) {
    const double lo = std::ldexp(static_cast<double>(random() >> 11) - 0x1p52, -53) *
                      (std::nextafter(std::fabs(hi), 1.0) - std::fabs(hi));
    return two_sum(hi, lo);
}

TEST(SineCosineKernel, StaysWithinItsBound) {
    constexpr double largest = 0.78539816339744830961 + 0x1p-30;
    trig_test::Random random(31);
    double worst = 0;
    for (int i = 0; i < 4000; ++i) {
        const double hi = largest * (2 * trig_test::unit_double(random) - 1);
        worst = std::fmax(worst, worst_relative_error(with_low_part(random, hi)));
    }
    // Each end of every table step, where |t| is largest, and small r.
    for (int j = 0; j <= 101; ++j) {
        for (double hi : {(j - 0.5) / 128, (j + 0.5) / 128 - 0x1p-60, j / 128.0}) {
            if (hi > 0 && hi <= largest) {
                worst = std::fmax(worst, worst_relative_error(with_low_part(random, hi)));
                worst = std::fmax(worst, worst_relative_error(with_low_part(random, -hi)));
            }
        }
    }
    for (double hi : {largest, 0x1p-27, 0x1p-60, 0x1p-479, 0x1p-481, 0x1p-700}) {
        worst = std::fmax(worst, worst_relative_error(DoubleDouble{hi, 0}));
        worst = std::fmax(worst, worst_relative_error(with_low_part(random, hi)));
    }
    EXPECT_LE(worst, kernel_relative_error) << "worst 2^" << std::log2(worst);
}

TEST(SineCosineKernel, GivesExactValuesAtZero) {
    const SineCosinePair at_zero = sine_cosine_kernel(DoubleDouble{0, 0});
    EXPECT_EQ(at_zero.sin.hi, 0.0);
    EXPECT_EQ(at_zero.sin.lo, 0.0);
    EXPECT_EQ(at_zero.cos.hi, 1.0);
    EXPECT_EQ(at_zero.cos.lo, 0.0);
}

} // namespace
} // namespace tubewrap
