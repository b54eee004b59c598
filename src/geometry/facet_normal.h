// The normal of a triangle from its corners: the facet's side by the
// right-hand rule on the corner order, as STL readers take it.
#pragma once

#include <cmath>

namespace tubewrap {

struct Vector {
    double x, y, z;
};

struct UnitNormal {
    float x, y, z;
};

// (b - a) x (c - a): the normal's direction and twice the facet's area.
// Corners of finite float values cannot overflow or underflow in double.
inline Vector corner_cross_product(const Vector& a, const Vector& b, const Vector& c) {
    const Vector u{b.x - a.x, b.y - a.y, b.z - a.z};
    const Vector v{c.x - a.x, c.y - a.y, c.z - a.z};
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// n times 1 / its length, each part rounded to float; 0 0 0 where n is
// exactly 0 (corners that span no area). A step of its own, so that a
// loop over many facets can keep their square roots and divisions, the
// slow part, in flight together.
inline UnitNormal unit_normal(const Vector& n) {
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length == 0.0) {
        return {0.0f, 0.0f, 0.0f};
    }
    // One division, not three: the normal is defined this way.
    const double scale = 1.0 / length;
    return {static_cast<float>(n.x * scale), static_cast<float>(n.y * scale),
            static_cast<float>(n.z * scale)};
}

// Both steps. Inline: as a call, its corners go through memory just after
// being stored there, and the loads wait for the stores.
inline UnitNormal right_hand_normal(const Vector& a, const Vector& b, const Vector& c) {
    return unit_normal(corner_cross_product(a, b, c));
}

} // namespace tubewrap
