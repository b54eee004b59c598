#include "refine/deviation_bound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tubewrap {
namespace {

Facet facet_of(Point a, Point b, Point c) {
    Facet facet;
    facet.vertices[0] = a;
    facet.vertices[1] = b;
    facet.vertices[2] = c;
    return facet;
}

struct Bent {
    double x, y, z;
};

Bent bend(double x, double y, double z, double r) {
    return {(r + z) * std::sin(x / r), y, (r + z) * std::cos(x / r) - r};
}

// The distance from the plane through p with unit normal n of the
// unbent midpoint of the chord between the bends of a and b.
double chord_stray(const Bent& a, const Bent& b, double r, const double (&p)[3],
                   const double (&n)[3]) {
    const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2, mz = (a.z + b.z) / 2;
    const double x = r * std::atan2(mx, mz + r);
    const double z = std::hypot(mx, mz + r) - r;
    return std::fabs((x - p[0]) * n[0] + (my - p[1]) * n[1] + (z - p[2]) * n[2]);
}

TEST(DeviationBound, ChordOfAFlatTop) {
    // z = 2 at R = 30: the chord of a piece w wide sags rho (1 - cos(w / 2R))
    // below the arc, rho = 32; the bound is rho w^2 / 8R^2 with 5% room.
    const Facet top = facet_of({0, 0, 2}, {40, 0, 2}, {40, 10, 2});
    const FacetShape shape = facet_shape(top, 30.0);
    EXPECT_EQ(shape.width, 40.0);
    EXPECT_EQ(shape.far_reach, 32.0);
    EXPECT_NEAR(deviation_bound(shape, 1.5, 30.0), 1.05 * 32 * 2.25 / 7200, 1e-15);
    const double sag = 32 * (1 - std::cos(1.5 / 60));
    EXPECT_GT(deviation_bound(shape, 1.5, 30.0), sag);
    EXPECT_LT(deviation_bound(shape, 1.5, 30.0), 1.1 * sag);
    // The widest piece is where the bound meets the tolerance.
    EXPECT_NEAR(widest_piece(shape, 30.0, 0.0105), 1.5, 1e-12);
    // Negative radius: the same distances from the axis.
    EXPECT_NEAR(widest_piece(facet_shape(facet_of({0, 0, -2}, {40, 0, -2}, {40, 10, -2}), -30.0),
                             -30.0, 0.0105),
                1.5, 1e-12);
}

TEST(DeviationBound, NoWidthStraysAPlaneOfConstantX) {
    const Facet cases[] = {
        facet_of({5, 0, 0}, {5, 10, 0}, {5, 0, 2}), // x = 5: stays a plane through the axis
        facet_of({1, 1, 1}, {1, 1, 1}, {1, 1, 1}),  // no area
    };
    for (const Facet& facet : cases) {
        EXPECT_EQ(widest_piece(facet_shape(facet, 30.0), 30.0, 1e-6),
                  std::numeric_limits<double>::infinity());
    }
}

// A wall in the plane y = 0 stays in its plane, but its chords fall short
// of the arc within it, where no bent point lies: it is cut as a top 32
// from the axis is.
TEST(DeviationBound, AWallAcrossYIsCutForItsChord) {
    const Facet wall = facet_of({0, 0, 0}, {40, 0, 0}, {40, 0, 2});
    EXPECT_NEAR(widest_piece(facet_shape(wall, 30.0), 30.0, 0.0105), 1.5, 1e-12);
}

// Slanted facets, where the piece climbs as it turns: the bound covers the
// stray of a chord across the piece, measured by bending and unbending,
// and is not far above it.
TEST(DeviationBound, CoversTheTwistOfASlantedFacet) {
    struct Case {
        double run, rise; // the slope: z climbs rise over run in x
    };
    const Case cases[] = {{1.5, 2.0}, {2.0, 2.0}, {0.5, 2.0}, {4.0, 1.0}};
    const double r = 30.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        const Facet slope =
            facet_of({0, 0, 0}, {static_cast<float>(c.run), 0, static_cast<float>(c.rise)},
                     {static_cast<float>(c.run), 10, static_cast<float>(c.rise)});
        const FacetShape shape = facet_shape(slope, r);
        const double length = std::hypot(c.run, c.rise);
        const double n[3] = {-c.rise / length, 0, c.run / length};
        const double origin[3] = {0, 0, 0};
        const double stray = chord_stray(bend(0, 0, 0, r), bend(c.run, 0, c.rise, r), r, origin, n);
        const double bound = deviation_bound(shape, c.run, r);
        EXPECT_GE(bound, stray);
        EXPECT_LE(bound, 1.5 * stray);
    }
}

} // namespace
} // namespace tubewrap
