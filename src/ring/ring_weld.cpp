// The weld planned from the end outlines, each end's points found on the
// other end's edges through a grid of cells, and the cursor that fans the
// facets of split edges.
#include "ring/ring_weld.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace tubewrap {

namespace {

// How far from an edge's line, relative to the largest magnitude M of the
// coordinates involved, a point may lie and still count as on it. An
// exporter puts a point where the exact geometry has it and rounds each
// coordinate to float: half a unit in the last place (ulp) each, so within
// 0.71 ulp of M of the exact point. The edge's ends are rounded alike,
// which moves its line, between them, by no more than they move. A point
// meant to lie on the edge is so within about 1.5 ulp of M; 2^-21 M is 2 to
// 4 ulp of M, room for that and one more rounding (a point worked out in
// float from others), while a real feature of the part lies far beyond.
constexpr double on_line_relative = 0x1p-21;

std::uint32_t bits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

detail::EdgeKey edge_key(bool at_far, const OutlinePoint& from, const OutlinePoint& to) {
    return {at_far ? 1u : 0u, bits(from.y), bits(from.z), bits(to.y), bits(to.z)};
}

bool same_bits(const OutlinePoint& a, const OutlinePoint& b) {
    return bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
}

bool bits_before(const OutlinePoint& a, const OutlinePoint& b) {
    return bits(a.y) != bits(b.y) ? bits(a.y) < bits(b.y) : bits(a.z) < bits(b.z);
}

double magnitude(const OutlinePoint& p) {
    return std::max(std::fabs(static_cast<double>(p.y)), std::fabs(static_cast<double>(p.z)));
}

// The outline points of one end in square cells, so that an edge meets only
// the points of the cells it passes through. The cells are no smaller than
// the mean edge: one edge crosses at most about as many columns of cells as
// there are edges, and all of them together a few each.
struct GridPoint {
    std::int64_t iy, iz;
    OutlinePoint point;
};

struct PointGrid {
    double cell = 1;               // a power of two: a float over it is exact
    double margin = 0;             // at least the on-line bound of any edge and point
    std::vector<GridPoint> points; // sorted by cell
};

bool cell_before(const GridPoint& a, const GridPoint& b) {
    return a.iy != b.iy ? a.iy < b.iy : a.iz < b.iz;
}

// Monotone in v, so a point within [lo, hi] lies in a cell from index(lo)
// to index(hi).
std::int64_t cell_index(double v, double cell) {
    return static_cast<std::int64_t>(std::floor(v / cell));
}

// The grid's scale, shared by both ends. The cell is at least 2^-16 of the
// largest magnitude, so indices stay within 2^17 and a cell is wider than
// several margins.
PointGrid empty_grid(const EndOutlines& outlines) {
    PointGrid grid;
    double largest = 0, length_sum = 0;
    std::size_t count = 0;
    for (const std::vector<OutlineEdge>* edges : {&outlines.near_edges, &outlines.far_edges}) {
        for (const OutlineEdge& e : *edges) {
            largest = std::max({largest, magnitude(e.from), magnitude(e.to)});
            length_sum += std::max(std::fabs(static_cast<double>(e.to.y) - e.from.y),
                                   std::fabs(static_cast<double>(e.to.z) - e.from.z));
            ++count;
        }
    }
    if (count == 0) {
        return grid;
    }
    const double cell = std::max(length_sum / static_cast<double>(count), 0x1p-16 * largest);
    if (cell > 0) { // else every point is at 0, in one cell of any size
        grid.cell = std::ldexp(1.0, std::ilogb(cell) + 1);
    }
    grid.margin = 3 * on_line_relative * largest;
    return grid;
}

PointGrid grid_of(const std::vector<OutlineEdge>& edges, PointGrid grid) {
    std::vector<OutlinePoint> points;
    points.reserve(2 * edges.size());
    for (const OutlineEdge& e : edges) {
        points.push_back(e.from);
        points.push_back(e.to);
    }
    std::sort(points.begin(), points.end(), bits_before);
    points.erase(std::unique(points.begin(), points.end(), same_bits), points.end());
    grid.points.reserve(points.size());
    for (const OutlinePoint& p : points) {
        grid.points.push_back({cell_index(p.y, grid.cell), cell_index(p.z, grid.cell), p});
    }
    std::sort(grid.points.begin(), grid.points.end(), cell_before);
    return grid;
}

// Calls visit(point) for each point of the grid in a cell that the edge,
// widened by the margin on every side, passes through: column by column of
// the axis along which it runs furthest, and in each the rows it crosses.
// A point within the on-line bound (a third of the margin) of the edge lies
// within 2.5 bounds, along the other axis, of the edge clamped to its
// column: the margin leaves room for the rounding of these sums.
template <class Visit>
void visit_near_points(const PointGrid& grid, const OutlineEdge& edge, Visit visit) {
    const double ay = edge.from.y, az = edge.from.z, by = edge.to.y, bz = edge.to.z;
    const bool along_y = std::fabs(by - ay) >= std::fabs(bz - az);
    const double au = along_y ? ay : az, av = along_y ? az : ay;
    const double bu = along_y ? by : bz, bv = along_y ? bz : by;
    const double u_low = std::min(au, bu), u_high = std::max(au, bu);
    const double slope = bu == au ? 0.0 : (bv - av) / (bu - au);
    const double margin = grid.margin;
    const std::int64_t first = cell_index(u_low - margin, grid.cell);
    const std::int64_t last = cell_index(u_high + margin, grid.cell);
    for (std::int64_t c = first; c <= last; ++c) {
        const double cell_low = static_cast<double>(c) * grid.cell;
        const double s0 = std::clamp(cell_low, u_low, u_high);
        const double s1 = std::clamp(cell_low + grid.cell, u_low, u_high);
        const double v0 = av + (s0 - au) * slope, v1 = av + (s1 - au) * slope;
        const std::int64_t row_first = cell_index(std::min(v0, v1) - margin, grid.cell);
        const std::int64_t row_last = cell_index(std::max(v0, v1) + margin, grid.cell);
        for (std::int64_t r = row_first; r <= row_last; ++r) {
            const GridPoint cell{along_y ? c : r, along_y ? r : c, {}};
            auto [begin, end] =
                std::equal_range(grid.points.begin(), grid.points.end(), cell, cell_before);
            for (auto it = begin; it != end; ++it) {
                visit(it->point);
            }
        }
    }
}

struct Inside {
    double along; // how far from the edge's start, in its length squared
    OutlinePoint point;
};

bool inside_before(const Inside& a, const Inside& b) {
    return a.along != b.along ? a.along < b.along : bits_before(a.point, b.point);
}

// One unit in the last place of a finite float's magnitude.
double unit_in_last_place(float v) {
    const float magnitude = std::fabs(v);
    const int exponent = magnitude == 0 ? -126 : std::max(std::ilogb(magnitude), -126);
    return std::ldexp(1.0, exponent - 23);
}

bool within_seam_ulps(float a, float b) {
    const double ulp = unit_in_last_place(std::max(std::fabs(a), std::fabs(b)));
    return std::fabs(static_cast<double>(a) - b) <= seam_ulps * ulp;
}

// The near point a far point is taken for: of the grid's points within
// seam_ulps of it, the nearest, the point itself first; null for none.
// seam_ulps units in the last place are less than the grid's margin, so
// the cells around the point within the margin hold every one.
const OutlinePoint* seam_partner(const PointGrid& near, const OutlinePoint& p) {
    const OutlinePoint* best = nullptr;
    double best_distance = 0;
    const double margin = near.margin;
    for (std::int64_t c = cell_index(p.y - margin, near.cell);
         c <= cell_index(p.y + margin, near.cell); ++c) {
        for (std::int64_t r = cell_index(p.z - margin, near.cell);
             r <= cell_index(p.z + margin, near.cell); ++r) {
            const GridPoint cell{c, r, {}};
            auto [begin, end] =
                std::equal_range(near.points.begin(), near.points.end(), cell, cell_before);
            for (auto it = begin; it != end; ++it) {
                const OutlinePoint& q = it->point;
                if (!within_seam_ulps(p.y, q.y) || !within_seam_ulps(p.z, q.z)) {
                    continue;
                }
                const double dy = static_cast<double>(q.y) - p.y;
                const double dz = static_cast<double>(q.z) - p.z;
                const double distance = dy * dy + dz * dz;
                if (best == nullptr || distance < best_distance ||
                    (distance == best_distance && bits_before(q, *best))) {
                    best = &q;
                    best_distance = distance;
                }
            }
        }
    }
    return best;
}

bool snap_before(const detail::SeamSnap& a, const detail::SeamSnap& b) {
    return bits_before(a.from, b.from);
}

// Each far point within seam_ulps of a near point, once, with that point.
void plan_snaps(const std::vector<OutlineEdge>& far_edges, const PointGrid& near, RingWeld& weld) {
    for (const OutlineEdge& e : far_edges) {
        for (const OutlinePoint& p : {e.from, e.to}) {
            const OutlinePoint* partner = seam_partner(near, p);
            if (partner != nullptr && !same_bits(*partner, p)) {
                weld.snaps.push_back({p, *partner});
            }
        }
    }
    std::sort(weld.snaps.begin(), weld.snaps.end(), snap_before);
    weld.snaps.erase(std::unique(weld.snaps.begin(), weld.snaps.end(),
                                 [](const detail::SeamSnap& a, const detail::SeamSnap& b) {
                                     return same_bits(a.from, b.from);
                                 }),
                     weld.snaps.end());
}

// The point a far point is taken for: its near partner, or itself.
OutlinePoint snapped(const RingWeld& weld, const OutlinePoint& p) {
    const detail::SeamSnap wanted{p, p};
    const auto found = std::lower_bound(weld.snaps.begin(), weld.snaps.end(), wanted, snap_before);
    return found != weld.snaps.end() && same_bits(found->from, p) ? found->to : p;
}

// The far edges as the weld takes them, less those that shrink to a point.
std::vector<OutlineEdge> snapped_edges(const std::vector<OutlineEdge>& edges,
                                       const RingWeld& weld) {
    std::vector<OutlineEdge> taken;
    taken.reserve(edges.size());
    for (const OutlineEdge& e : edges) {
        const OutlineEdge t{snapped(weld, e.from), snapped(weld, e.to)};
        if (!same_bits(t.from, t.to)) {
            taken.push_back(t);
        }
    }
    return taken;
}

// The grid's points strictly inside the edge, from its start to its end.
void points_inside(const PointGrid& grid, const OutlineEdge& edge, std::vector<Inside>& inside) {
    inside.clear();
    const double dy = static_cast<double>(edge.to.y) - edge.from.y;
    const double dz = static_cast<double>(edge.to.z) - edge.from.z;
    const double length_squared = dy * dy + dz * dz;
    if (length_squared == 0) {
        return;
    }
    const double ends = std::max(magnitude(edge.from), magnitude(edge.to));
    visit_near_points(grid, edge, [&](const OutlinePoint& p) {
        const double qy = static_cast<double>(p.y) - edge.from.y;
        const double qz = static_cast<double>(p.z) - edge.from.z;
        const double along = qy * dy + qz * dz;
        if (!(along > 0 && along < length_squared)) {
            return;
        }
        const double across = dy * qz - dz * qy; // the distance times the length
        const double bound = on_line_relative * std::max(ends, magnitude(p));
        if (across * across <= bound * bound * length_squared) {
            inside.push_back({along, p});
        }
    });
    std::sort(inside.begin(), inside.end(), inside_before);
}

// A piece of an outline edge, after splitting, for the matching.
struct Piece {
    detail::EdgeKey key;   // near pieces as they run, far ones reversed
    OutlinePoint from, to; // as the piece runs
    std::size_t order;     // in the order noted
};

bool piece_before(const Piece& a, const Piece& b) {
    return a.key != b.key ? a.key < b.key : a.order < b.order;
}

void add_piece(std::vector<Piece>& pieces, bool at_far, const OutlinePoint& from,
               const OutlinePoint& to) {
    const detail::EdgeKey key = at_far ? edge_key(false, to, from) : edge_key(false, from, to);
    pieces.push_back({key, from, to, pieces.size()});
}

void split_end(const std::vector<OutlineEdge>& edges, bool at_far, const PointGrid& others,
               RingWeld& weld, std::vector<Piece>& pieces, std::vector<Inside>& inside) {
    pieces.reserve(edges.size());
    for (const OutlineEdge& edge : edges) {
        points_inside(others, edge, inside);
        if (inside.empty()) {
            add_piece(pieces, at_far, edge.from, edge.to);
            continue;
        }
        weld.splits.push_back(
            {edge_key(at_far, edge.from, edge.to), weld.split_points.size(), inside.size()});
        OutlinePoint from = edge.from;
        for (const Inside& p : inside) {
            weld.split_points.push_back(p.point);
            add_piece(pieces, at_far, from, p.point);
            from = p.point;
        }
        add_piece(pieces, at_far, from, edge.to);
        weld.added_pieces += inside.size();
    }
}

bool split_before(const detail::EdgeSplit& a, const detail::EdgeSplit& b) {
    return a.edge < b.edge;
}

// An edge noted more than once (by facets of a mesh that is not a simple
// shell) splits alike each time: its points are kept once, for look-up.
void keep_each_split_once(RingWeld& weld) {
    std::stable_sort(weld.splits.begin(), weld.splits.end(), split_before);
    weld.splits.erase(std::unique(weld.splits.begin(), weld.splits.end(),
                                  [](const detail::EdgeSplit& a, const detail::EdgeSplit& b) {
                                      return a.edge == b.edge;
                                  }),
                      weld.splits.end());
    std::vector<OutlinePoint> points;
    for (detail::EdgeSplit& split : weld.splits) {
        const auto begin = weld.split_points.begin() + static_cast<std::ptrdiff_t>(split.first);
        split.first = points.size();
        points.insert(points.end(), begin, begin + static_cast<std::ptrdiff_t>(split.count));
    }
    weld.split_points = std::move(points);
}

bool holds_point(const std::vector<OutlineEdge>& edges, const OutlinePoint& p) {
    return std::any_of(edges.begin(), edges.end(), [&p](const OutlineEdge& e) {
        return same_bits(e.from, p) || same_bits(e.to, p);
    });
}

// Where a piece that the other end lacks shows it: its start, or its end,
// where the other end's outline has no such point; else, both ends being
// shared, its middle, where the other end runs elsewhere.
OutlinePoint where_pieces_differ(const Piece& piece, const std::vector<OutlineEdge>& other) {
    if (!holds_point(other, piece.from)) {
        return piece.from;
    }
    if (!holds_point(other, piece.to)) {
        return piece.to;
    }
    return {static_cast<float>((static_cast<double>(piece.from.y) + piece.to.y) / 2),
            static_cast<float>((static_cast<double>(piece.from.z) + piece.to.z) / 2)};
}

// The outline point of the edges nearest p; false where there are none.
bool nearest_outline_point(const std::vector<OutlineEdge>& edges, const OutlinePoint& p,
                           OutlinePoint& nearest) {
    double best = -1;
    for (const OutlineEdge& e : edges) {
        for (const OutlinePoint& q : {e.from, e.to}) {
            const double dy = static_cast<double>(q.y) - p.y;
            const double dz = static_cast<double>(q.z) - p.z;
            const double distance = dy * dy + dz * dz;
            if (best < 0 || distance < best || (distance == best && bits_before(q, nearest))) {
                best = distance;
                nearest = q;
            }
        }
    }
    return best >= 0;
}

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// Pairs equal pieces, the earliest of each end first; what is left
// unmatched, the earliest of each end.
void first_unmatched(std::vector<Piece>& near_pieces, std::vector<Piece>& far_pieces,
                     std::size_t& near_order, std::size_t& far_order) {
    std::sort(near_pieces.begin(), near_pieces.end(), piece_before);
    std::sort(far_pieces.begin(), far_pieces.end(), piece_before);
    near_order = none;
    far_order = none;
    std::size_t i = 0, j = 0;
    while (i < near_pieces.size() || j < far_pieces.size()) {
        if (j == far_pieces.size() ||
            (i < near_pieces.size() && near_pieces[i].key < far_pieces[j].key)) {
            near_order = std::min(near_order, near_pieces[i++].order);
        } else if (i == near_pieces.size() || far_pieces[j].key < near_pieces[i].key) {
            far_order = std::min(far_order, far_pieces[j++].order);
        } else {
            ++i;
            ++j;
        }
    }
}

const Piece& piece_of_order(const std::vector<Piece>& pieces, std::size_t order) {
    return *std::find_if(pieces.begin(), pieces.end(),
                         [order](const Piece& p) { return p.order == order; });
}

// Whether the edges enclose an area: twice it is the shoelace sum of the
// edges about the first point, which for an edge or a chain of edges run
// both ways (or a point) is 0 but for rounding. Within the rounding of
// exported floats of the sum's terms, it counts as none.
bool encloses_area(const std::vector<OutlineEdge>& edges) {
    if (edges.empty()) {
        return false;
    }
    const double y0 = edges.front().from.y, z0 = edges.front().from.z;
    double sum = 0, terms = 0;
    for (const OutlineEdge& e : edges) {
        const double ay = e.from.y - y0, az = e.from.z - z0;
        const double by = e.to.y - y0, bz = e.to.z - z0;
        sum += ay * bz - by * az;
        terms += std::fabs(ay * bz) + std::fabs(by * az);
    }
    return std::fabs(sum) > on_line_relative * terms;
}

} // namespace

