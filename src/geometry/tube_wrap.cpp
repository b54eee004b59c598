#include "geometry/tube_wrap.h"

#include <cmath>

namespace tubewrap {

TubeAngle tube_angle(float x, float radius) {
    const double r = radius;
    const double q = static_cast<double>(x) / r;
    const double a = half_pi - q;
    return TubeAngle{std::cos(a), std::sin(a)};
}

} // namespace tubewrap
