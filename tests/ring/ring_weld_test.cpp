// The weld of a part one turn wide: slabs built here from their end cross
// sections must come out as one closed shell once the far end is laid on
// the near one, ends that differ are refused where they differ, and the
// cursor fans a split edge's facet in its turning order.
#include "ring/ring_weld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

using Ring = std::vector<OutlinePoint>; // a cross section, counter-clockwise in (y, z)

Facet triangle(Point a, Point b, Point c, std::uint16_t attribute = 0) {
    Facet facet;
    facet.normal = {0.5f, 0.25f, 0.125f};
    facet.vertices[0] = a;
    facet.vertices[1] = b;
    facet.vertices[2] = c;
    facet.attribute = attribute;
    return facet;
}

Point at(float x, const OutlinePoint& p) {
    return {x, p.y, p.z};
}

// Each corner's place along the ring as a fraction of its perimeter, and 1
// to close it: rings of one shape put the corners they share at one place.
std::vector<double> ring_places(const Ring& ring) {
    std::vector<double> places{0.0};
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const OutlinePoint& p = ring[i];
        const OutlinePoint& q = ring[(i + 1) % ring.size()];
        places.push_back(places.back() + std::hypot(double{q.y} - p.y, double{q.z} - p.z));
    }
    for (double& place : places) {
        place /= places.back();
    }
    return places;
}

// The side between cross section a at x = xa and b at xb > xa, which start
// at the same corner: each triangle steps along one ring or the other,
// facing out.
void add_side(std::vector<Facet>& facets, const Ring& a, float xa, const Ring& b, float xb) {
    const std::vector<double> pa = ring_places(a), pb = ring_places(b);
    const std::size_t n = a.size(), m = b.size();
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (j == m || (i < n && pa[i + 1] <= pb[j + 1])) {
            facets.push_back(triangle(at(xa, a[i]), at(xa, a[(i + 1) % n]), at(xb, b[j % m])));
            ++i;
        } else {
            facets.push_back(triangle(at(xa, a[i % n]), at(xb, b[(j + 1) % m]), at(xb, b[j])));
            ++j;
        }
    }
}

// An end wall fanned from the ring's first corner, facing -x at the near
// end and +x at the far one.
void add_wall(std::vector<Facet>& facets, const Ring& ring, float x, bool at_far) {
    for (std::size_t k = 1; k + 1 < ring.size(); ++k) {
        const Point p = at(x, ring[0]), q = at(x, ring[k]), r = at(x, ring[k + 1]);
        facets.push_back(at_far ? triangle(p, q, r) : triangle(p, r, q));
    }
}

// A closed slab from x = 0 to x = 10 with these end sections, and the far
// one at x = 4 and 7: no facet spans the width, and with x = 10 laid on
// x = 0 the three stretches of side meet only end to end.
std::vector<Facet> slab(const Ring& near_section, const Ring& far_section) {
    std::vector<Facet> facets;
    add_wall(facets, near_section, 0, false);
    add_side(facets, near_section, 0, far_section, 4);
    add_side(facets, far_section, 4, far_section, 7);
    add_side(facets, far_section, 7, far_section, 10);
    add_wall(facets, far_section, 10, true);
    return facets;
}

EndOutlines outlines_of(const std::vector<Facet>& facets) {
    EndOutlines outlines;
    for (const Facet& facet : facets) {
        note_outline_facet(outlines, facet);
    }
    return outlines;
}

std::vector<Facet> welded(const std::vector<Facet>& facets, const RingWeld& weld) {
    std::vector<Facet> pieces;
    WeldCursor cursor;
    Facet piece;
    for (const Facet& facet : facets) {
        start_welding(cursor, weld, facet);
        while (next_welded_piece(cursor, piece)) {
            pieces.push_back(piece);
        }
    }
    return pieces;
}

std::array<std::uint32_t, 3> bits(const Point& p) {
    return {std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y),
            std::bit_cast<std::uint32_t>(p.z)};
}

bool same_bits(const Facet& a, const Facet& b) {
    for (int i = 0; i < 3; ++i) {
        if (bits(a.vertices[i]) != bits(b.vertices[i])) {
            return false;
        }
    }
    return bits(a.normal) == bits(b.normal) && a.attribute == b.attribute;
}

