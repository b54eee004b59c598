#include "refine/refinement_plan.h"

#include "refine/facet_cutter.h"
#include "refine/same_survey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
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

// Rounding the written points to floats may add 2^-23 times the length of
// (the farthest reach, the largest |y|, the farthest reach plus R): for a
// part 2 thick and 10 long at R = 30, (32, 10, 62).
const double box_rounding = std::ldexp(std::sqrt(32.0 * 32 + 10 * 10 + 62 * 62), -23);

TEST(RefinementPlan, TheBoxIsCutForItsTop) {
    PartSurvey survey = start_survey(30.0, 0.01);
    for (const Facet& facet : box()) {
        survey_facet(survey, facet);
    }
    const RefinementPlan plan = plan_refinement(survey);
    EXPECT_TRUE(plan.coordinates_hold);
    EXPECT_NEAR(plan.rounding, box_rounding, 1e-18);
    // The top, 32 from the axis, binds: 1.05 * 32 w^2 / (8 * 30^2) = 0.01,
    // then narrowed by what rounding leaves of the tolerance.
    const double left = 1.0 - box_rounding / 0.01;
    EXPECT_NEAR(plan.planes.spacing, std::sqrt(0.01 * 7200 / (1.05 * 32)) * left, 1e-12);
    EXPECT_TRUE(plan.resolvable);
    // Eight facets 40 wide: 2 * 320 / 1.4626 + 3 * 12.
    EXPECT_EQ(plan.most_facets, 473u);
    // On average 2 * 320 / 1.4626 + 12 (the tool writes 444).
    EXPECT_EQ(plan.expected_facets, 449u);
    // The walls across y bind first, the top as much; a facet that sets no
    // spacing counts at its bound per width times the spacing, what is
    // left of the tolerance: with rounding, all of it.
    EXPECT_NEAR(plan.deviation, 0.01, 1e-15);
    // 100 facets leave room for 64 beyond three each: pieces 640 / 64 = 10
    // wide, 6.84 times as wide, at 46.7 times the tolerance.
    const double ratio = 10.0 / (std::sqrt(0.01 * 7200 / (1.05 * 32)) * left);
    EXPECT_NEAR(fitting_tolerance(survey, 100),
                box_rounding + (0.01 - box_rounding) * ratio * ratio, 1e-12);
    EXPECT_EQ(fitting_tolerance(survey, 1000), 0.01); // fits already
    EXPECT_LT(fitting_tolerance(survey, 36), 0.0);    // no room at all
    // However coarse the tolerance, the planes stay a quarter turn apart:
    // 2 * 320 / (15 pi) + 36 = 49.6, which the coarsest plan reaches.
    EXPECT_EQ(fewest_facets(survey), 49u);
    PartSurvey coarse = start_survey(30.0, 1e30);
    for (const Facet& facet : box()) {
        survey_facet(coarse, facet);
    }
    EXPECT_EQ(fewest_facets(coarse), 49u);
    EXPECT_EQ(plan_refinement(coarse).most_facets, 49u);
}

TEST(RefinementPlan, PlanesOfConstantXAreNotCut) {
    PartSurvey survey = start_survey(30.0, 0.01);
    survey_facet(survey, facet_of({5, 0, 0}, {5, 10, 0}, {5, 0, 2}));
    const RefinementPlan plan = plan_refinement(survey);
    // Only the quarter turn limits the spacing; the facet strays by rounding only.
    EXPECT_NEAR(plan.planes.spacing, 30.0 * std::numbers::pi / 2 * (1.0 - box_rounding / 0.01),
                1e-12);
    EXPECT_NEAR(plan.deviation, box_rounding, 1e-18);
}

// Where the quick bound of the points' rounding leaves no room in the
// tolerance, the close one decides; below it a tolerance is refused, with
// just above twice the rounding as the tolerance that fits.
TEST(RefinementPlan, TolerancesFinerThanFloatsHoldAreRefused) {
    // Worked out for the box at radius 30: the bend turns at most 2/3 of
    // a radian; the new x is at most 32 * 2/3, y 10, the new z 2 + 32 *
    // (2/3)^2 / 2; the cut point's y and z at most 10 and 2.
    const double new_x = 32.0 * 2 / 3;
    const double new_z = 2.0 + 32.0 * 2 / 9;
    const double close_rounding = std::ldexp(
        std::sqrt(new_x * new_x + 10 * 10 + new_z * new_z) + std::sqrt(10.0 * 10 + 2 * 2), -24);
    struct Case {
        double tolerance;
        bool holds;
        double rounding;
    };
    // 1e-5 is within the quick bound's reach no more (8.4e-6 of 5e-6).
    for (const Case c : {Case{1e-3, true, box_rounding}, Case{1e-5, true, close_rounding},
                         Case{1e-6, false, close_rounding}}) {
        SCOPED_TRACE(c.tolerance);
        PartSurvey survey = start_survey(30.0, c.tolerance);
        for (const Facet& facet : box()) {
            survey_facet(survey, facet);
        }
        const RefinementPlan plan = plan_refinement(survey);
        EXPECT_EQ(plan.coordinates_hold, c.holds);
        EXPECT_NEAR(plan.rounding, c.rounding, 1e-12);
        if (!c.holds) {
            const double fitting = fitting_tolerance(survey, 1000000);
            EXPECT_GT(fitting, 2 * plan.rounding);
            EXPECT_NEAR(fitting, 2 * c.rounding, 1e-12);
        }
    }
}

