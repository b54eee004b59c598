#include "conversion/fold_check.h"

#include <gtest/gtest.h>

#include <string>

namespace tubewrap {
namespace {

// A part from x -20 to 20 and z from z_low to z_high, on a tube of this
// radius.
PartSpan span_of(float radius, float z_low, float z_high) {
    PartSpan span;
    widen_span(span, -20.0f, 20.0f, static_cast<double>(radius) + z_low,
               static_cast<double>(radius) + z_high);
    return span;
}

// The suggestion a refusal makes of the least radius: in few digits,
// signed as the bend's; 0 where none is offered (a ring).
float suggested_radius(const FoldCheck& check, float radius) {
    if (check.least_radius == 0.0) {
        return 0.0f;
    }
    const float fitting = rounded_up_float(check.least_radius);
    return radius < 0.0f ? -fitting : fitting;
}

TEST(FoldCheckTest, SoundAndFoldingBends) {
    struct Case {
        std::string name;
        float radius, z_low, z_high;
        bool ring;
        FoldKind kind;
        float fitting; // worked out by hand; 0 where none is offered
    };
    const Case cases[] = {
        {"comfortably sound", 30.0f, 0.0f, 2.0f, false, FoldKind::none, 0.0f},
        // 40 wide fits once around a radius of 40 / (2 pi) = 6.3662.
        {"just once around", 6.37f, 0.0f, 2.0f, false, FoldKind::none, 0.0f},
        {"more than once around", 5.0f, 0.0f, 2.0f, false, FoldKind::overlaps_itself, 6.37f},
        {"inside, more than once", -5.0f, 0.0f, 2.0f, false, FoldKind::overlaps_itself, -6.37f},
        {"a ring may close", 6.3661976f, 0.0f, 2.0f, true, FoldKind::none, 0.0f},
        // The float below 40 / (2 pi), as --fit reports it: once around
        // less a rounding, the ends touch.
        {"the radius a ring reports", 6.3661976f, 0.0f, 2.0f, false, FoldKind::none, 0.0f},
        {"a hair smaller", 6.36619f, 0.0f, 2.0f, false, FoldKind::overlaps_itself, 6.37f},
        // 20 below the surface on a radius of 10: past the axis; the axis
        // must lie beyond 20.
        {"sunk past the axis", 10.0f, -20.0f, -18.0f, false, FoldKind::reaches_axis, 20.1f},
        {"a corner on the axis", 10.0f, -10.0f, 0.0f, false, FoldKind::none, 0.0f},
        {"just past the axis", 10.0f, -10.000001f, 0.0f, false, FoldKind::reaches_axis, 10.1f},
        // Inside, the top reaches for the axis.
        {"inside, too tall", -1.0f, 0.0f, 2.0f, false, FoldKind::reaches_axis, -6.37f},
        {"inside, below the axis", -30.0f, 0.0f, 29.0f, false, FoldKind::none, 0.0f},
        {"a ring too thick", 6.3661976f, -7.0f, 0.0f, true, FoldKind::reaches_axis, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bend bend = plain_bend(c.radius);
        bend.ring = c.ring;
        const FoldCheck check = check_fold(bend, span_of(c.radius, c.z_low, c.z_high), false);
        EXPECT_EQ(check.kind, c.kind);
        EXPECT_EQ(suggested_radius(check, c.radius), c.fitting);
        EXPECT_DOUBLE_EQ(check.width, 40.0);
        EXPECT_EQ(check.off_surface, c.z_low != 0.0f);
    }
}

TEST(FoldCheckTest, TheSuggestionFitsWhenTypedBack) {
    // Widths and depths whose few-digit rounding up is not enough in
    // float, or lands on the depth itself.
    const float z_lows[] = {0.0f, -20.0f, -6.3662f, -100.0f, -1e-5f};
    for (const float z_low : z_lows) {
        SCOPED_TRACE(z_low);
        const FoldCheck refused = check_fold(plain_bend(1e-3f), span_of(1e-3f, z_low, 1.0f), false);
        ASSERT_NE(refused.kind, FoldKind::none);
        const float fitting = suggested_radius(refused, 1e-3f);
        EXPECT_EQ(check_fold(plain_bend(fitting), span_of(fitting, z_low, 1.0f), false).kind,
                  FoldKind::none);
    }
}

// Bent whole, a facet whose corners span half a turn or more becomes a
// chord through or past the axis; cut, or narrower, it is sound.
TEST(FoldCheckTest, FacetsBentWholeTurnOverFromHalfATurn) {
    struct Case {
        std::string name;
        float radius;
        float widest;
        bool whole, ring;
        FoldKind kind;
        float fitting; // worked out by hand; 0 where none is offered
    };
    // The part is 40 wide, 2 tall; half a turn of radius 10 is 31.416.
    const Case cases[] = {
        {"a narrow facet", 10.0f, 5.0f, true, false, FoldKind::none, 0.0f},
        {"just under half a turn", 10.0f, 31.4f, true, false, FoldKind::none, 0.0f},
        {"half a turn", 10.0f, 31.416f, true, false, FoldKind::turns_over, 10.1f},
        // 40 / pi = 12.732, and a thousandth more: 12.745.
        {"the whole width", 10.0f, 40.0f, true, false, FoldKind::turns_over, 12.8f},
        {"the whole width, inside", -10.0f, 40.0f, true, false, FoldKind::turns_over, -12.8f},
        {"the whole width, cut", 10.0f, 40.0f, false, false, FoldKind::none, 0.0f},
        // --angle 180: the radius 40 / pi in float, below or above it.
        {"the angle of half a turn", 12.732395f, 40.0f, true, false, FoldKind::turns_over, 12.8f},
        // Once around, a ring of radius 40 / (2 pi): half a turn is 20.
        {"a ring's facet of half its width", 6.3661976f, 20.0f, true, true, FoldKind::turns_over,
         0.0f},
        {"a ring's narrower facet", 6.3661976f, 19.9f, true, true, FoldKind::none, 0.0f},
        // More than once around: the radius for both.
        {"wider than once around", 5.0f, 40.0f, true, false, FoldKind::overlaps_itself, 12.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bend bend = plain_bend(c.radius);
        bend.ring = c.ring;
        PartSpan span = span_of(c.radius, 0.0f, 2.0f);
        note_facet_width(span, c.widest);
        const FoldCheck check = check_fold(bend, span, c.whole);
        EXPECT_EQ(check.kind, c.kind);
        EXPECT_EQ(suggested_radius(check, c.radius), c.fitting);
        EXPECT_EQ(check.widest, static_cast<double>(c.widest));
        if (c.fitting != 0.0f) { // typed back, sound
            EXPECT_EQ(check_fold(plain_bend(c.fitting), span, c.whole).kind, FoldKind::none);
        }
    }
}

TEST(FoldCheckTest, RoundedUpFloatsStayAtOrAbove) {
    EXPECT_EQ(rounded_up_float(6.36619772), 6.37f);
    EXPECT_EQ(rounded_up_float(20.0), 20.0f);
    // A hair above a round value: its few digits would be below it.
    EXPECT_GE(static_cast<double>(rounded_up_float(20.00001)), 20.00001);
    EXPECT_LT(rounded_up_float(20.00001), 20.0001f);
    EXPECT_GE(static_cast<double>(rounded_up_float(0.1)), 0.1);
}

TEST(FoldCheckTest, NoFacetsNoFold) {
    EXPECT_EQ(check_fold(plain_bend(1.0f), PartSpan{}, true).kind, FoldKind::none);
}

} // namespace
} // namespace tubewrap