bool plan_ring_weld(const EndOutlines& outlines, RingWeld& weld, WeldFault& fault) {
    weld = RingWeld{};
    fault = WeldFault{};
    // 1. Nothing flat at either end to weld.
    if (outlines.near_walls == 0 && outlines.far_walls == 0 && outlines.near_edges.empty() &&
        outlines.far_edges.empty()) {
        fault.kind = WeldFaultKind::no_flat_ends;
        return false;
    }
    weld.low = outlines.x.low;
    weld.high = outlines.x.high;
    // A part of no width has each wall at both ends.
    weld.dropped_walls =
        outlines.near_walls + (outlines.x.low == outlines.x.high ? 0 : outlines.far_walls);

    // 2. The far points a step or two from near ones taken for them.
    const PointGrid scale = empty_grid(outlines);
    const PointGrid near_points = grid_of(outlines.near_edges, scale);
    plan_snaps(outlines.far_edges, near_points, weld);
    const std::vector<OutlineEdge> far_edges = snapped_edges(outlines.far_edges, weld);

    // 3. Each end's edges split at the other end's points.
    std::vector<Piece> near_pieces, far_pieces;
    std::vector<Inside> inside;
    split_end(outlines.near_edges, false, grid_of(far_edges, scale), weld, near_pieces, inside);
    split_end(far_edges, true, near_points, weld, far_pieces, inside);
    keep_each_split_once(weld);

    // 4. The pieces of one end are those of the other, reversed.
    std::size_t near_order = none, far_order = none;
    first_unmatched(near_pieces, far_pieces, near_order, far_order);
    if (near_order == none && far_order == none) {
        // 5. Matched, the outlines must enclose an area.
        if (!encloses_area(outlines.near_edges)) {
            fault.kind = WeldFaultKind::ends_without_area;
            return false;
        }
        return true;
    }
    const bool at_near = near_order != none;
    const Piece& unmatched =
        at_near ? piece_of_order(near_pieces, near_order) : piece_of_order(far_pieces, far_order);
    const std::vector<OutlineEdge>& other_end = at_near ? far_edges : outlines.near_edges;
    const OutlinePoint where = where_pieces_differ(unmatched, other_end);
    fault = {WeldFaultKind::ends_differ, where.y, where.z};
    OutlinePoint other{};
    fault.other_known = nearest_outline_point(other_end, where, other);
    fault.other_y = other.y;
    fault.other_z = other.z;
    return false;
}

