// The least and the greatest of a facet's three corner values, as
// std::min and std::max of the three give them (the first of equal
// values, so -0 and 0 keep their order), in two comparisons each: the
// initializer-list forms compile to a loop, and these run for every facet.
#pragma once

#include <algorithm>
#include <cmath>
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
// Corners on the axis itself all bend to the axis: at one x (a cone's
// tip) that is sound, at two the part collapses there.
struct PartSpan {
    float x_low = std::numeric_limits<float>::infinity();
    float x_high = -std::numeric_limits<float>::infinity();
    double reach_low = std::numeric_limits<double>::infinity();
    double reach_high = -std::numeric_limits<double>::infinity();
    float axis_x = std::numeric_limits<float>::quiet_NaN(); // of the first corner on the axis
    bool axis_spread = false; // corners on the axis at more than one x
};

// Whether a span reaching from `low` to `high` may hold a corner on the
// axis, so that its corners are to be looked at one by one.
inline bool may_touch_axis(double low, double high) {
    return low <= 0.0 && high >= 0.0;
}

inline void note_axis_corner(PartSpan& span, float x) {
    if (std::isnan(span.axis_x)) {
        span.axis_x = x;
    } else if (x != span.axis_x) {
        span.axis_spread = true;
    }
}

inline void widen_span(PartSpan& span, float x_low, float x_high, double reach_low,
                       double reach_high) {
    span.x_low = std::min(span.x_low, x_low);
    span.x_high = std::max(span.x_high, x_high);
    span.reach_low = std::min(span.reach_low, reach_low);
    span.reach_high = std::max(span.reach_high, reach_high);
}

} // namespace tubewrap
