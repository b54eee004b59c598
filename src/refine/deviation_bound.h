// How far a flat piece of a facet, bent at its corners only, can stray
// from the exact bend of the facet, measured as the unbent distance from
// the facet's plane. The bend curves along x alone: it is linear in y,
// and for a fixed x linear in z. So the stray of a piece comes from its
// width in x, through two second-order terms: the chord below the arc, and
// the twist where the piece also climbs in z as it turns.
#pragma once

#include "stl/facet.h"

namespace tubewrap {

// What of a facet the bound needs.
struct FacetShape {
    double width = 0.0;     // x extent
    double height = 0.0;    // z extent
    double normal_x = 0.0;  // |x| of its unit normal, from its corners
    double normal_z = 0.0;  // |z| of its unit normal
    double far_reach = 0.0; // largest |radius + z| over it: distance from the axis
    double near_reach = 0.0; // smallest, 0 if it reaches the axis
};

FacetShape facet_shape(const Facet& facet, double radius);

// The bound for pieces at most `width` wide in x.
double deviation_bound(const FacetShape& shape, double width, double radius);

// The widest pieces whose bound is at most `tolerance`: +infinity for a
// facet that no width strays (one in a plane of constant x, say).
double widest_piece(const FacetShape& shape, double radius, double tolerance);

} // namespace tubewrap
