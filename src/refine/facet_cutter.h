// Cuts a facet by the cut planes into triangles: each strip between
// neighbouring planes is a convex piece of at most five corners, fanned
// into triangles. One strip at a time, so memory does not grow with the
// facet's width. A point where an edge meets a plane depends on that edge
// and plane alone, and a corner within rounding of a plane lies on it
// (cut_x_of) whichever facet it belongs to, so the two facets of an edge
// cut it alike: a closed mesh stays closed.
#pragma once

#include "refine/corner_extent.h"
#include "refine/cut_planes.h"
#include "stl/facet.h"

#include <algorithm>
#include <limits>

namespace tubewrap {

inline constexpr int piece_corners_max = 5;

struct FacetCutter {
    Facet facet;
    CutPlanes planes;
    float corner_x[3] = {};  // each corner's x as the cuts take it (cut_x_of)
    float x_max = 0.0f;      // the greatest of them
    float strip_low = 0.0f;  // -infinity for the first strip
    float strip_high = 0.0f; // +infinity for the last
    bool strips_left = false;
    Point corners[piece_corners_max];
    int corner_count = 0;
    int fanned = 0; // triangles of the current piece given so far
};

inline float x_min_of(const Facet& facet) {
    return least_of(facet.vertices[0].x, facet.vertices[1].x, facet.vertices[2].x);
}

inline float x_max_of(const Facet& facet) {
    return greatest_of(facet.vertices[0].x, facet.vertices[1].x, facet.vertices[2].x);
}

// Whether any plane passes strictly between the facet's corners in x. A
// plane that does may lie within rounding of a corner, and then cut
// nothing there (cuts_facet).
bool needs_cuts(const Facet& facet, const CutPlanes& planes);

// The same for facet after facet: `strip` keeps the planes around the last
// least x looked up, which most neighbours in a fine mesh share, so that
// they need no division.
inline bool needs_cuts(const Facet& facet, const CutPlanes& planes, CutStrip& strip) {
    const float low = x_min_of(facet);
    if (!strip_holds(strip, low)) {
        strip = cut_strip(planes, low);
    }
    return strip.high < x_max_of(facet);
}

void start_cutting(FacetCutter& cutter, const Facet& facet, const CutPlanes& planes);

// Whether any plane passes strictly between the corners as the cuts take
// them: where none does (the only planes the facet crosses lie within
// rounding of its corners), the one piece is the facet.
inline bool cuts_facet(const FacetCutter& cutter) {
    return cutter.strip_high != std::numeric_limits<float>::infinity();
}

// The next triangle, from left to right, with the facet's normal and
// attribute and its corners in the facet's turning order; false once all
// are given. A facet no plane cuts comes out as it went in.
bool next_piece(FacetCutter& cutter, Facet& piece);

// Where the edge between a and b meets the plane x = plane, which lies
// strictly between their x: the same bits whichever end comes first.
Point edge_cut_point(const Point& a, const Point& b, float plane);

} // namespace tubewrap
