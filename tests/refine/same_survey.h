// Two surveys compared field by field, to the bit.
#pragma once

#include "refine/refinement_plan.h"

#include <gtest/gtest.h>

namespace tubewrap {

inline void expect_same_survey(const PartSurvey& a, const PartSurvey& b) {
    EXPECT_EQ(a.facets, b.facets);
    EXPECT_EQ(a.width_sum, b.width_sum);
    EXPECT_EQ(a.largest_x, b.largest_x);
    EXPECT_EQ(a.largest_y, b.largest_y);
    EXPECT_EQ(a.farthest, b.farthest);
    EXPECT_EQ(a.deviation_uncut, b.deviation_uncut);
    EXPECT_EQ(a.deviation_per_width, b.deviation_per_width);
    EXPECT_EQ(a.narrowest_per_deviation, b.narrowest_per_deviation);
    EXPECT_EQ(a.spacing, b.spacing);
    EXPECT_EQ(a.spacing_bound, b.spacing_bound);
}

} // namespace tubewrap
