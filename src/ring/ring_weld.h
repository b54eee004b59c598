// The weld that closes a part one turn wide into a ring: planned once from
// the end outlines, then applied facet by facet. The end walls are dropped,
// and each end's outline edges are split at the other end's points lying on
// them, so that the two ends meet as one chain of shared vertices.
#pragma once

#include "ring/end_outlines.h"
#include "stl/facet.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tubewrap {

enum class WeldFaultKind {
    none,
    no_flat_ends,      // neither end plane holds a wall or an outline edge
    ends_differ,       // the outlines do not match; y, z say where
    ends_without_area, // the outlines enclose nothing: the ends are edges, not faces
};

struct WeldFault {
    WeldFaultKind kind = WeldFaultKind::none;
    float y = 0, z = 0;
    // ends_differ: the other end's outline point nearest there, if it has one.
    bool other_known = false;
    float other_y = 0, other_z = 0;
};

// How far apart a far end's coordinate and the near end's may lie and
// still be taken for one point of the seam: at most this many units in the
// last place of the larger of the two, in y and in z alike. The same
// corner rounded to float by two computations (an exporter that writes
// each end on its own, a hand-made part whose ends were worked out apart)
// lands a step or two apart; a feature of the part lies far beyond.
inline constexpr int seam_ulps = 4;

namespace detail {

// A directed outline edge by the exact bits of its ends' y and z.
struct EdgeKey {
    std::uint32_t far_end = 0; // 0 for the near end, 1 for the far one
    std::uint32_t from_y = 0, from_z = 0, to_y = 0, to_z = 0;
    friend auto operator<=>(const EdgeKey&, const EdgeKey&) = default;
};

// An edge to split, and where its points lie in RingWeld::split_points.
struct EdgeSplit {
    EdgeKey edge;
    std::size_t first = 0, count = 0;
};

// A far end's point taken for the near end's point a few units in the
// last place away.
struct SeamSnap {
    OutlinePoint from, to;
};

} // namespace detail

struct RingWeld {
    float low = 0, high = 0;
    // Far points within seam_ulps of a near point, and that point, sorted
    // by the far point's bits: every corner at the far end bends as it.
    std::vector<detail::SeamSnap> snaps;
    // Each edge to split once, sorted by edge; its points lie strictly
    // inside it, ordered from its `from` to its `to`.
    std::vector<detail::EdgeSplit> splits;
    std::vector<OutlinePoint> split_points;
    // How many more facets the welded mesh has than the input less its
    // walls: one per split point of each facet's edge.
    unsigned long long added_pieces = 0;
    unsigned long long dropped_walls = 0;
};

// Plans the weld from the outlines of all the part's facets (whose
// coordinates are finite, as the readers give them): false, with the
// fault, where the ends cannot be joined.
//  1. Neither end has a wall or an outline edge: no_flat_ends.
//  2. Each far outline point within seam_ulps of a near one, in y and z,
//     is taken for the nearest such (its bits then its place decide ties);
//     a far edge that shrinks to a point goes.
//  3. Each near edge is split at every far outline point lying on it, and
//     each far edge at every near point: strictly between its ends, and as
//     near its line as float rounding of the exported points explains.
//  4. The near pieces, as a multiset of directed edges by exact bits, must
//     be the far pieces reversed: a side face of a consistently turned
//     prism runs a -> b at one end and b -> a at the other. Otherwise
//     ends_differ on the first piece left unmatched, the near ones in the
//     order noted first, then the far ones: at its start, or its end,
//     where the other end lacks that point, else at its middle; with the
//     other end's outline point nearest there.
//  5. The outlines must enclose an area: an end that is an edge (a
//     pyramid's, lying on its side) would pinch the ring to nothing there,
//     its seam edge shared by four facets: ends_without_area.
bool plan_ring_weld(const EndOutlines& outlines, RingWeld& weld, WeldFault& fault);

// One facet's pieces of the welded mesh. Fixed in size: it points into the
// weld, which must outlive it.
struct WeldCursor {
    Facet facet; // turned, where split, so that its edge v0 -> v1 is the one split
    const OutlinePoint* points = nullptr; // that edge's split points, from v0 to v1
    std::size_t point_count = 0;
    float plane = 0;        // the split points' x
    std::size_t pieces = 0; // 0 for a wall, 1 for a facet passed as it is
    std::size_t given = 0;
};

// For the facets that were noted, in any order.
void start_welding(WeldCursor& cursor, const RingWeld& weld, const Facet& facet);

// The next piece, false once all are given: none for a wall (all corners
// at low, or all at high); the facet as it is, its far corners taken for
// the near points they are within seam_ulps of, where it has no edge to
// split; else, for the facet (a, b, c) so taken and turned so that a -> b
// is the edge split at p1 .. pk, the fan (a, p1, c), (p1, p2, c), ...,
// (pk, b, c) with the facet's normal and attribute. A split point has the
// plane's x and the other end's y and z exactly.
bool next_welded_piece(WeldCursor& cursor, Facet& piece);

} // namespace tubewrap
