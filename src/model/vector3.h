// Arithmetic on the double-precision vectors of the face finder.
#pragma once

#include "model/round_face.h"
#include "stl/facet.h"

#include <cmath>

namespace tubewrap {

inline Vector3 to_vector(const Point& p) {
    return {p.x, p.y, p.z};
}

inline Vector3 operator+(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

inline Vector3 operator-(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vector3 operator*(double s, const Vector3& a) {
    return {s * a.x, s * a.y, s * a.z};
}

inline double dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double length_of(const Vector3& a) {
    return std::sqrt(dot(a, a));
}

// The length of (x, y): a model's sizes are far from where squaring
// overflows, so without hypot's care, which costs several times more.
inline double planar_length(double x, double y) {
    return std::sqrt(x * x + y * y);
}

// `a` of unit length; a zero vector stays zero.
inline Vector3 unit(const Vector3& a) {
    const double l = length_of(a);
    return l > 0 ? (1.0 / l) * a : a;
}

// The part of `a` square to the unit vector `d`.
inline Vector3 across(const Vector3& a, const Vector3& d) {
    return a - dot(a, d) * d;
}

} // namespace tubewrap
