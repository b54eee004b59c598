#include "geometry/tube_wrap.h"

#include <cmath>

namespace tubewrap {

WrapResult wrap_onto_tube(float x, float z, float radius) {
    // The order of operations below is what fixes the written digits; the
    // closed form (R + z) * sin(x / R) differs in the last places.
    const double r = radius;
    const double s = r + static_cast<double>(z);
    const double q = static_cast<double>(x) / r;
    const double a = half_pi - q;
    const double new_x = s * std::cos(a);
    const double new_z = s * std::sin(a) - r;
    return WrapResult{static_cast<float>(new_x), new_z};
}

} // namespace tubewrap
