// The least and the greatest of a facet's three corner values, as
// std::min and std::max of the three give them (the first of equal
// values, so -0 and 0 keep their order), in two comparisons each: the
// initializer-list forms compile to a loop, and these run for every facet.
#pragma once

#include <algorithm>
#include <limits>

namespace tubewrap {

inline float least_of(float a, float b, float c) {
    return std::min(a, std::min(b, c));
}

inline float greatest_of(float a, float b, float c) {
    return std::max(a, std::max(b, c));
}

// The extremes of a part's corners that say whether its bend folds: x
// from least to greatest, and the signed distance from the tube's axis,
// radius + z, from least to greatest (past the axis, its sign flips).
struct PartSpan {
    float x_low = std::numeric_limits<float>::infinity();
    float x_high = -std::numeric_limits<float>::infinity();
    double reach_low = std::numeric_limits<double>::infinity();
    double reach_high = -std::numeric_limits<double>::infinity();
};

inline void widen_span(PartSpan& span, float x_low, float x_high, double reach_low,
                       double reach_high) {
    span.x_low = std::min(span.x_low, x_low);
    span.x_high = std::max(span.x_high, x_high);
    span.reach_low = std::min(span.reach_low, reach_low);
    span.reach_high = std::max(span.reach_high, reach_high);
}

inline void widen_span(PartSpan& span, const PartSpan& other) {
    widen_span(span, other.x_low, other.x_high, other.reach_low, other.reach_high);
}

} // namespace tubewrap
