// The reference against values computed elsewhere (Python's decimal module
// at 900 digits, with pi from its own series) and against identities it
// does not use.
#include "reference/sine_cosine_reference.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace tubewrap::reference {
namespace {

struct KnownValue {
    double a, sin, cos;
};

const KnownValue known_values[] = {
    {1.0, 0x1.aed548f090ceep-1, 0x1.14a280fb5068cp-1},
    {0.5, 0x1.eaee8744b05fp-2, 0x1.c1528065b7d5p-1},
    {1e-5, 0x1.4f8b588e1e8a2p-17, 0x1.ffffffff920c8p-1},
    {100.0, -0x1.03425b78c4db8p-1, 0x1.b981dbf665fdfp-1},
    {0x1.921fb54442d18p-1, 0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1}, // pi/4
    {0x1.921fb54442d18p+0, 1.0, 0x1.1a62633145c07p-54},                 // pi/2
    {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -1.0},                // pi
    {0x1p20, 0x1.526ccb2fc8656p-2, 0x1.e33ada92fe2aep-1},
    {1e22, -0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1},
    {1e300, -0x1.a2c16b010e385p-1, -0x1.2699022adc4c1p-1},
    {DBL_MAX, 0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1},
    {0x1.6ac5b262ca1ffp+849, 1.0, -0x1.14ae72e6ba22fp-61}, // nearest to k pi/2
    {0x1.6c6cbc45dc8dep+5, 1.0, -0x1.6d61b58c99c43p-61},
    {0x1.7137449123ef4p-26, 0x1.7137449123ef4p-26, 0x1.ffffffffffffep-1}, // sin near a midpoint
    {0x1.3988e1409212cp-26, 0x1.3988e1409212cp-26, 0x1.fffffffffffffp-1}, // cos near one
    {0x1p-1074, 0x1p-1074, 1.0},
};

TEST(ReferenceSineCosine, GivesKnownValues) {
    for (const KnownValue& k : known_values) {
        const ReferenceSineCosine got = reference_sin_cos(k.a);
        EXPECT_EQ(got.sin, k.sin) << std::hexfloat << k.a;
        EXPECT_EQ(got.cos, k.cos) << std::hexfloat << k.a;
        const ReferenceSineCosine negative = reference_sin_cos(-k.a);
        EXPECT_EQ(negative.sin, -k.sin) << std::hexfloat << k.a;
        EXPECT_EQ(negative.cos, k.cos) << std::hexfloat << k.a;
    }
    EXPECT_TRUE(std::isnan(reference_sin_cos(std::numeric_limits<double>::infinity()).sin));
    EXPECT_TRUE(std::isnan(reference_sin_cos(std::numeric_limits<double>::quiet_NaN()).cos));
}

TEST(ReferenceSineCosine, KnowsTheBitsOfPi) {
    // pi/2 = 1.921fb544 42d18469 898cc517 01b839a2 52049c11 14cf98e8 ...,
    // 2/pi = 0.a2f9836e 4e441529 fc2757d1 f534ddc0 db629599 3c439041 ...
    const std::vector<std::uint32_t> half_pi = {0x921fb544, 0x42d18469, 0x898cc517,
                                                0x01b839a2, 0x52049c11, 0x14cf98e8};
    const std::vector<std::uint32_t> two_over_pi = {0xa2f9836e, 0x4e441529, 0xfc2757d1,
                                                    0xf534ddc0, 0xdb629599, 0x3c439041};
    EXPECT_EQ(half_pi_fraction_words(6), half_pi);
    EXPECT_EQ(two_over_pi_fraction_words(6), two_over_pi);
    EXPECT_EQ(nearest_multiple_of_pi(1, 1), 0x1.921fb54442d18p+0);
    EXPECT_EQ(nearest_multiple_of_pi(1, 0), 0x1.921fb54442d18p+1);
    EXPECT_EQ(nearest_multiple_of_pi(3, 1), 0x1.2d97c7f3321d2p+2);
    EXPECT_EQ(nearest_multiple_of_pi(1000000, 1), 0x1.7f7ec53a8d491p+20);
    EXPECT_EQ(nearest_multiple_of_pi(12345678901, 2), 0x1.20f8b23f5eb94p+33);
}

// Arguments of every size, from a fixed seed.
std::vector<double> sample(int count) {
    std::mt19937_64 random(5);
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        const int exponent = static_cast<int>(random() % 1100) - 60;
        const double mantissa = static_cast<double>(random() >> 11 | std::uint64_t{1} << 52);
        values.push_back(std::ldexp(mantissa, std::min(exponent, 1023) - 52));
    }
    return values;
}

