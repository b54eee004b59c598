// Noting each facet's share of the end outlines.
#include "ring/end_outlines.h"

#include <algorithm>

namespace tubewrap {

namespace {

void note_at_plane(float plane, const Facet& facet, std::vector<OutlineEdge>& edges,
                   unsigned long long& walls) {
    const Point* v = facet.vertices;
    const bool in[3] = {v[0].x == plane, v[1].x == plane, v[2].x == plane};
    const int count = int{in[0]} + int{in[1]} + int{in[2]};
    if (count == 3) {
        ++walls;
        return;
    }
    if (count != 2) {
        return;
    }
    // The corner off the plane is k; the cycle runs on from it through the
    // other two, k + 1 -> k + 2.
    const int k = !in[0] ? 0 : !in[1] ? 1 : 2;
    const Point& from = v[(k + 1) % 3];
    const Point& to = v[(k + 2) % 3];
    edges.push_back({{from.y, from.z}, {to.y, to.z}});
}

} // namespace

void note_outline_facet(EndOutlines& outlines, const Facet& facet) {
    const Point* v = facet.vertices;
    const float low = std::min(v[0].x, std::min(v[1].x, v[2].x));
    const float high = std::max(v[0].x, std::max(v[1].x, v[2].x));
    if (low < outlines.x.low) {
        outlines.x.low = low;
        outlines.near_edges.clear();
        outlines.near_walls = 0;
    }
    if (high > outlines.x.high) {
        outlines.x.high = high;
        outlines.far_edges.clear();
        outlines.far_walls = 0;
    }
    note_at_plane(outlines.x.low, facet, outlines.near_edges, outlines.near_walls);
    note_at_plane(outlines.x.high, facet, outlines.far_edges, outlines.far_walls);
}

} // namespace tubewrap
