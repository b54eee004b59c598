#include "refine/cut_planes.h"

#include <cassert>
#include <cmath>
#include <limits>

namespace tubewrap {

namespace {

// How near a plane a corner lies on it (cut_x_of).
double on_plane_reach(const CutPlanes& planes, const Point& corner) {
    const double largest =
        std::fmax(std::fabs(corner.x), std::fmax(std::fabs(corner.y), std::fabs(corner.z)));
    return std::fmin(std::ldexp(largest, -17), std::ldexp(planes.spacing, -12));
}

} // namespace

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

float cut_x_of(const CutPlanes& planes, const Point& corner) {
    if (!std::isfinite(planes.spacing)) {
        return corner.x;
    }
    // Within reach of a plane, far less than half a spacing, x / spacing
    // lies that near the plane's k, so rounding it finds the plane.
    const double k = std::round(static_cast<double>(corner.x) / planes.spacing);
    const float plane = static_cast<float>(k * planes.spacing);
    const double off = std::fabs(static_cast<double>(corner.x) - plane);
    return off <= on_plane_reach(planes, corner) ? plane : corner.x;
}

} // namespace tubewrap