void start_welding(WeldCursor& cursor, const RingWeld& weld, const Facet& facet) {
    cursor.facet = facet;
    cursor.points = nullptr;
    cursor.point_count = 0;
    cursor.plane = 0;
    cursor.pieces = 1;
    cursor.given = 0;
    if (!weld.snaps.empty()) {
        for (Point& corner : cursor.facet.vertices) {
            if (corner.x == weld.high) {
                const OutlinePoint taken = snapped(weld, {corner.y, corner.z});
                corner.y = taken.y;
                corner.z = taken.z;
            }
        }
    }
    const Point* v = cursor.facet.vertices;
    const bool at_low[3] = {v[0].x == weld.low, v[1].x == weld.low, v[2].x == weld.low};
    const bool at_high[3] = {v[0].x == weld.high, v[1].x == weld.high, v[2].x == weld.high};
    const int lows = int{at_low[0]} + int{at_low[1]} + int{at_low[2]};
    const int highs = int{at_high[0]} + int{at_high[1]} + int{at_high[2]};
    if (lows == 3 || highs == 3) {
        cursor.pieces = 0;
        return;
    }
    if (weld.splits.empty() || (lows != 2 && highs != 2)) {
        return;
    }
    // The edge runs from corner k + 1 to k + 2, k being the corner off its
    // plane; the facet is turned to (k + 1, k + 2, k), the same cycle.
    const bool at_far = lows != 2;
    const bool* in = at_far ? at_high : at_low;
    const int k = !in[0] ? 0 : !in[1] ? 1 : 2;
    const Point a = v[(k + 1) % 3], b = v[(k + 2) % 3], c = v[k];
    const detail::EdgeSplit wanted{edge_key(at_far, {a.y, a.z}, {b.y, b.z}), 0, 0};
    const auto found =
        std::lower_bound(weld.splits.begin(), weld.splits.end(), wanted, split_before);
    if (found == weld.splits.end() || found->edge != wanted.edge) {
        return;
    }
    cursor.facet.vertices[0] = a;
    cursor.facet.vertices[1] = b;
    cursor.facet.vertices[2] = c;
    cursor.points = weld.split_points.data() + found->first;
    cursor.point_count = found->count;
    cursor.plane = at_far ? weld.high : weld.low;
    cursor.pieces = found->count + 1;
}

bool next_welded_piece(WeldCursor& cursor, Facet& piece) {
    if (cursor.given == cursor.pieces) {
        return false;
    }
    const std::size_t i = cursor.given++;
    piece = cursor.facet;
    if (cursor.point_count == 0) {
        return true;
    }
    auto split_point = [&cursor](std::size_t j) {
        return Point{cursor.plane, cursor.points[j].y, cursor.points[j].z};
    };
    if (i > 0) {
        piece.vertices[0] = split_point(i - 1);
    }
    if (i < cursor.point_count) {
        piece.vertices[1] = split_point(i);
    }
    return true;
}

} // namespace tubewrap
