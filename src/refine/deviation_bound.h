// How far a flat piece of a facet, bent at its corners only, can stray
// from the exact bend of the facet, measured as the unbent distance from
// the facet's plane. The bend curves along x alone: it is linear in y,
// and for a fixed x linear in z. So the stray of a piece comes from its
// width in x, through two second-order terms: the chord below the arc, and
// the twist where the piece also climbs in z as it turns.
#pragma once

#include "refine/corner_extent.h"
#include "stl/facet.h"

#include <algorithm>
#include <cmath>

namespace tubewrap {

// What of a facet the bound needs.
struct FacetShape {
    double width = 0.0;      // x extent
    double height = 0.0;     // z extent
    double normal_x = 0.0;   // |x| of its unit normal, from its corners
    double far_reach = 0.0;  // largest |radius + z| over it: distance from the axis
    double near_reach = 0.0; // smallest, 0 if it reaches the axis
};

FacetShape facet_shape(const Facet& facet, double radius);

// Room for the terms of third order and beyond, which the bound leaves out.
inline constexpr double higher_order_room = 1.05;

// The bound is a * w^2 + b * w for width w.
struct BoundTerms {
    double a, b;
};

// For a point of a piece, the bent corners' average less the bent point
// is half the second derivative of the bend over the corners' spread:
// -(rho / R^2) dx^2 towards the axis and (2 / R) dx dz around it, with dx
// and dz the corners' offsets, whose spread is at most a quarter of the
// square of the piece's extent. The chord's part counts whole, whatever
// the facet's tilt: a facet thin across it (a sliver, or one in a plane of
// constant y) cannot take it up within its plane. The twist's part counts
// against the normal's x, scaled by R / rho: it runs round the tube, along
// the facet where the facet lies across x. A normal tilted towards x
// shrinks as the bend stretches x by rho / R, so the bent distance can be
// larger by that much; the factor covers it.
inline BoundTerms bound_terms(const FacetShape& s, double radius) {
    const double r = std::fabs(radius);
    double stretch = 1.0;
    if (s.far_reach > r) {
        // At normal_x = 1 the factor is rho / R: no square root.
        const double squeeze = r / s.far_reach;
        stretch = s.normal_x == 1.0
                      ? s.far_reach / r
                      : 1.0 / std::sqrt(1.0 - s.normal_x * s.normal_x * (1.0 - squeeze * squeeze));
    }
    const double scale = higher_order_room * stretch;
    const double a = scale * s.far_reach / (8.0 * r * r);
    const double twist = s.normal_x * s.height;
    const double b = twist == 0.0 ? 0.0 : scale * twist / (4.0 * s.near_reach);
    return {a, b};
}

// The shape from the corners' extent alone, its normal taken as the one
// that strays most (along x): a bound for any facet of that extent,
// found without the normal. Inline, since the survey asks it of every facet.
inline FacetShape facet_extent(const Facet& facet, double radius) {
    const Point& p = facet.vertices[0];
    const Point& q = facet.vertices[1];
    const Point& t = facet.vertices[2];
    FacetShape s;
    s.width = greatest_of(p.x, q.x, t.x) - static_cast<double>(least_of(p.x, q.x, t.x));
    const double z_low = least_of(p.z, q.z, t.z);
    const double z_high = greatest_of(p.z, q.z, t.z);
    s.height = z_high - z_low;
    s.normal_x = 1.0;
    const double low = radius + z_low, high = radius + z_high;
    s.far_reach = std::max(std::fabs(low), std::fabs(high));
    s.near_reach = (low <= 0.0 && high >= 0.0) ? 0.0 : std::min(std::fabs(low), std::fabs(high));
    return s;
}

// The bound for pieces at most `width` wide in x.
inline double deviation_bound(const FacetShape& shape, double width, double radius) {
    const BoundTerms t = bound_terms(shape, radius);
    const double w = std::min(width, shape.width);
    if (w == 0.0) {
        return 0.0;
    }
    return t.a * w * w + t.b * w;
}

// The widest pieces whose bound is at most `tolerance`: +infinity for a
// facet that no width strays (one in a plane of constant x, say).
double widest_piece(const FacetShape& shape, double radius, double tolerance);

} // namespace tubewrap
