// Tube geometry: bends one vertex of a flat part onto a circular tube whose
// axis is parallel to Y, through x = 0, z = -radius.
#pragma once

#include <cmath>

namespace tubewrap {

// The double nearest to pi/2 (0x3FF921FB54442D18). Slightly below pi/2, so
// a vertex at x = 0 gets a tiny non-zero new x; that is part of the output.
inline constexpr double half_pi = 1.5707963267948966;

struct WrapResult {
    float x;  // new x, rounded to single precision
    double z; // new z, at the full precision of the computation
};

// Where along the tube a vertex lands: the cosine and sine of the angle
// that its arc length x gives. It depends on x alone, so a memo of it
// serves every vertex of the same x, whatever its height.
struct TubeAngle {
    double cos_a;
    double sin_a;
};

TubeAngle tube_angle(float x, float radius);

// A vertex at height z above the surface, placed at that angle.
inline WrapResult place_on_tube(const TubeAngle& angle, float z, float radius) {
    // The order of operations fixes the written digits; the closed form
    // (R + z) * sin(x / R) differs in the last places.
    const double r = radius;
    const double s = r + static_cast<double>(z);
    const double new_x = s * angle.cos_a;
    const double new_z = s * angle.sin_a - r;
    return WrapResult{static_cast<float>(new_x), new_z};
}

// x is arc length along the tube surface, z the height above it; y is
// untouched and so not passed. Pure: no state, no failure.
inline WrapResult wrap_onto_tube(float x, float z, float radius) {
    return place_on_tube(tube_angle(x, radius), z, radius);
}

// Whether the bent point is within single precision. The new z is written
// as a double but kept, and read back by any STL reader, as a float: past
// float range it is infinite there.
inline bool bend_fits_single_precision(const WrapResult& bent) {
    return std::isfinite(bent.x) && std::isfinite(static_cast<float>(bent.z));
}

} // namespace tubewrap
