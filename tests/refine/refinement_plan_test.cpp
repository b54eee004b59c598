#include "refine/refinement_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tubewrap {
namespace {

Facet facet_of(Point a, Point b, Point c) {
    Facet facet;
    facet.vertices[0] = a;
    facet.vertices[1] = b;
    facet.vertices[2] = c;
    return facet;
}

// The 40 x 10 x 2 box, x from -20 to 20, as two triangles a side.
std::vector<Facet> box() {
    const Point quads[6][4] = {
        {{-20, 0, 0}, {-20, 0, 2}, {-20, 10, 2}, {-20, 10, 0}},
        {{20, 0, 0}, {20, 10, 0}, {20, 10, 2}, {20, 0, 2}},
        {{-20, 0, 0}, {20, 0, 0}, {20, 0, 2}, {-20, 0, 2}},
        {{-20, 10, 0}, {-20, 10, 2}, {20, 10, 2}, {20, 10, 0}},
        {{-20, 0, 0}, {-20, 10, 0}, {20, 10, 0}, {20, 0, 0}},
        {{-20, 0, 2}, {20, 0, 2}, {20, 10, 2}, {-20, 10, 2}},
    };
    std::vector<Facet> facets;
    for (const auto& q : quads) {
        facets.push_back(facet_of(q[0], q[1], q[2]));
        facets.push_back(facet_of(q[0], q[2], q[3]));
    }
    return facets;
}

TEST(RefinementPlan, TheBoxIsCutForItsTop) {
    PartSurvey survey = start_survey(30.0, 0.01);
    for (const Facet& facet : box()) {
        survey_facet(survey, facet);
    }
    const RefinementPlan plan = plan_refinement(survey);
    // The top, 32 from the axis, binds: 1.05 * 32 w^2 / (8 * 30^2) = 0.01.
    EXPECT_NEAR(plan.planes.spacing, std::sqrt(0.01 * 7200 / (1.05 * 32)), 1e-12);
    EXPECT_TRUE(plan.resolvable);
    // Eight facets 40 wide: 2 * 320 / 1.46385 + 3 * 12.
    EXPECT_EQ(plan.most_facets, 473u);
    EXPECT_NEAR(plan.deviation, 0.01, 1e-15);
    // 100 facets leave room for 64 beyond three each: pieces 640 / 64 = 10
    // wide, 6.83 times as wide, at 46.7 times the tolerance.
    EXPECT_EQ(fitting_tolerance(survey, 100), 0.47);
    EXPECT_EQ(fitting_tolerance(survey, 1000), 0.01); // fits already
    EXPECT_LT(fitting_tolerance(survey, 36), 0.0);    // no room at all
}

TEST(RefinementPlan, PlanesOfConstantXAreNotCut) {
    PartSurvey survey = start_survey(30.0, 0.01);
    survey_facet(survey, facet_of({5, 0, 0}, {5, 10, 0}, {5, 0, 2}));
    const RefinementPlan plan = plan_refinement(survey);
    // Only the quarter turn limits the spacing.
    EXPECT_NEAR(plan.planes.spacing, 30.0 * M_PI / 2, 1e-12);
    EXPECT_EQ(plan.deviation, 0.0);
}

TEST(RefinementPlan, CutsBelowSinglePrecisionAreRefused) {
    // 1e6 from x = 0, a float's step is 1/16; cuts of 1e-4 are finer.
    PartSurvey survey = start_survey(30.0, 1e-9);
    survey_facet(survey, facet_of({1e6f, 0, 2}, {1e6f + 1, 0, 2}, {1e6f + 1, 1, 2}));
    EXPECT_FALSE(plan_refinement(survey).resolvable);
}

TEST(RefinementPlan, RoundedUpKeepsABound) {
    struct Case {
        double value;
        int digits;
        double rounded;
    };
    const Case cases[] = {
        {0.010000000000000002, 3, 0.01}, // a hair above: the round value
        {0.0046671, 2, 0.0047},          {0.0046, 2, 0.0046},
        {123456.0, 2, 130000.0},         {9.96, 2, 10.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rounded_up(c.value, c.digits), c.rounded) << c.value;
    }
}

} // namespace
} // namespace tubewrap
