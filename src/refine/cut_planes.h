// The planes x = k * spacing, k any integer, that cut facets for
// refinement. Fixed for a run, so that both facets of an edge cut it at
// the same places whatever order they come in. A plane lies at the float
// nearest k * spacing, so that a cut point's x is exactly its plane's.
#pragma once

#include "stl/facet.h"

#include <cmath>
#include <limits>

namespace tubewrap {

struct CutPlanes {
    double spacing = std::numeric_limits<double>::infinity(); // > 0; infinite: no planes
};

// The finest spacing allowed for a part whose |x| reaches `largest_x`: at
// least 8 units in the last place of every x, so that neighbouring planes
// stay apart in single precision and are found in a few steps.
inline double finest_spacing(double largest_x) {
    return std::ldexp(largest_x, -20);
}

// The planes around a point: the greatest at or below it and the least
// above it, each infinite where there is none.
struct CutStrip {
    float low = std::numeric_limits<float>::infinity(); // holds no point until found
    float high = -std::numeric_limits<float>::infinity();
};

// The strip that holds x. Valid for spacing >= finest_spacing(|x|).
CutStrip cut_strip(const CutPlanes& planes, float x);

// The least plane above x, or +infinity where there is none. Valid as
// cut_strip is.
inline float next_cut_plane(const CutPlanes& planes, float x) {
    return cut_strip(planes, x).high;
}

// Whether x lies in the strip: then the least plane above x is its high
// one, with no plane between to find.
inline bool strip_holds(const CutStrip& strip, float x) {
    return strip.low <= x && x < strip.high;
}

// The x at which the cuts take a corner: that of a plane it lies within
// rounding of, else its own. A plane passing nearer a corner than 2^-17
// of its largest coordinate (64 to 128 units in its last place) would
// cut each of the corner's edges within rounding of it, and those cut
// points, each rounded on its own, would be written as one point in any
// pattern: pieces folded onto one another, edges that four facets share.
// Farther off, the cut points of two of its edges lie more than a unit in
// the last place apart unless the edges' slopes against x differ by less
// than 1/64. The reach is at most 2^-12 of the spacing: the pieces at
// such a corner reach past their plane by as much, which widens their
// deviation bound by under 0.1%, far inside the 5% room it keeps. Valid
// as cut_strip is.
float cut_x_of(const CutPlanes& planes, const Point& corner);

} // namespace tubewrap
