#include "geometry/tube_wrap.h"
#include "number/number_format.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace tubewrap {
namespace {

std::string written(double value) {
    char text[number_text_max];
    return std::string(text, format_number(text, value));
}

struct WrapCase {
    const char* what;
    float radius, x, z;
    const char* new_x;
    const char* new_z;
};

// Expected texts are the output file's; the new z keeps the double's
// eighth digit even where single precision would round it differently.
const WrapCase wrap_cases[] = {
    {"plain bend", 50.0f, 25.0f, -3.0f, "2.2533001E+001", "-8.7536196E+000"},
    {"z keeps double digits", 10.0f, 10.0f, 1.0f, "9.2561808E+000", "-4.0566746E+000"},
    {"quarter turn", 100.0f, 157.07964f, 0.0f, "1.0000000E+002", "-1.0000000E+002"},
    {"half turn the other way", 10.0f, -31.415926f, 0.0f, "-5.5628368E-007", "-2.0000000E+001"},
    {"onto the axis", 10.0f, 5.0f, -10.0f, "0.0000000E+000", "-1.0000000E+001"},
};

TEST(WrapOntoTube, WritesTheKnownDigits) {
    for (const WrapCase& c : wrap_cases) {
        WrapResult r = wrap_onto_tube(c.x, c.z, c.radius);
        EXPECT_EQ(written(r.x), c.new_x) << c.what;
        EXPECT_EQ(written(r.z), c.new_z) << c.what;
    }
}

TEST(WrapOntoTube, NewZIsNotRoundedToSinglePrecision) {
    WrapResult r = wrap_onto_tube(10.0f, 1.0f, 10.0f);
    EXPECT_EQ(written(static_cast<float>(r.z)), "-4.0566745E+000");
    EXPECT_NE(static_cast<double>(static_cast<float>(r.z)), r.z);
}

TEST(WrapOntoTube, TouchingLineGetsTinyNonZeroX) {
    // half_pi is just below pi/2, so cos(half_pi) is about 6.12e-17.
    WrapResult r = wrap_onto_tube(0.0f, 0.0f, 100.0f);
    EXPECT_GT(r.x, 6.1e-15f);
    EXPECT_LT(r.x, 6.2e-15f);
    EXPECT_EQ(r.z, 0.0);
}

TEST(WrapOntoTube, AgreesWithTheClosedFormToRounding) {
    // new x = (R + z) sin(x / R), new z = (R + z) cos(x / R) - R: the same
    // bend, equal up to the last places, for either sign of R.
    const float points[][3] = {{15.0f, 12.0f, 0.5f},
                               {-30.0f, 40.0f, 2.0f},
                               {7.5f, 3.0f, -1.0f},
                               {10.0f, -10.0f, 0.0f},
                               {3.0f, -25.0f, 1.5f}};
    for (const auto& p : points) {
        const double x = p[0], radius = p[1], z = p[2];
        WrapResult r = wrap_onto_tube(p[0], p[2], p[1]);
        EXPECT_NEAR(r.x, (radius + z) * std::sin(x / radius), 1e-5) << x << " " << radius;
        EXPECT_NEAR(r.z, (radius + z) * std::cos(x / radius) - radius, 1e-12) << x << " " << radius;
    }
}

TEST(WrapOntoTube, NegativeRadiusBendsTheOtherWay) {
    WrapResult r = wrap_onto_tube(10.0f, 0.0f, -10.0f);
    EXPECT_NEAR(r.x, 8.41, 0.005);
    EXPECT_NEAR(r.z, 4.60, 0.005);
}

} // namespace
} // namespace tubewrap
