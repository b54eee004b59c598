// The fits of the face finder, in double: a circle through points of a
// plane, the point nearest a set of lines (a cone's apex), and the
// direction a set of symmetric moments is least spread along.
#pragma once

#include "model/vector3.h"

#include <array>
#include <vector>

namespace tubewrap {

struct Circle {
    double x = 0, y = 0, radius = 0;
    bool found = false; // false for fewer than three points, or all on a line
};

// The circle nearest the points: the algebraic fit, then refined by
// least squares on the distances.
Circle fit_circle(const std::vector<std::array<double, 2>>& points);

struct Line {
    Vector3 point;
    Vector3 direction; // unit
};

// The point nearest all the lines by least squares; false where they are
// all near parallel.
bool nearest_point(const std::vector<Line>& lines, Vector3& point);

// The unit direction of least spread of the unit vectors `v` about their
// mean: square to the plane they lie nearest.
Vector3 least_spread(const std::vector<Vector3>& v);

// Two unit vectors square to `d` and to each other, (u, v, d) right-handed.
void square_basis(const Vector3& d, Vector3& u, Vector3& v);

} // namespace tubewrap
