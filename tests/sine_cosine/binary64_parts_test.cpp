#include "sine_cosine/binary64_parts.h"

#include "sine_cosine/trig_arguments.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace tubewrap {
namespace {

struct PartsCase {
    double value;
    std::uint64_t mantissa;
    int exponent;
};

TEST(Binary64Parts, SplitsNormalAndSubnormalDoubles) {
    const PartsCase cases[] = {
        {1.0, std::uint64_t{1} << 52, -52},
        {0.75, std::uint64_t{3} << 51, -53},
        {DBL_MAX, (std::uint64_t{1} << 53) - 1, 971},
        {DBL_MIN, std::uint64_t{1} << 52, -1074},
        {0x1p-1074, 1, -1074},
        {0x1.8p-1070, 24, -1074},
        {0x1p20, std::uint64_t{1} << 52, -32},
    };
    for (const PartsCase& c : cases) {
        const Binary64Parts parts = binary64_parts(c.value);
        EXPECT_EQ(parts.mantissa, c.mantissa) << c.value;
        EXPECT_EQ(parts.exponent, c.exponent) << c.value;
    }
}

TEST(Binary64Parts, PutsRandomDoublesBackTogether) {
    trig_test::Random random(41);
    for (int i = 0; i < 10000; ++i) {
        const double a = std::fabs(trig_test::log_uniform(random, -1022, 1023));
        const Binary64Parts parts = binary64_parts(a);
        ASSERT_GE(parts.mantissa, std::uint64_t{1} << 52);
        ASSERT_LT(parts.mantissa, std::uint64_t{1} << 53);
        ASSERT_EQ(std::ldexp(static_cast<double>(parts.mantissa), parts.exponent), a);
    }
}

TEST(NearestInteger, RoundsToNearestWithTiesToEven) {
    const double cases[][2] = {
        {0.0, 0.0},
        {0.4, 0.0},
        {0.5, 0.0},
        {1.5, 2.0},
        {2.5, 2.0},
        {-0.5, -0.0},
        {-1.5, -2.0},
        {-2.7, -3.0},
        {1e15 + 0.25, 1e15},
        {0x1p51, 0x1p51},
        {0x1p51 - 0.5, 0x1p51},
        {-0x1p51 + 0.5, -0x1p51},
        {0x1p51 - 1.5, 0x1p51 - 2},
        {0.49999999999999994, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_integer(c[0]), c[1]) << c[0];
    }
}

TEST(NearestInteger, AgreesWithNearbyint) {
    trig_test::Random random(43);
    for (int i = 0; i < 100000; ++i) {
        const double z = trig_test::log_uniform(random, -3, 50);
        ASSERT_EQ(nearest_integer(z), std::nearbyint(z)) << z;
    }
}

} // namespace
} // namespace tubewrap
