// The normal of a triangle from its corners: the facet's side by the
// right-hand rule on the corner order, as STL readers take it.
#pragma once

namespace tubewrap {

struct Vector {
    double x, y, z;
};

struct UnitNormal {
    float x, y, z;
};

// (b - a) x (c - a) times 1 / its length, each part rounded to float;
// 0 0 0 where the corners span no area (the cross product is exactly 0).
// Corners of finite float values cannot overflow or underflow in double.
UnitNormal right_hand_normal(const Vector& a, const Vector& b, const Vector& c);

} // namespace tubewrap
