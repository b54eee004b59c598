#include "sine_cosine/rounding_decision.h"

#include "reference/sine_cosine_reference.h"
#include "sine_cosine/trig_arguments.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace tubewrap {
namespace {

TEST(NextUpAndDown, StepLikeNextafter) {
    const double inf = std::numeric_limits<double>::infinity();
    const double edges[] = {0.0,      -0.0, 0x1p-1074, -0x1p-1074,           DBL_MIN,
                            -DBL_MIN, 1.0,  -1.0,      0x1.fffffffffffffp-1, DBL_MAX,
                            -DBL_MAX};
    for (double x : edges) {
        EXPECT_EQ(trig_test::bits_of(next_up(x)), trig_test::bits_of(std::nextafter(x, inf))) << x;
        EXPECT_EQ(trig_test::bits_of(next_down(x)), trig_test::bits_of(std::nextafter(x, -inf)))
            << x;
    }
    trig_test::Random random(73);
    for (int i = 0; i < 100000; ++i) {
        const double x = trig_test::log_uniform(random, -1022, 1023);
        ASSERT_EQ(next_up(x), std::nextafter(x, inf)) << x;
        ASSERT_EQ(next_down(x), std::nextafter(x, -inf)) << x;
    }
}

struct DecisionCase {
    const char* what;
    double hi, lo, bound;
    bool decided;
    double value; // when decided
};

// Around 1, whose neighbours are 1 - 2^-53 below and 1 + 2^-52 above: the
// midpoints are 1 - 2^-54 and 1 + 2^-53.
const DecisionCase decision_cases[] = {
    {"well inside", 1, 0x1p-60, 0x1p-70, true, 1},
    {"exactly on the midpoint above", 1, 0x1p-53, 0, false, 0},
    {"just below the midpoint above", 1, 0x1p-53 - 0x1p-80, 0x1p-82, true, 1},
    {"bound reaches the midpoint above", 1, 0x1p-53 - 0x1p-80, 0x1p-79, false, 0},
    {"just above the midpoint above", 1, 0x1p-53 + 0x1p-80, 0x1p-82, true, 1 + 0x1p-52},
    {"exactly on the midpoint below", 1, -0x1p-54, 0, false, 0},
    {"just above the midpoint below", 1, -0x1p-54 + 0x1p-80, 0x1p-82, true, 1},
    {"just below the midpoint below", 1, -0x1p-54 - 0x1p-80, 0x1p-82, true, 1 - 0x1p-53},
    {"negative, inside", -0.75, 0x1p-70, 0x1p-80, true, -0.75},
    {"negative, straddling", -0.75, 0x1p-54, 0x1p-70, false, 0},
    {"tiny value", 0x1p-70, 0x1p-140, 0x1p-150, true, 0x1p-70},
    {"zero bound, exact", 0.5, 0, 0, true, 0.5},
};

TEST(RoundWithin, DecidesOnlyWhenTheWholeIntervalRoundsAlike) {
    for (const DecisionCase& c : decision_cases) {
        const RoundingDecision d = round_within(DoubleDouble{c.hi, c.lo}, c.bound);
        EXPECT_EQ(d.decided, c.decided) << c.what;
        if (c.decided) {
            EXPECT_EQ(d.value, c.value) << c.what;
        }
    }
}

TEST(RoundWithin, AgreesWithExactRoundingOfTheIntervalsEnds) {
    // Random double-doubles near midpoints and random bounds: a decided
    // value must be the nearest double to both ends of the interval.
    trig_test::Random random(71);
    long decided = 0;
    for (int i = 0; i < 20000; ++i) {
        const double hi = trig_test::log_uniform(random, -10, 10);
        const double ulp = std::nextafter(std::fabs(hi), 4.0 * std::fabs(hi)) - std::fabs(hi);
        const double lo = ulp * (0.5 * (2 * trig_test::unit_double(random) - 1));
        const double bound = ulp * std::ldexp(1.0, -static_cast<int>(random() % 40));
        const RoundingDecision d = round_within(DoubleDouble{hi, lo}, bound);
        if (!d.decided) {
            continue;
        }
        ++decided;
        for (double side : {-1.0, 1.0}) {
            const double end =
                reference::exact_sum_of_products({{hi, 1}, {lo, 1}, {bound, side}}).nearest;
            ASSERT_EQ(d.value, end) << std::hexfloat << hi << " " << lo << " " << bound;
        }
    }
    EXPECT_GT(decided, 10000);
}

} // namespace
} // namespace tubewrap
