// The outlines a part leaves in its two end planes, x = least x and
// x = greatest x, once the facets lying wholly in them (its end walls) are
// taken away: noted facet by facet, in any order, for the weld that closes
// a full turn into a ring.
#pragma once

#include "stl/extent.h"
#include "stl/facet.h"

#include <limits>
#include <vector>

namespace tubewrap {

struct OutlinePoint {
    float y, z;
};

struct OutlineEdge {
    OutlinePoint from, to; // in the facet's turning order
};

struct EndOutlines {
    // The least and greatest x of any corner seen so far.
    Range<float> x;
    std::vector<OutlineEdge> near_edges; // in x == low, of facets not wholly in it
    std::vector<OutlineEdge> far_edges;  // likewise at x == high
    unsigned long long near_walls = 0;   // facets lying wholly in x == low
    unsigned long long far_walls = 0;    // and in x == high
};

// Notes one facet. A facet that reaches a new low (or high) clears what
// was kept for the old one, keeping the capacity. A facet with exactly two
// corners in an end plane gives the edge between them, directed as the
// facet's cycle v0 -> v1 -> v2 -> v0 runs; one with all three is a wall.
// The two planes are noted independently, so a facet spanning the whole
// width (or a part of no width) counts at both.
void note_outline_facet(EndOutlines& outlines, const Facet& facet);

} // namespace tubewrap
