// The generated tables against the reference, which finds pi by another
// series and its bits by other code.
#include "sine_cosine/sine_tables.h"

#include "reference/sine_cosine_reference.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace tubewrap {
namespace {

// Half the gap from |d| to the next double away from zero.
double half_gap(double d) {
    const double m = std::fabs(d);
    return 0.5 * (std::nextafter(m, std::numeric_limits<double>::infinity()) - m);
}

TEST(SineTables, HoldTheBitsOfTwoOverPi) {
    const std::vector<std::uint32_t> words =
        reference::two_over_pi_fraction_words(sine_tables::two_over_pi_word_count);
    for (int i = 0; i < sine_tables::two_over_pi_word_count; ++i) {
        EXPECT_EQ(sine_tables::two_over_pi_words[i], words[static_cast<std::size_t>(i)]) << i;
    }
    // The nearest double: 2/pi's first 53 bits (its top bit is worth
    // 2^-1), rounded by the next; no tie, the rest not being zero.
    const std::uint64_t top = std::uint64_t{words[0]} << 32 | words[1];
    const std::uint64_t rounded = (top >> 11) + (top >> 10 & 1u);
    EXPECT_EQ(sine_tables::two_over_pi, std::ldexp(static_cast<double>(rounded), -53));
}

TEST(SineTables, HoldTheBitsOfHalfPi) {
    const std::vector<std::uint32_t> words =
        reference::half_pi_fraction_words(sine_tables::half_pi_fraction_words);
    EXPECT_EQ(sine_tables::half_pi_words[0], 1u);
    for (int i = 0; i < sine_tables::half_pi_fraction_words; ++i) {
        EXPECT_EQ(sine_tables::half_pi_words[i + 1], words[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(SineTables, SplitHalfPiIntoNearestPieces) {
    const double p1 = sine_tables::half_pi_pieces[0];
    const double p2 = sine_tables::half_pi_pieces[1];
    const double p3 = sine_tables::half_pi_pieces[2];
    EXPECT_EQ(p1, reference::nearest_multiple_of_pi(1, 1));
    // For a = P1 in quadrant 1, r is P1 - pi/2, so the reduction error of
    // r = -(P2 + P3) is what the pieces leave of pi/2.
    EXPECT_LE(std::fabs(reference::reduction_error(p1, 1, -p2, 0)), half_gap(p2));
    EXPECT_LE(std::fabs(reference::reduction_error(p1, 1, -p2, -p3)), half_gap(p3));
    EXPECT_LE(half_gap(p3), 0x1p-163);
}

TEST(SineTables, SplitOneSixthIntoNearestPieces) {
    const double hi = sine_tables::one_sixth[0];
    const double lo = sine_tables::one_sixth[1];
    EXPECT_EQ(hi, 1.0 / 6);
    // 6 (hi + lo) - 1, exactly: within 6 half gaps of lo.
    const double miss = reference::exact_sum_of_products({{6, hi}, {6, lo}, {-1, 1}}).nearest;
    EXPECT_LE(std::fabs(miss), 6 * half_gap(lo));
}

TEST(SineTables, HoldSineAndCosineOfEachStep) {
    for (int j = 0; j < sine_tables::sine_cosine_entries; ++j) {
        const sine_tables::SineCosineEntry& e = sine_tables::sine_cosine_at_step[j];
        const double x = j / 128.0;
        const reference::ReferenceSineCosine nearest = reference::reference_sin_cos(x);
        EXPECT_EQ(e.sin_hi, nearest.sin) << j;
        EXPECT_EQ(e.cos_hi, nearest.cos) << j;
        EXPECT_LE(std::fabs(reference::sine_error(x, 0, e.sin_hi, e.sin_lo)), half_gap(e.sin_lo))
            << j;
        EXPECT_LE(std::fabs(reference::cosine_error(x, 0, e.cos_hi, e.cos_lo)), half_gap(e.cos_lo))
            << j;
    }
}

} // namespace
} // namespace tubewrap
