#include "conversion/fold_check.h"

#include "refine/refinement_plan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tubewrap {

float rounded_up_float(double value, int least_digits) {
    for (int digits = least_digits; digits <= 9; ++digits) {
        const float shown = static_cast<float>(rounded_up(value, digits));
        if (static_cast<double>(shown) >= value) {
            return shown;
        }
    }
    return std::nextafter(static_cast<float>(value), std::numeric_limits<float>::infinity());
}

FoldCheck check_fold(const Bend& bend, const PartSpan& span, bool whole_facets) {
    FoldCheck check;
    if (!(span.x.low <= span.x.high)) { // no facets
        return check;
    }
    const double radius = bend.radius;
    const double size = std::fabs(radius);
    const bool outside = radius > 0.0;
    // 1. The span in the part's own terms: z is the reach less the radius.
    const double z_low = span.reach.low - radius;
    const double z_high = span.reach.high - radius;
    check.width = static_cast<double>(span.x.high) - span.x.low;
    check.circumference = 2.0 * std::numbers::pi * size;
    check.depth = outside ? -z_low : z_high;
    check.widest = span.widest;
    check.lowest = z_low;
    check.off_surface = z_low != 0.0;
    // 2. The faults: past the axis first, since no tolerance or size of
    // cut mends it; then the overlap, which a ring is meant to have.
    // A corner exactly on the axis may be a cone's tip, sound; past it,
    // the part turns inside out.
    // Corners on it at two x bend into one line, and the faces between
    // them into nothing.
    const bool past_axis = outside ? span.reach.low < 0.0 : span.reach.high > 0.0;
    // Ends that meet to within rounding (the radius that --fit reports,
    // typed back) touch; they do not overlap.
    const bool overlaps = !bend.ring && check.width > check.circumference * (1.0 + 1e-6);
    // Half a turn to within rounding (--angle 180's radius) turns over:
    // the chord then runs through the axis, and the facet has no room.
    const double half_turn = std::numbers::pi * size;
    const bool turns_over = whole_facets && check.widest >= half_turn * (1.0 - 1e-6);
    check.kind = past_axis          ? FoldKind::reaches_axis
                 : span.axis_spread ? FoldKind::collapses
                 : overlaps         ? FoldKind::overlaps_itself
                 : turns_over       ? FoldKind::turns_over
                                    : FoldKind::none;
    if (check.kind == FoldKind::none || bend.ring) {
        return check;
    }
    // 3. The least radius that mends them all: once around at least, the
    // axis beyond the deepest point, and bent whole, every facet within
    // half a turn, by a margin that keeps the digits few.
    const double least_whole = whole_facets ? check.widest / std::numbers::pi * (1.0 + 1e-3) : 0.0;
    check.least_radius =
        std::max({check.width / (2.0 * std::numbers::pi), check.depth * (1.0 + 1e-3), least_whole});
    return check;
}

bool touches_axis(const Bend& bend, const PartSpan& span) {
    return bend.radius > 0.0f ? span.reach.low == 0.0 : span.reach.high == 0.0;
}

} // namespace tubewrap
