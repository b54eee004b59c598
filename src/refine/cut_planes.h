// The planes x = k * spacing, k any integer, that cut facets for
// refinement. Fixed for a run, so that both facets of an edge cut it at
// the same places whatever order they come in. A plane lies at the float
// nearest k * spacing, so that a cut point's x is exactly its plane's.
#pragma once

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

} // namespace tubewrap
