// The part's span on the tube, which says whether its bend folds.
#pragma once

#include "stl/extent.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tubewrap {

// The extremes of a part's corners that say whether its bend folds: x
// from least to greatest, and the signed distance from the tube's axis,
// radius + z, from least to greatest (past the axis, its sign flips).
// Corners on the axis itself all bend to the axis: at one x (a cone's
// tip) that is sound, at two the part collapses there. A facet bent whole
// stays a flat chord, which turns over once its corners span half a turn:
// so the widest facet's extent in x is kept too.
struct PartSpan {
    Range<float> x;
    Range<double> reach;
    float widest = 0.0f; // the greatest x less the least of any one facet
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
    widen(span.x, x_low, x_high);
    widen(span.reach, reach_low, reach_high);
}

// One facet's extent in x, its greatest less its least in float: within
// a few parts in 10^8 of it, far finer than any verdict it serves, and the
// cheapest on the paths that take every facet.
inline void note_facet_width(PartSpan& span, float width) {
    span.widest = std::max(span.widest, width);
}

} // namespace tubewrap
