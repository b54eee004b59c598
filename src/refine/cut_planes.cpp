#include "refine/cut_planes.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace tubewrap {

namespace {

// How near a plane a corner lies on it (cut_x_of), in products rather
// than calls: the refined passes ask it of every corner of a cut facet.
// Coordinates are finite, as the readers give them.
double on_plane_reach(const CutPlanes& planes, const Point& corner) {
    const double largest = std::max({std::fabs(static_cast<double>(corner.x)),
                                     std::fabs(static_cast<double>(corner.y)),
                                     std::fabs(static_cast<double>(corner.z))});
    return std::min(largest * 0x1p-17, planes.spacing * 0x1p-12);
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
    // lies that near the plane's k, so rounding it finds the plane. The
    // quotient is at most 2^20 in size (finest_spacing): truncating q +- 1/2
    // rounds it.
    const double q = static_cast<double>(corner.x) / planes.spacing;
    const auto k = static_cast<double>(static_cast<long long>(q + std::copysign(0.5, q)));
    const float plane = static_cast<float>(k * planes.spacing);
    const double off = std::fabs(static_cast<double>(corner.x) - plane);
    return off <= on_plane_reach(planes, corner) ? plane : corner.x;
}

} // namespace tubewrap
