// Whether a bend keeps the part sound: a part wider than the tube's
// circumference would overlap itself, one that reaches the tube's axis
// would turn inside out or collapse there, and a facet bent whole that
// spans half a turn or more becomes a chord across the axis, turned over.
// Decided from the part's span (its least and greatest x, its reach from
// the axis, its widest facet), which the survey or the conversion
// gathers, before the output is put in place.
#pragma once

#include "conversion/bend.h"
#include "refine/corner_extent.h"

namespace tubewrap {

enum class FoldKind {
    none,
    overlaps_itself, // wider than once around (not a ring)
    reaches_axis,    // a point past the tube's axis
    collapses,       // corners on the axis at more than one x, bent into one line
    turns_over,      // bent whole, a facet spans half a turn or more
};

struct FoldCheck {
    FoldKind kind = FoldKind::none;
    double width = 0.0;         // along the bend
    double circumference = 0.0; // of the tube at its radius
    double depth = 0.0;         // how far the part reaches from the surface towards the axis
    double widest = 0.0;        // the widest facet along the bend
    // The least radius that bends the part soundly, unsigned and before
    // it is rounded to a suggestion (see rounded_up_float); 0 for a ring,
    // whose radius its width sets.
    double least_radius = 0.0;
    bool off_surface = false; // the lowest point is not on the surface
    double lowest = 0.0;      // its z
};

// `whole_facets`: every facet is bent whole (-t 0), none cut.
FoldCheck check_fold(const Bend& bend, const PartSpan& span, bool whole_facets);

// Whether the span reaches the axis without passing it: then only its
// corners on the axis tell whether the part collapses there.
bool touches_axis(const Bend& bend, const PartSpan& span);

// The shortest value of `least_digits` or more significant digits at or
// above `value` that single precision holds at or above it too: a
// suggestion that, typed back, still fits.
float rounded_up_float(double value, int least_digits = 3);

} // namespace tubewrap