// "" when every directed edge, by the exact bits of its ends, occurs once
// and its reverse once: a closed shell without T-junctions. Else the
// first edge that fails.
std::string unmatched_edge(const std::vector<Facet>& facets) {
    using End = std::array<std::uint32_t, 3>;
    std::map<std::pair<End, End>, int> count;
    for (const Facet& f : facets) {
        for (int i = 0; i < 3; ++i) {
            ++count[{bits(f.vertices[i]), bits(f.vertices[(i + 1) % 3])}];
        }
    }
    for (const auto& [edge, n] : count) {
        const auto reverse = count.find({edge.second, edge.first});
        if (n != 1 || reverse == count.end() || reverse->second != 1) {
            std::ostringstream out;
            out << "edge from (" << std::bit_cast<float>(edge.first[0]) << ", "
                << std::bit_cast<float>(edge.first[1]) << ", "
                << std::bit_cast<float>(edge.first[2]) << ") to ("
                << std::bit_cast<float>(edge.second[0]) << ", "
                << std::bit_cast<float>(edge.second[1]) << ", "
                << std::bit_cast<float>(edge.second[2]) << ") " << n << " times";
            return out.str();
        }
    }
    return "";
}

// Twice the vector area, in double.
std::array<double, 3> twice_area(const Facet& f) {
    const Point &a = f.vertices[0], &b = f.vertices[1], &c = f.vertices[2];
    const double u[3] = {double{b.x} - a.x, double{b.y} - a.y, double{b.z} - a.z};
    const double v[3] = {double{c.x} - a.x, double{c.y} - a.y, double{c.z} - a.z};
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Pieces that turn as the facet does and cover it, with its normal and
// attribute.
void expect_fan_covers(const Facet& facet, const std::vector<Facet>& pieces) {
    const std::array<double, 3> whole = twice_area(facet);
    std::array<double, 3> sum{};
    for (const Facet& piece : pieces) {
        const std::array<double, 3> part = twice_area(piece);
        EXPECT_GT(dot(part, whole), 0.0) << "turned over, or of no area";
        EXPECT_EQ(piece.attribute, facet.attribute);
        EXPECT_TRUE(bits(piece.normal) == bits(facet.normal));
        for (std::size_t k = 0; k < 3; ++k) {
            sum[k] += part[k];
        }
    }
    // Split points that rounding left off the edge, by under 1.5 units in
    // the last place of the largest coordinate, leave a sliver between
    // the pieces and the facet: the edge's length times twice that, at most.
    double longest = 0, largest = 0;
    for (int i = 0; i < 3; ++i) {
        const Point& p = facet.vertices[i];
        const Point& q = facet.vertices[(i + 1) % 3];
        longest =
            std::max(longest, std::hypot(double{q.x} - p.x, double{q.y} - p.y, double{q.z} - p.z));
        largest = std::max({largest, std::fabs(double{p.y}), std::fabs(double{p.z})});
    }
    const double sliver = longest * 4 * largest * 0x1p-23;
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(sum[k], whole[k], sliver) << k;
    }
}

const Ring box = {{0, 0}, {4, 0}, {4, 2}, {0, 2}};

struct DottedSections {
    Ring near_section, far_section;
    unsigned long long added_pieces;
};

