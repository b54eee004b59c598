// Any facet and any spacing the plan allows: the cutter gives at most
// 2n + 1 pieces for n planes, each within the facet's box and within one
// strip between neighbouring planes (a corner within rounding of a plane
// counted as on it, as the cuts take it), and two facets of one edge cut
// it at the same points.
#include "refine/cut_planes.h"
#include "refine/facet_cutter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <tuple>

namespace {

using tubewrap::Facet;
using tubewrap::Point;

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

using Corner = std::tuple<float, float, float>;

// The corners of the pieces that lie strictly inside the edge a-b in x,
// its ends taken where the cuts take them (a corner within rounding of a
// plane on it), and on its line, leaving out the corners of both facets,
// which may lie on that line too: the edge's cut points. A sliver's other
// edges may be cut within rounding of this one's line, but only at planes
// strictly between its ends.
std::set<Corner> cut_points_on_edge(const Facet& facet, const tubewrap::CutPlanes& planes,
                                    const Point& a, const Point& b, const Point (&corners)[4]) {
    const float a_x = tubewrap::cut_x_of(planes, a), b_x = tubewrap::cut_x_of(planes, b);
    const float low = std::min(a_x, b_x), high = std::max(a_x, b_x);
    std::set<Corner> on_edge;
    tubewrap::FacetCutter cutter;
    tubewrap::start_cutting(cutter, facet, planes);
    Facet piece;
    while (tubewrap::next_piece(cutter, piece)) {
        for (const Point& p : piece.vertices) {
            const bool corner =
                std::any_of(std::begin(corners), std::end(corners), [&p](const Point& v) {
                    return v.x == p.x && v.y == p.y && v.z == p.z;
                });
            if (corner || !(low < p.x && p.x < high)) {
                continue;
            }
            const Point on = tubewrap::edge_cut_point(a, b, p.x);
            if (on.y == p.y && on.z == p.z) {
                on_edge.insert({p.x, p.y, p.z});
            }
        }
    }
    return on_edge;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    float values[12];
    double spacing = 0.0;
    if (size < sizeof values + sizeof spacing) {
        return 0;
    }
    std::memcpy(values, data, sizeof values);
    std::memcpy(&spacing, data + sizeof values, sizeof spacing);
    float largest = 0.0f;
    for (const float v : values) {
        if (!std::isfinite(v)) {
            return 0;
        }
        largest = std::max(largest, std::fabs(v));
    }
    if (!(spacing > 0.0) || !std::isfinite(spacing) ||
        spacing < tubewrap::finest_spacing(largest)) {
        return 0;
    }
    const tubewrap::CutPlanes planes{spacing};
    const Point a{values[0], values[1], values[2]}, b{values[3], values[4], values[5]},
        c{values[6], values[7], values[8]}, d{values[9], values[10], values[11]};
    Facet facet{};
    facet.vertices[0] = a;
    facet.vertices[1] = b;
    facet.vertices[2] = c;
    const float x_low = std::min({a.x, b.x, c.x}), x_high = std::max({a.x, b.x, c.x});
    std::size_t crossing = 0;
    for (float x = tubewrap::next_cut_plane(planes, x_low); x < x_high;
         x = tubewrap::next_cut_plane(planes, x)) {
        if (++crossing > 4096) {
            return 0; // long enough; the time goes to inputs that differ
        }
    }

    tubewrap::FacetCutter cutter;
    tubewrap::start_cutting(cutter, facet, planes);
    Facet piece;
    std::size_t pieces = 0;
    while (tubewrap::next_piece(cutter, piece)) {
        ++pieces;
        float low = tubewrap::cut_x_of(planes, piece.vertices[0]), high = low;
        for (const Point& p : piece.vertices) {
            const bool inside =
                std::min({a.x, b.x, c.x}) <= p.x && p.x <= x_high &&
                std::min({a.y, b.y, c.y}) <= p.y && p.y <= std::max({a.y, b.y, c.y}) &&
                std::min({a.z, b.z, c.z}) <= p.z && p.z <= std::max({a.z, b.z, c.z});
            if (!inside) {
                fail("a piece's corner lies outside the facet's box");
            }
            low = std::min(low, tubewrap::cut_x_of(planes, p));
            high = std::max(high, tubewrap::cut_x_of(planes, p));
        }
        if (tubewrap::next_cut_plane(planes, low) < high) {
            fail("a piece spans a cut plane");
        }
    }
    if (pieces > 2 * crossing + 1) {
        fail("more pieces than 2n + 1");
    }

    // The neighbour across a-b, turning the other way: the same cut points
    // on that edge.
    Facet neighbour{};
    neighbour.vertices[0] = b;
    neighbour.vertices[1] = a;
    neighbour.vertices[2] = d;
    const Point corners[4] = {a, b, c, d};
    const std::set<Corner> cut = cut_points_on_edge(facet, planes, a, b, corners);
    if (cut != cut_points_on_edge(neighbour, planes, b, a, corners)) {
        fail("the two facets of an edge cut it at different points");
    }
    std::size_t edge_planes = 0;
    const float a_x = tubewrap::cut_x_of(planes, a), b_x = tubewrap::cut_x_of(planes, b);
    for (float x = tubewrap::next_cut_plane(planes, std::min(a_x, b_x)); x < std::max(a_x, b_x);
         x = tubewrap::next_cut_plane(planes, x)) {
        ++edge_planes;
    }
    if (cut.size() > edge_planes) {
        fail("an edge is cut more than once by a plane across it");
    }
    return 0;
}
