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

// x is arc length along the tube surface, z the height above it; y is
// untouched and so not passed. Pure: no state, no failure.
WrapResult wrap_onto_tube(float x, float z, float radius);

// Whether the bent point is within single precision. The new z is written
// as a double but kept, and read back by any STL reader, as a float: past
// float range it is infinite there.
inline bool bend_fits_single_precision(const WrapResult& bent) {
    return std::isfinite(bent.x) && std::isfinite(static_cast<float>(bent.z));
}

} // namespace tubewrap