// A many-sided section of uneven sides around a centre, each side with
// points at eighths of the way along, rounded to float as an exporter
// rounds them, which one end or the other or both have. A point of one
// end alone splits the other end's edge once.
DottedSections dotted_sections(double centre_y, double centre_z, double radius) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> jitter(0.0, 0.8);
    std::uniform_int_distribution<int> which(0, 3); // neither, near, far, both
    const int sides = 24;
    Ring corners;
    for (int k = 0; k < sides; ++k) {
        const double angle = 2 * std::numbers::pi * (k + jitter(random)) / sides;
        corners.push_back({static_cast<float>(centre_y + radius * std::cos(angle)),
                           static_cast<float>(centre_z + radius * std::sin(angle))});
    }
    DottedSections sections{{}, {}, 0};
    for (int k = 0; k < sides; ++k) {
        const OutlinePoint a = corners[static_cast<std::size_t>(k)];
        const OutlinePoint b = corners[static_cast<std::size_t>((k + 1) % sides)];
        sections.near_section.push_back(a);
        sections.far_section.push_back(a);
        for (int eighth = 1; eighth < 8; ++eighth) {
            const double t = eighth / 8.0;
            const OutlinePoint p{static_cast<float>(a.y + t * (double{b.y} - a.y)),
                                 static_cast<float>(a.z + t * (double{b.z} - a.z))};
            const int w = which(random);
            if (w == 1 || w == 3) {
                sections.near_section.push_back(p);
            }
            if (w == 2 || w == 3) {
                sections.far_section.push_back(p);
            }
            sections.added_pieces += w == 1 || w == 2 ? 1 : 0;
        }
    }
    return sections;
}

TEST(RingWeld, SlabsWeldIntoOneClosedShell) {
    const float just_above_2 = std::nextafter(2.0f, 3.0f);
    const float just_past_1002 = std::nextafter(1002.0f, 2000.0f);
    const float just_below_4 = std::nextafter(4.0f, 0.0f);
    const Ring square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    const DottedSections dotted = dotted_sections(30, 10, 20);
    const DottedSections dotted_far_out = dotted_sections(5000, -3000, 2);
    struct Case {
        const char* name;
        Ring near_section, far_section;
        unsigned long long added_pieces; // one per point an edge is split at
    };
    const Case cases[] = {
        {"ends alike", box, box, 0},
        {"a point on the near top edge only", {{0, 0}, {4, 0}, {4, 2}, {1, 2}, {0, 2}}, box, 1},
        {"two points on it", {{0, 0}, {4, 0}, {4, 2}, {3, 2}, {1, 2}, {0, 2}}, box, 2},
        // The far top edges split at (1, 2) and (3, 2), the near top edge
        // from (3, 2) at (2, 2), the near right edge at (4, 1).
        {"points on both ends, apart",
         {{0, 0}, {4, 0}, {4, 2}, {3, 2}, {1, 2}, {0, 2}},
         {{0, 0}, {4, 0}, {4, 1}, {4, 2}, {2, 2}, {0, 2}},
         4},
        // (2, 2) lies on the slanted edge from (4, 3) to (0, 1); a unit in
        // the last place off it is what rounding would leave.
        {"a point a unit in the last place off a slanted edge",
         {{0, 0}, {4, 0}, {4, 3}, {0, 1}},
         {{0, 0}, {4, 0}, {4, 3}, {2, just_above_2}, {0, 1}},
         1},
        {"the same far from the axis",
         {{1000, 0}, {1004, 0}, {1004, 3}, {1000, 1}},
         {{1000, 0}, {1004, 0}, {1004, 3}, {just_past_1002, 2}, {1000, 1}},
         1},
        // A level edge at a round height, which any binary grid of cells
        // has a cell boundary along, and a point just below it.
        {"a point a unit in the last place below a level edge",
         square,
         {{0, 0}, {4, 0}, {4, 4}, {1, just_below_4}, {0, 4}},
         1},
        {"many points of either end on many sides", dotted.near_section, dotted.far_section,
         dotted.added_pieces},
        {"the same, small and far from the axis", dotted_far_out.near_section,
         dotted_far_out.far_section, dotted_far_out.added_pieces},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Facet> facets = slab(c.near_section, c.far_section);
        ASSERT_EQ(unmatched_edge(facets), "") << "the flat slab is not closed";
        // Noted from the far end back, welded from the near end on.
        EndOutlines outlines;
        for (auto it = facets.rbegin(); it != facets.rend(); ++it) {
            note_outline_facet(outlines, *it);
        }
        RingWeld weld;
        WeldFault fault;
        ASSERT_TRUE(plan_ring_weld(outlines, weld, fault)) << fault.y << " " << fault.z;
        EXPECT_EQ(fault.kind, WeldFaultKind::none);
        EXPECT_EQ(weld.low, 0.0f);
        EXPECT_EQ(weld.high, 10.0f);
        EXPECT_EQ(weld.added_pieces, c.added_pieces);
        EXPECT_EQ(weld.splits.empty(), c.added_pieces == 0);
        const unsigned long long walls = c.near_section.size() - 2 + c.far_section.size() - 2;
        EXPECT_EQ(weld.dropped_walls, walls);

        std::vector<Facet> pieces;
        std::size_t fanned = 0;
        WeldCursor cursor;
        for (const Facet& facet : facets) {
            start_welding(cursor, weld, facet);
            Facet piece;
            std::vector<Facet> of_facet;
            while (next_welded_piece(cursor, piece)) {
                of_facet.push_back(piece);
            }
            if (of_facet.size() == 1) {
                EXPECT_TRUE(same_bits(of_facet[0], facet));
            }
            if (of_facet.size() > 1) {
                ++fanned;
                expect_fan_covers(facet, of_facet);
            }
            pieces.insert(pieces.end(), of_facet.begin(), of_facet.end());
        }
        EXPECT_EQ(fanned > 0, c.added_pieces > 0);
        EXPECT_EQ(pieces.size(), facets.size() - walls + c.added_pieces);
        // A turn later the far end is the near one.
        for (Facet& piece : pieces) {
            for (Point& v : piece.vertices) {
                if (v.x == 10.0f) {
                    v.x = 0.0f;
                }
            }
        }
        EXPECT_EQ(unmatched_edge(pieces), "");
    }
}

