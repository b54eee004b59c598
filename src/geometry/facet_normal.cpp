#include "geometry/facet_normal.h"

#include <cmath>

namespace tubewrap {

UnitNormal right_hand_normal(const Vector& a, const Vector& b, const Vector& c) {
    const Vector u{b.x - a.x, b.y - a.y, b.z - a.z};
    const Vector v{c.x - a.x, c.y - a.y, c.z - a.z};
    const Vector n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length == 0.0) {
        return {0.0f, 0.0f, 0.0f};
    }
    // One division, not three: the normal is defined this way.
    const double scale = 1.0 / length;
    return {static_cast<float>(n.x * scale), static_cast<float>(n.y * scale),
            static_cast<float>(n.z * scale)};
}

} // namespace tubewrap
