// Two surveys compared field by field, to the bit.
#pragma once

#include "refine/refinement_plan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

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
    EXPECT_EQ(a.span.widest, b.span.widest);
}

// Every field, each value's bits (so -0 is not 0, and a NaN matches only
// itself): what two ways of surveying the same part must agree on.
inline void expect_identical_survey(const PartSurvey& a, const PartSurvey& b) {
    const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
    const auto float_bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    EXPECT_EQ(bits(a.radius), bits(b.radius));
    EXPECT_EQ(bits(a.tolerance), bits(b.tolerance));
    EXPECT_EQ(bits(a.spacing), bits(b.spacing));
    EXPECT_EQ(a.spacing_bound, b.spacing_bound);
    EXPECT_EQ(bits(a.binding.width), bits(b.binding.width));
    EXPECT_EQ(bits(a.binding.height), bits(b.binding.height));
    EXPECT_EQ(bits(a.binding.normal_x), bits(b.binding.normal_x));
    EXPECT_EQ(bits(a.binding.far_reach), bits(b.binding.far_reach));
    EXPECT_EQ(bits(a.binding.near_reach), bits(b.binding.near_reach));
    EXPECT_EQ(bits(a.deviation_uncut), bits(b.deviation_uncut));
    EXPECT_EQ(bits(a.deviation_per_width), bits(b.deviation_per_width));
    EXPECT_EQ(bits(a.width_sum), bits(b.width_sum));
    EXPECT_EQ(bits(a.largest_x), bits(b.largest_x));
    EXPECT_EQ(bits(a.largest_y), bits(b.largest_y));
    EXPECT_EQ(bits(a.farthest), bits(b.farthest));
    EXPECT_EQ(float_bits(a.span.x.low), float_bits(b.span.x.low));
    EXPECT_EQ(float_bits(a.span.x.high), float_bits(b.span.x.high));
    EXPECT_EQ(bits(a.span.reach.low), bits(b.span.reach.low));
    EXPECT_EQ(bits(a.span.reach.high), bits(b.span.reach.high));
    EXPECT_EQ(float_bits(a.span.widest), float_bits(b.span.widest));
    EXPECT_EQ(bits(a.narrowest_per_deviation), bits(b.narrowest_per_deviation));
    EXPECT_EQ(a.facets, b.facets);
    EXPECT_EQ(bits(a.radius_inverse), bits(b.radius_inverse));
    EXPECT_EQ(bits(a.chord_factor), bits(b.chord_factor));
    EXPECT_EQ(bits(a.twist_factor), bits(b.twist_factor));
}

} // namespace tubewrap
