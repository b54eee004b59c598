/*
 * Works out how wide a facet's pieces may be. facet_shape takes facet_extent's shape and swaps its
 * assumed worst normal for the facet's own normal x. widest_piece then solves the bound a w^2 + b
 * w for the widest width within the tolerance.
 */
#include "refine/deviation_bound.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tubewrap {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

FacetShape facet_shape(const Facet& facet, double radius) {
    FacetShape s = facet_extent(facet, radius);
    const Point& p = facet.vertices[0];
    const Point& q = facet.vertices[1];
    const Point& t = facet.vertices[2];
    const double ux = static_cast<double>(q.x) - p.x, uy = static_cast<double>(q.y) - p.y,
                 uz = static_cast<double>(q.z) - p.z;
    const double vx = static_cast<double>(t.x) - p.x, vy = static_cast<double>(t.y) - p.y,
                 vz = static_cast<double>(t.z) - p.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A facet of no area has no normal: 0 drops its twist term (b = 0).
    s.normal_x = length > 0.0 ? std::fabs(nx) / length : 0.0;
    return s;
}

double widest_piece(const FacetShape& shape, double radius, double tolerance) {
    // The whole facet is within tolerance, so it needs no cut.
    if (deviation_bound(shape, shape.width, radius) <= tolerance) {
        return infinity;
    }
    const BoundTerms t = bound_terms(shape, radius);
    // A twisted facet that reaches the axis (near_reach 0) strays at any width, so no width holds.
    if (std::isinf(t.b)) {
        return 0.0;
    }
    // The positive root of a w^2 + b w = tolerance, in the form that does
    // not cancel.
    return 2.0 * tolerance / (t.b + std::sqrt(t.b * t.b + 4.0 * t.a * tolerance));
}

} // namespace tubewrap
