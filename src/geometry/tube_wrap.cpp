#include "geometry/tube_wrap.h"

#include "sine_cosine/sine_cosine.h"

namespace tubewrap {

TubeAngle tube_angle(float x, float radius) {
    const double r = radius;
    const double q = static_cast<double>(x) / r;
    const double a = half_pi - q;
    // Correctly rounded, so the written digits do not depend on the
    // platform's libm.
    const SineCosine angle = correctly_rounded_sin_cos(a);
    return TubeAngle{angle.cos, angle.sin};
}

} // namespace tubewrap
