#include "geometry/facet_normal.h"

#include <gtest/gtest.h>

namespace tubewrap {
namespace {

struct Case {
    const char* name;
    Vector a, b, c;
    UnitNormal expected;
};

TEST(RightHandNormal, UnitLengthOnTheSideTheCornerOrderGives) {
    const Case cases[] = {
        {"counter-clockwise from above", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"the same corners clockwise", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {"in the plane y = 0", {0, 0, 0}, {2, 0, 0}, {0, 0, 3}, {0, -1, 0}},
        {"a 3-4-5 slope", {0, 0, 0}, {1, 0, 0}, {0, 3, 4}, {0, -0.8f, 0.6f}},
        {"moved away from the origin", {10, 20, 30}, {11, 20, 30}, {10, 23, 34}, {0, -0.8f, 0.6f}},
        // Cross products of float corners neither underflow nor overflow
        // in double.
        {"the smallest float sides", {0, 0, 0}, {1e-45, 0, 0}, {0, 1e-45, 0}, {0, 0, 1}},
        {"the largest float sides", {-3e38, 0, 0}, {3e38, 0, 0}, {-3e38, 3e38, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        const UnitNormal n = right_hand_normal(c.a, c.b, c.c);
        EXPECT_EQ(n.x, c.expected.x) << c.name;
        EXPECT_EQ(n.y, c.expected.y) << c.name;
        EXPECT_EQ(n.z, c.expected.z) << c.name;
    }
}

TEST(RightHandNormal, DegenerateFacetsGiveZero) {
    const Case cases[] = {
        {"a corner twice", {1, 2, 3}, {1, 2, 3}, {4, 5, 6}, {}},
        {"all corners in one point", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {}},
        {"corners on a line", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {}},
    };
    for (const Case& c : cases) {
        const UnitNormal n = right_hand_normal(c.a, c.b, c.c);
        EXPECT_EQ(n.x, 0.0f) << c.name;
        EXPECT_EQ(n.y, 0.0f) << c.name;
        EXPECT_EQ(n.z, 0.0f) << c.name;
    }
}

} // namespace
} // namespace tubewrap