TEST(ReferenceSineCosine, SquaresSumToOne) {
    // sin a = s - es and cos a = c - ec to about 2^-106 from the rounded
    // values and their errors; then sin^2 + cos^2 - 1 = s^2 + c^2 - 1 -
    // 2 s es - 2 c ec + es^2 + ec^2, which must come to about 2^-106.
    for (double a : sample(300)) {
        const ReferenceSineCosine r = reference_sin_cos(a);
        const double es = sine_error(a, 0, r.sin, 0);
        const double ec = cosine_error(a, 0, r.cos, 0);
        const double sum = exact_sum_of_products({{r.sin, r.sin},
                                                  {r.cos, r.cos},
                                                  {-1, 1},
                                                  {-2 * r.sin, es},
                                                  {-2 * r.cos, ec},
                                                  {es, es},
                                                  {ec, ec}})
                               .nearest;
        EXPECT_LE(std::fabs(sum), 0x1p-100) << std::hexfloat << a;
    }
}

TEST(ReferenceSineCosine, RoundsToTheNearerNeighbour) {
    // The rounded value's error, found by a second path at another
    // precision, is no larger than either neighbour's.
    const double inf = std::numeric_limits<double>::infinity();
    for (double a : sample(200)) {
        const ReferenceSineCosine r = reference_sin_cos(a);
        const double own = std::fabs(sine_error(a, 0, r.sin, 0));
        for (double neighbour : {std::nextafter(r.sin, inf), std::nextafter(r.sin, -inf)}) {
            EXPECT_LE(own, std::fabs(sine_error(a, 0, neighbour, 0))) << std::hexfloat << a;
        }
        const double own_cos = std::fabs(cosine_error(a, 0, r.cos, 0));
        for (double neighbour : {std::nextafter(r.cos, inf), std::nextafter(r.cos, -inf)}) {
            EXPECT_LE(own_cos, std::fabs(cosine_error(a, 0, neighbour, 0))) << std::hexfloat << a;
        }
    }
}

TEST(ReferenceSineCosine, ReducesToTheQuadrantAskedFor) {
    // Below pi/4 nothing is taken off; for pi/2's double, r is the double's
    // distance below pi/2, so asking for quadrant 0 instead leaves pi/2
    // more, and quadrant 3 is two away.
    EXPECT_EQ(reduction_error(0.5, 0, 0.5, 0), 0.0);
    const double p1 = 0x1.921fb54442d18p+0;
    const double below = -0x1.1a62633145c07p-54; // p1 - pi/2, rounded
    EXPECT_LE(std::fabs(reduction_error(p1, 1, below, 0)), 0x1p-107);
    EXPECT_NEAR(reduction_error(p1, 0, below, 0), -p1, 1e-15);
    EXPECT_TRUE(std::isinf(reduction_error(p1, 3, below, 0)));
}

TEST(ExactSumOfProducts, IsExactWhereDoublesAreNot) {
    // 3 x 0.1 is 0x1.33333333333338p-2 exactly, 2^-55 above 0.3's double.
    const SumOfProducts cancelled = exact_sum_of_products({{3, 0.1}, {-0.3, 1}});
    EXPECT_EQ(cancelled.sign, 1);
    EXPECT_EQ(cancelled.nearest, 0x1p-55);
    // A product far below the smallest double keeps its sign.
    const SumOfProducts tiny = exact_sum_of_products({{0x1p-1074, -0x1p-1074}});
    EXPECT_EQ(tiny.sign, -1);
    EXPECT_EQ(tiny.nearest, 0.0);
    EXPECT_EQ(exact_sum_of_products({{0.1, 0.1}, {-0.1, 0.1}}).sign, 0);
}

} // namespace
} // namespace tubewrap::reference
