#include "refine/cut_planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace tubewrap {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

TEST(CutPlanes, NextPlaneAboveAPoint) {
    struct Case {
        double spacing;
        float x;
        float next;
    };
    const Case cases[] = {
        {1.5, 0.0f, 1.5f},
        {1.5, -0.0f, 1.5f},
        {1.5, 1.5f, 3.0f}, // on a plane: the one after it
        {1.5, -1.5f, 0.0f},
        {1.5, -1.6f, -1.5f},
        {1.5, 1e-30f, 1.5f},
        {1.5, 2.999999f, 3.0f},
        // 0.1 is not a double: the planes are the floats nearest k * 0.1.
        {0.1, 0.3f, 0.4f},
        {0.1, 0.29999998f, 0.3f},
        {0.1, -0.05f, 0.0f},
        {std::numeric_limits<double>::infinity(), 5.0f, infinity}, // no planes
        // Past the float range: no plane left.
        {1e38, 3.3e38f, infinity},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(next_cut_plane(CutPlanes{c.spacing}, c.x), c.next)
            << "spacing " << c.spacing << ", x " << c.x;
    }
}

// Against every candidate k near x, for spacings down to the finest
// allowed: the least float(k * spacing) above x, and the greatest at or
// below it.
TEST(CutPlanes, NextPlaneIsTheLeastAbove) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> position(-1000.0, 1000.0);
    std::uniform_real_distribution<double> scale(0.0, 20.0);
    for (int i = 0; i < 100000; ++i) {
        const float x = static_cast<float>(position(random));
        const double spacing = std::max(std::ldexp(1.0, -static_cast<int>(scale(random))),
                                        finest_spacing(std::fabs(x)));
        float least = infinity;
        float greatest = -infinity;
        const double k0 = std::floor(static_cast<double>(x) / spacing);
        for (double k = k0 - 4; k <= k0 + 4; ++k) {
            const float plane = static_cast<float>(k * spacing);
            if (plane > x && plane < least) {
                least = plane;
            }
            if (plane <= x && plane > greatest) {
                greatest = plane;
            }
        }
        ASSERT_EQ(next_cut_plane(CutPlanes{spacing}, x), least) << x << " " << spacing;
        const CutStrip strip = cut_strip(CutPlanes{spacing}, x);
        ASSERT_EQ(strip.low, greatest) << x << " " << spacing;
        ASSERT_EQ(strip.high, least) << x << " " << spacing;
        ASSERT_TRUE(strip_holds(strip, x));
    }
}

TEST(CutPlanes, WithoutPlanesOneStripHoldsEverything) {
    const CutStrip strip = cut_strip(CutPlanes{}, 5.0f);
    EXPECT_EQ(strip.low, -infinity);
    EXPECT_EQ(strip.high, infinity);
    EXPECT_FALSE(strip_holds(CutStrip{}, 0.0f)); // a strip not yet found holds nothing
}

TEST(CutPlanes, FinestSpacingKeepsPlanesApartInFloats) {
    EXPECT_EQ(finest_spacing(1024.0), 1.0 / 1024.0);
    // At |x| just below 2^k a float's unit in the last place is 2^(k-24);
    // the finest spacing, 2^(k-20), is 16 of them.
    const float x = std::nextafter(1024.0f, 0.0f);
    const double ulp = 1024.0 - x;
    EXPECT_GE(finest_spacing(x) / ulp, 8.0);
}

// A corner within 2^-17 of its largest coordinate of a plane (and within
// 2^-12 of the spacing) is cut as if it lay on it; one farther off keeps
// its x.
TEST(CutPlanes, ACornerWithinReachOfAPlaneIsCutAsOnIt) {
    struct Case {
        const char* what;
        double spacing;
        Point corner;
        float cut_x;
    };
    const float reach_at_20 = 20.0f * 0x1p-17f; // 1.5e-4
    const Case cases[] = {
        {"on a plane", 1.5, {3.0f, 0, 0}, 3.0f},
        {"a unit in the last place above", 1.5, {std::nextafter(3.0f, 4.0f), 0, 0}, 3.0f},
        {"a unit in the last place below", 1.5, {std::nextafter(3.0f, 0.0f), 0, 0}, 3.0f},
        // A sphere's pole, moved to x = 0 in floats: 2^-19 off, while its y
        // is 20, whose unit in the last place that is.
        {"beside x = 0, far along y", 1.5, {0x1p-19f, 20, 0}, 0.0f},
        {"beside x = 0, far along z", 1.5, {-0x1p-19f, 0, -20}, 0.0f},
        {"within reach", 1.5, {1.5f + 0.9f * reach_at_20, 20, 0}, 1.5f},
        {"just past reach", 1.5, {1.5f + 1.1f * reach_at_20, 20, 0}, 1.5f + 1.1f * reach_at_20},
        {"trig noise of a corner at 0", 1.5, {5.05e-16f, -2.75f, 2.725f}, 0.0f},
        {"midway between planes", 1.5, {0.75f, 20, 20}, 0.75f},
        // The reach is at most 2^-12 of the spacing: 2.4e-5 here.
        {"a fine spacing caps the reach", 0.1, {0.3f + 5e-5f, 1000, 0}, 0.3f + 5e-5f},
        {"within the capped reach", 0.1, {0.3f + 1e-5f, 1000, 0}, 0.3f},
        {"no planes", std::numeric_limits<double>::infinity(), {1e-20f, 20, 0}, 1e-20f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cut_x_of(CutPlanes{c.spacing}, c.corner), c.cut_x) << c.what;
    }
}

} // namespace
} // namespace tubewrap
