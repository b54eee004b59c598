#include "refine/cut_planes.h"

#include <cassert>
#include <cmath>
#include <limits>

namespace tubewrap {

CutStrip cut_strip(const CutPlanes& planes, float x) {
    constexpr float none = std::numeric_limits<float>::infinity();
    const double spacing = planes.spacing;
    if (!std::isfinite(spacing)) {
        return {-none, none};
    }
    assert(spacing > 0.0 && spacing >= finest_spacing(std::fabs(x)));
    // 1. A plane at or below x to start from: the rounded quotient is at
    // most one off, and rounding k * spacing to float keeps the order, so
    // float(k * spacing) <= x for this k.
    double k = std::floor(static_cast<double>(x) / spacing) - 1.0;
    float below = static_cast<float>(k * spacing);
    assert(below <= x);
    // 2. Step up to the first plane above x. Planes are at least 8 units in
    // the last place apart here, so this takes at most three steps.
    for (int step = 0; step < 4; ++step) {
        k += 1.0;
        const float plane = static_cast<float>(k * spacing);
        if (plane > x) {
            return {below, plane};
        }
        below = plane;
    }
    assert(false && "cut planes closer than the spacing allows");
    return {-none, none};
}

} // namespace tubewrap
