#include "refine/deviation_bound.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tubewrap {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Room for the terms of third order and beyond, which the bound leaves out.
constexpr double higher_order_room = 1.05;

// The bound is a * w^2 + b * w for width w.
struct BoundTerms {
    double a, b;
};

// For a point of a piece, the bent corners' average less the bent point
// is half the second derivative of the bend over the corners' spread:
// -(rho / R^2) dx^2 towards the axis and (2 / R) dx dz around it, with dx
// and dz the corners' offsets, whose spread is at most a quarter of the
// square of the piece's extent. Unbent, the distance from the plane is the
// first against the normal's z and the second against its x scaled by
// R / rho. A normal tilted towards x shrinks as the bend stretches x by
// rho / R, so the bent distance can be larger by that much; the factor
// covers it.
BoundTerms bound_terms(const FacetShape& s, double radius) {
    const double r = std::fabs(radius);
    double stretch = 1.0;
    if (s.far_reach > r) {
        const double squeeze = r / s.far_reach;
        stretch = 1.0 / std::sqrt(1.0 - s.normal_x * s.normal_x * (1.0 - squeeze * squeeze));
    }
    const double scale = higher_order_room * stretch;
    const double a = scale * s.normal_z * s.far_reach / (8.0 * r * r);
    const double twist = s.normal_x * s.height;
    const double b = twist == 0.0 ? 0.0 : scale * twist / (4.0 * s.near_reach);
    return {a, b};
}

} // namespace

FacetShape facet_shape(const Facet& facet, double radius) {
    const Point& p = facet.vertices[0];
    const Point& q = facet.vertices[1];
    const Point& t = facet.vertices[2];
    FacetShape s;
    s.width = std::max({p.x, q.x, t.x}) - static_cast<double>(std::min({p.x, q.x, t.x}));
    const double z_low = std::min({p.z, q.z, t.z});
    const double z_high = std::max({p.z, q.z, t.z});
    s.height = z_high - z_low;
    const double ux = static_cast<double>(q.x) - p.x, uy = static_cast<double>(q.y) - p.y,
                 uz = static_cast<double>(q.z) - p.z;
    const double vx = static_cast<double>(t.x) - p.x, vy = static_cast<double>(t.y) - p.y,
                 vz = static_cast<double>(t.z) - p.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length > 0.0) {
        s.normal_x = std::fabs(nx) / length;
        s.normal_z = std::fabs(nz) / length;
    }
    const double low = radius + z_low, high = radius + z_high;
    s.far_reach = std::max(std::fabs(low), std::fabs(high));
    s.near_reach = (low <= 0.0 && high >= 0.0) ? 0.0 : std::min(std::fabs(low), std::fabs(high));
    return s;
}

double deviation_bound(const FacetShape& shape, double width, double radius) {
    const BoundTerms t = bound_terms(shape, radius);
    const double w = std::min(width, shape.width);
    if (w == 0.0) {
        return 0.0;
    }
    return t.a * w * w + t.b * w;
}

double widest_piece(const FacetShape& shape, double radius, double tolerance) {
    if (deviation_bound(shape, shape.width, radius) <= tolerance) {
        return infinity;
    }
    const BoundTerms t = bound_terms(shape, radius);
    if (std::isinf(t.b)) {
        return 0.0;
    }
    // The positive root of a w^2 + b w = tolerance, in the form that does
    // not cancel.
    return 2.0 * tolerance / (t.b + std::sqrt(t.b * t.b + 4.0 * t.a * tolerance));
}

} // namespace tubewrap