TEST(RingWeld, EndsThatDifferAreRefusedWhereTheyDiffer) {
    struct Case {
        const char* name;
        EndOutlines outlines;
        float y, z; // where the first edge left unmatched shows it
        bool other_known;
        float other_y, other_z; // the other end's outline point nearest there
    };
    EndOutlines far_extra;
    far_extra.x.low = 0;
    far_extra.x.high = 10;
    far_extra.near_edges = {{{0, 0}, {1, 0}}};
    far_extra.far_edges = {{{1, 0}, {0, 0}}, {{5, 5}, {6, 6}}};
    EndOutlines one_end_bare = far_extra;
    one_end_bare.far_edges.clear();
    const Case cases[] = {
        // The near top edge, from its right end, has no twin at z = 3.
        {"a taller far end", outlines_of(slab(box, {{0, 0}, {4, 0}, {4, 3}, {0, 3}})), 4, 2, true,
         4, 3},
        // The near top edge holds until the rib rises from it.
        {"a rib across the near end",
         outlines_of(
             slab({{0, 0}, {4, 0}, {4, 2}, {3, 2}, {3, 2.5f}, {1, 2.5f}, {1, 2}, {0, 2}}, box)),
         3, 2, true, 4, 2},
        // Both ends of the near edge are the far end's too: its middle.
        {"a point clearly off a slanted edge",
         outlines_of(
             slab({{0, 0}, {4, 0}, {4, 3}, {0, 1}}, {{0, 0}, {4, 0}, {4, 3}, {2, 2.01f}, {0, 1}})),
         2, 2, true, 2, 2.01f},
        {"an edge the far end has alone", far_extra, 5, 5, true, 1, 0},
        {"one end bare", one_end_bare, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RingWeld weld;
        WeldFault fault;
        EXPECT_FALSE(plan_ring_weld(c.outlines, weld, fault));
        EXPECT_EQ(fault.kind, WeldFaultKind::ends_differ);
        EXPECT_EQ(fault.y, c.y);
        EXPECT_EQ(fault.z, c.z);
        EXPECT_EQ(fault.other_known, c.other_known);
        EXPECT_EQ(fault.other_y, c.other_y);
        EXPECT_EQ(fault.other_z, c.other_z);
    }
}

// A float `steps` units in the last place from v, down for a negative count.
float steps_from(float v, int steps) {
    for (int i = 0; i < std::abs(steps); ++i) {
        v = std::nextafter(v, steps > 0 ? std::numeric_limits<float>::infinity()
                                        : -std::numeric_limits<float>::infinity());
    }
    return v;
}

// A slab's far end a few float steps from its near end: within seam_ulps
// (up or down, and -0 for 0) its corners are the near end's points, and
// the ring closes bit for bit; a step further, the ends differ, and the
// other end's value there is told with the near one's.
TEST(RingWeld, FarPointsAFewStepsFromNearOnesAreTakenForThem) {
    const Ring square = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
    for (int steps = 0; steps <= seam_ulps + 1; ++steps) {
        SCOPED_TRACE(steps);
        const Ring moved = {{-0.0f, 0},
                            {4, 0},
                            {steps_from(4, steps), steps_from(3, steps)},
                            {0, steps_from(3, -steps)}};
        const std::vector<Facet> facets = slab(square, moved);
        RingWeld weld;
        WeldFault fault;
        const bool welded_ends = plan_ring_weld(outlines_of(facets), weld, fault);
        if (steps > seam_ulps) {
            EXPECT_FALSE(welded_ends);
            EXPECT_EQ(fault.kind, WeldFaultKind::ends_differ);
            ASSERT_TRUE(fault.other_known);
            // One of the two is the near corner (4, 3), the other the far one.
            const std::set<std::pair<float, float>> told = {{fault.y, fault.z},
                                                            {fault.other_y, fault.other_z}};
            const bool top_right = told.contains({4, 3}) && told.contains({moved[2].y, moved[2].z});
            const bool top_left = told.contains({0, 3}) && told.contains({moved[3].y, moved[3].z});
            EXPECT_TRUE(top_right || top_left)
                << fault.y << " " << fault.z << ", " << fault.other_y << " " << fault.other_z;
            continue;
        }
        ASSERT_TRUE(welded_ends) << fault.y << " " << fault.z;
        EXPECT_EQ(weld.snaps.size(), steps == 0 ? 1u : 3u); // -0, and the moved corners
        std::vector<Facet> pieces = welded(facets, weld);
        for (Facet& piece : pieces) {
            for (Point& v : piece.vertices) {
                if (v.x == 10.0f) {
                    v.x = 0.0f;
                }
            }
        }
        EXPECT_EQ(unmatched_edge(pieces), "");
    }
}

TEST(RingWeld, APartWithNoFlatEndIsRefused) {
    // A tetrahedron whose corners all have different x.
    const Point a{0, 0, 0}, b{1, 1, 0}, c{2, 0, 1}, d{3, 1, 1};
    const std::vector<Facet> facets = {triangle(a, c, b), triangle(a, b, d), triangle(a, d, c),
                                       triangle(b, c, d)};
    for (const EndOutlines& outlines : {outlines_of(facets), EndOutlines{}}) {
        RingWeld weld;
        WeldFault fault;
        EXPECT_FALSE(plan_ring_weld(outlines, weld, fault));
        EXPECT_EQ(fault.kind, WeldFaultKind::no_flat_ends);
        EXPECT_EQ(fault.y, 0.0f);
        EXPECT_EQ(fault.z, 0.0f);
    }
}

TEST(RingWeld, EndsThatAreEdgesAreRefused) {
    // A pyramid on its side, its base from x = 0 to 10: each end plane
    // holds one edge of the base, which the base and a side run both ways.
    const Point base[4] = {{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {0, 4, 0}};
    const Point apex{5, 2, 3};
    const std::vector<Facet> pyramid = {
        triangle(base[0], base[2], base[1]), triangle(base[0], base[3], base[2]),
        triangle(base[0], base[1], apex),    triangle(base[1], base[2], apex),
        triangle(base[2], base[3], apex),    triangle(base[3], base[0], apex)};
    // Edges run both ways along one line, through points of their own; a
    // slanted one, there through a point, back straight, in floats that
    // are not quite on one line (the weld splits it there).
    EndOutlines chain;
    chain.x.low = 0;
    chain.x.high = 10;
    chain.near_edges = {{{0, 0}, {1, 0}}, {{1, 0}, {3, 0}}, {{3, 0}, {1, 0}}, {{1, 0}, {0, 0}}};
    chain.far_edges = chain.near_edges;
    EndOutlines slanted = chain;
    const OutlinePoint a{0.1f, 0.3f}, b{0.7f, 2.1f}, c{1.3f, 3.9f};
    slanted.near_edges = {{a, b}, {b, c}, {c, a}};
    slanted.far_edges = {{b, a}, {c, b}, {a, c}};
    const EndOutlines cases[] = {outlines_of(pyramid), chain, slanted};
    for (const EndOutlines& outlines : cases) {
        RingWeld weld;
        WeldFault fault;
        EXPECT_FALSE(plan_ring_weld(outlines, weld, fault));
        EXPECT_EQ(fault.kind, WeldFaultKind::ends_without_area);
    }
    // A face however thin is a face.
    const std::vector<Facet> sliver =
        slab({{0, 0}, {4, 0}, {4, 1e-3f}, {0, 1e-3f}}, {{0, 0}, {4, 0}, {4, 1e-3f}, {0, 1e-3f}});
    RingWeld weld;
    WeldFault fault;
    EXPECT_TRUE(plan_ring_weld(outlines_of(sliver), weld, fault));
    EXPECT_EQ(fault.kind, WeldFaultKind::none);
}

// Near top edges from (4, 2) through (3, 2) and (1, 2) to (0, 2); one far
// top edge, split at both; the rest of the section, a 4 x 2 rectangle,
// at both ends as it is.
RingWeld top_edge_weld() {
    EndOutlines outlines;
    outlines.x.low = 0;
    outlines.x.high = 10;
    outlines.near_edges = {{{4, 2}, {3, 2}}, {{3, 2}, {1, 2}}, {{1, 2}, {0, 2}},
                           {{0, 2}, {0, 0}}, {{0, 0}, {4, 0}}, {{4, 0}, {4, 2}}};
    outlines.far_edges = {{{0, 2}, {4, 2}}, {{0, 0}, {0, 2}}, {{4, 0}, {0, 0}}, {{4, 2}, {4, 0}}};
    RingWeld weld;
    WeldFault fault;
    EXPECT_TRUE(plan_ring_weld(outlines, weld, fault));
    EXPECT_EQ(weld.added_pieces, 2u);
    return weld;
}

TEST(WeldCursor, FansTheFacetOfASplitEdgeInItsTurningOrder) {
    const RingWeld weld = top_edge_weld();
    // The split edge runs from corner 1 to corner 2.
    const Facet facet = triangle({7, 2, 2}, {10, 0, 2}, {10, 4, 2}, 0x4321);
    const Facet expected[] = {
        triangle({10, 0, 2}, {10, 1, 2}, {7, 2, 2}, 0x4321),
        triangle({10, 1, 2}, {10, 3, 2}, {7, 2, 2}, 0x4321),
        triangle({10, 3, 2}, {10, 4, 2}, {7, 2, 2}, 0x4321),
    };
    const std::vector<Facet> pieces = welded({facet}, weld);
    ASSERT_EQ(pieces.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(same_bits(pieces[i], expected[i])) << i;
    }
}

TEST(WeldCursor, WallsAreDroppedAndOtherFacetsPassAsTheyAre) {
    const RingWeld weld = top_edge_weld();
    struct Case {
        const char* name;
        Facet facet;
        bool dropped;
    };
    const Case cases[] = {
        {"a wall at low", triangle({0, 0, 0}, {0, 1, 0}, {0, 0, 1}), true},
        {"a wall at high", triangle({10, 0, 0}, {10, 0, 1}, {10, 1, 0}), true},
        {"the split edge run the other way", triangle({10, 4, 2}, {10, 0, 2}, {7, 2, 2}), false},
        {"the split edge's place at the near end", triangle({3, 2, 2}, {0, 0, 2}, {0, 4, 2}),
         false},
        {"a near edge not split", triangle({0, 4, 2}, {0, 3, 2}, {3, 3, 1}), false},
        {"one corner in an end plane", triangle({0, 1, 2}, {5, 0, 0}, {5, 1, 1}), false},
        {"between the planes", triangle({2, 1, 2}, {5, 0, 0}, {5, 1, 1}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Facet> pieces = welded({c.facet}, weld);
        if (c.dropped) {
            EXPECT_TRUE(pieces.empty());
        } else {
            ASSERT_EQ(pieces.size(), 1u);
            EXPECT_TRUE(same_bits(pieces[0], c.facet));
        }
    }
}

} // namespace
} // namespace tubewrap
