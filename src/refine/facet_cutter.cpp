#include "refine/facet_cutter.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace tubewrap {

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

bool strictly_between(float x, float a, float b) {
    return a < b ? a < x && x < b : b < x && x < a;
}

void add_corner(FacetCutter& c, const Point& p) {
    assert(c.corner_count < piece_corners_max);
    c.corners[c.corner_count++] = p;
}

// The facet's boundary within low <= x <= high, in its turning order: the
// corners inside, and where each edge crosses the strip's planes, all by
// the corners' x as the cuts take them. A plane strictly between two of
// those lies strictly between the corners' own x too, at least a spacing
// from where any corner was moved, so the cut point is the edge's own.
void clip_to_strip(FacetCutter& c) {
    c.corner_count = 0;
    c.fanned = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const float px = c.corner_x[i];
        const float qx = c.corner_x[j];
        if (c.strip_low <= px && px <= c.strip_high) {
            add_corner(c, c.facet.vertices[i]);
        }
        const bool rightwards = px < qx;
        const float first = rightwards ? c.strip_low : c.strip_high;
        const float second = rightwards ? c.strip_high : c.strip_low;
        for (const float plane : {first, second}) {
            if (strictly_between(plane, px, qx)) {
                add_corner(c, edge_cut_point(c.facet.vertices[i], c.facet.vertices[j], plane));
            }
        }
    }
}

// The strip's right end: the plane, or none where the plane lies at or
// past the facet's right end.
float strip_end(float plane, float x_max) {
    if (plane < x_max) {
        return plane;
    }
    return infinity;
}

void next_strip(FacetCutter& c) {
    if (c.strip_high == infinity) {
        c.strips_left = false;
        return;
    }
    c.strip_low = c.strip_high;
    c.strip_high = strip_end(next_cut_plane(c.planes, c.strip_low), c.x_max);
}

} // namespace

Point edge_cut_point(const Point& a, const Point& b, float plane) {
    // The end with the smaller x first: both facets of the edge agree on it.
    const Point& left = a.x < b.x ? a : b;
    const Point& right = a.x < b.x ? b : a;
    const double t =
        (static_cast<double>(plane) - left.x) / (static_cast<double>(right.x) - left.x);
    // Rounding can carry the point a hair past an end (where the ends are
    // far apart in size): kept between them, as the exact point is.
    auto between = [t](float from, float to) {
        const double value = from + t * (static_cast<double>(to) - from);
        return static_cast<float>(std::clamp(value, static_cast<double>(std::min(from, to)),
                                             static_cast<double>(std::max(from, to))));
    };
    return {plane, between(left.y, right.y), between(left.z, right.z)};
}

bool needs_cuts(const Facet& facet, const CutPlanes& planes) {
    return next_cut_plane(planes, x_min_of(facet)) < x_max_of(facet);
}

void start_cutting(FacetCutter& cutter, const Facet& facet, const CutPlanes& planes) {
    cutter.facet = facet;
    cutter.planes = planes;
    for (int i = 0; i < 3; ++i) {
        cutter.corner_x[i] = cut_x_of(planes, facet.vertices[i]);
    }
    const float* x = cutter.corner_x;
    cutter.x_max = greatest_of(x[0], x[1], x[2]);
    cutter.strip_low = -infinity;
    cutter.strip_high = strip_end(next_cut_plane(planes, least_of(x[0], x[1], x[2])), cutter.x_max);
    cutter.strips_left = true;
    cutter.corner_count = 0;
    cutter.fanned = 0;
}

bool next_piece(FacetCutter& cutter, Facet& piece) {
    // A piece whose fan is used up (or a first call) moves on to the next
    // strip; a strip of fewer than three corners (a facet of no area) gives
    // none.
    while (cutter.fanned + 2 >= cutter.corner_count) {
        if (!cutter.strips_left) {
            return false;
        }
        clip_to_strip(cutter);
        next_strip(cutter);
    }
    const int i = ++cutter.fanned;
    piece.normal = cutter.facet.normal;
    piece.attribute = cutter.facet.attribute;
    piece.vertices[0] = cutter.corners[0];
    piece.vertices[1] = cutter.corners[i];
    piece.vertices[2] = cutter.corners[i + 1];
    return true;
}

} // namespace tubewrap