// A tube so large that the bend is all but flat holds the points as
// closely as the flat part does, whatever the radius term of the quick
// bound says.
TEST(RefinementPlan, LargeTubesHoldThePointsAtTheUsualTolerance) {
    for (const double radius : {5e4, 1e9, -1e9}) {
        SCOPED_TRACE(radius);
        PartSurvey survey = start_survey(radius, 0.01);
        for (const Facet& facet : box()) {
            survey_facet(survey, facet);
        }
        const RefinementPlan plan = plan_refinement(survey);
        EXPECT_TRUE(plan.coordinates_hold);
        // The flat part's coordinates, 20 by 10 by 2, twice over, and the
        // bend's arithmetic in doubles at the radius.
        EXPECT_LT(plan.rounding, 1e-5);
        EXPECT_LE(plan.most_facets, 12u * 5);
    }
}

// A facet no plane need cut, whose bound is above what rounding leaves of
// the tolerance, is cut after all.
TEST(RefinementPlan, RoundingMakesCutsWhereTheToleranceIsTight) {
    // A top 1 wide at z = 2: 1.05 * 32 * 1 / 7200 = 0.004667 at full width.
    const Facet top = facet_of({0, 0, 2}, {1, 0, 2}, {1, 1, 2});
    const double bound = 1.05 * 32 / 7200;
    PartSurvey survey = start_survey(30.0, bound);
    survey_facet(survey, top);
    const RefinementPlan plan = plan_refinement(survey);
    const double rounding = std::ldexp(std::sqrt(32.0 * 32 + 1 + 62 * 62), -23);
    EXPECT_NEAR(plan.planes.spacing, (bound - rounding) / bound, 1e-12);
    EXPECT_LE(plan.deviation, bound);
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

// The expected count against the pieces the cutter gives, on facets of
// all widths at no particular place: near, and never above the bound.
TEST(RefinementPlan, ExpectedCountIsNearWhatTheCutsGive) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const double tolerance : {0.01, 0.001}) {
        PartSurvey survey = start_survey(30.0, tolerance);
        std::vector<Facet> facets;
        for (int i = 0; i < 400; ++i) {
            const float x = 60.0f * (unit(random) - 0.5f);
            const float width = i % 4 == 0 ? 0.1f * unit(random) : 12.0f * unit(random);
            const float y = 10.0f * unit(random);
            const float z = 2.0f * unit(random);
            facets.push_back(facet_of({x, y, z}, {x + width, y + unit(random), z},
                                      {x + width * unit(random), y + 1, z}));
            survey_facet(survey, facets.back());
        }
        const RefinementPlan plan = plan_refinement(survey);
        unsigned long long pieces = 0;
        for (const Facet& facet : facets) {
            FacetCutter cutter;
            start_cutting(cutter, facet, plan.planes);
            for (Facet piece; next_piece(cutter, piece);) {
                ++pieces;
            }
        }
        SCOPED_TRACE("tolerance " + std::to_string(tolerance));
        EXPECT_GT(pieces, 3 * facets.size()); // cut, or the comparison shows little
        EXPECT_NEAR(static_cast<double>(plan.expected_facets), static_cast<double>(pieces),
                    0.05 * static_cast<double>(pieces));
        EXPECT_LE(plan.expected_facets, plan.most_facets);
    }
}

// Runs of facets surveyed as one against each facet surveyed on its own:
// fine meshes near and across the axis, flat and steep, at radii of both
// signs. A run that is taken must leave the survey exactly as the facets
// one by one do; one that is not must leave it untouched. Both must
// happen, or the comparison shows nothing.
TEST(RefinementPlan, ARunTakenAsOneSurveysAsItsFacetsDo) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int taken = 0, not_taken = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const float radius = trial % 5 == 0 ? -20.0f : 20.0f + 200.0f * unit(random);
        const float size = trial % 7 == 0 ? 3.0f : 0.05f + unit(random);
        const float depth = trial % 11 == 0 ? -radius : 5.0f * (unit(random) - 0.5f);
        const float steep = trial % 3 == 0 ? 0.0f : 4.0f * unit(random);
        PartSurvey one_by_one = start_survey(radius, 0.01);
        // A few facets first, so the run meets a survey under way.
        for (int i = 0; i < 3; ++i) {
            const float x = 40.0f * (unit(random) - 0.5f);
            survey_facet(one_by_one,
                         facet_of({x, 0, depth}, {x + size, 0, depth}, {x, size, depth}));
        }
        PartSurvey as_run = one_by_one;
        FacetRun run;
        start_run(run, as_run);
        std::vector<Facet> facets;
        const float x0 = 40.0f * (unit(random) - 0.5f);
        for (std::size_t i = 0; i < facet_run_max; ++i) {
            const std::size_t column = i % 8, row = i / 8; // a grid of facets 8 wide
            const float x = x0 + size * static_cast<float>(column);
            const float y = size * static_cast<float>(row);
            const float z = depth + steep * size * unit(random);
            facets.push_back(facet_of({x, y, z}, {x + size, y, z + steep * size * unit(random)},
                                      {x, y + size, z}));
            add_to_run(run, facets.back());
            survey_facet(one_by_one, facets.back());
        }
        const PartSurvey before = as_run;
        switch (survey_run(as_run, run)) {
        case RunSurvey::taken:
            ++taken;
            break;
        case RunSurvey::taken_but_for_each_bound:
            ++taken;
            for (const Facet& facet : facets) {
                note_quick_bound(as_run, facet);
            }
            break;
        case RunSurvey::not_taken:
            ++not_taken;
            expect_same_survey(as_run, before);
            for (const Facet& facet : facets) {
                survey_facet(as_run, facet);
            }
            break;
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        expect_same_survey(as_run, one_by_one);
    }
    EXPECT_GT(taken, 100);
    EXPECT_GT(not_taken, 100);
}

} // namespace
} // namespace tubewrap
