#include "refine/facet_cutter.h"

#include "stl/facet_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

namespace tubewrap {
namespace {

std::vector<Facet> pieces_of(const Facet& facet, double spacing) {
    FacetCutter cutter;
    start_cutting(cutter, facet, CutPlanes{spacing});
    std::vector<Facet> pieces;
    Facet piece;
    while (next_piece(cutter, piece)) {
        pieces.push_back(piece);
    }
    return pieces;
}

// A normal and attribute bytes of its own, which every piece must keep.
Facet marked_triangle(Point a, Point b, Point c) {
    return triangle(a, b, c, {0.25f, 0.5f, 0.75f}, 0x1234);
}

// Twice the signed area in the xy-plane: its sign is the turning order.
double twice_area_xy(const Facet& f) {
    const Point& a = f.vertices[0];
    const Point& b = f.vertices[1];
    const Point& c = f.vertices[2];
    return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
           (static_cast<double>(c.x) - a.x) * (static_cast<double>(b.y) - a.y);
}

bool same_bits(const Point& a, const Point& b) {
    return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

TEST(FacetCutter, FacetsNoPlaneCrossesComeOutAsTheyWentIn) {
    const Facet cases[] = {
        marked_triangle({0.2f, 0, 0}, {1.4f, 0, 1}, {0.7f, 3, 0}), // between planes 0 and 1.5
        marked_triangle({0, 0, 0}, {1.5f, 0, 1}, {0.7f, 3, 0}),    // ends on planes
        marked_triangle({5, 0, 0}, {5, 10, 0}, {5, 0, 2}),         // in a plane of constant x
        marked_triangle({1, 1, 1}, {1, 1, 1}, {1, 1, 1}),          // one point
    };
    for (const Facet& facet : cases) {
        EXPECT_FALSE(needs_cuts(facet, CutPlanes{1.5}));
        const std::vector<Facet> pieces = pieces_of(facet, 1.5);
        ASSERT_EQ(pieces.size(), 1u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(same_bits(pieces[0].vertices[i], facet.vertices[i])) << i;
        }
        EXPECT_EQ(pieces[0].attribute, 0x1234);
    }
}

// The strip kept from facet to facet must decide as a fresh look-up does,
// whether the next facet lies in it, next to it or far from it.
TEST(FacetCutter, AKeptStripDecidesAsAFreshLookUp) {
    struct Case {
        float low, high;
        bool cut;
    };
    const Case walk[] = {
        {0.2f, 1.4f, false},  {1.4f, 1.6f, true},     {1.5f, 2.9f, false},  {1.5f, 3.0f, false},
        {2.9f, 3.1f, true},   {-0.1f, 0.1f, true},    {-1.5f, 0.0f, false}, {-1.6f, -1.5f, false},
        {-1.6f, -1.4f, true}, {299.9f, 300.1f, true}, {0.3f, 0.3f, false},
    };
    const CutPlanes planes{1.5};
    CutStrip strip;
    for (const Case& c : walk) {
        const Facet facet = marked_triangle({c.low, 0, 0}, {c.high, 0, 1}, {c.low, 3, 0});
        EXPECT_EQ(needs_cuts(facet, planes, strip), c.cut) << c.low << " " << c.high;
        EXPECT_EQ(needs_cuts(facet, planes), c.cut) << c.low << " " << c.high;
    }
    std::mt19937 random(9);
    std::uniform_real_distribution<float> step(-0.3f, 0.3f), width(0.0f, 0.4f);
    strip = {}; // a strip belongs to its planes
    float x = -20.0f;
    for (int i = 0; i < 100000; ++i) {
        x += step(random);
        const float w = width(random);
        const Facet facet = marked_triangle({x, 0, 0}, {x + w, 1, 0}, {x + w / 2, 0, 1});
        ASSERT_EQ(needs_cuts(facet, CutPlanes{0.25}, strip), needs_cuts(facet, CutPlanes{0.25}))
            << x << " " << w;
    }
}

TEST(FacetCutter, StripsAreFannedInTheFacetsTurningOrder) {
    struct Case {
        const char* name;
        Facet facet;
        double spacing;
        std::size_t pieces; // counted by hand
        double twice_area;
    };
    const Case cases[] = {
        // Planes at 1, 2, 3: end strips of 4 and 3 corners, middle ones of 4.
        {"right triangle", marked_triangle({0, 0, 0}, {4, 0, 0}, {0, 4, 0}), 1.0, 7, 16.0},
        {"turned the other way", marked_triangle({0, 0, 0}, {0, 4, 0}, {4, 0, 0}), 1.0, 7, -16.0},
        // The plane x = 2 through the middle corner: two triangles.
        {"plane through a corner", marked_triangle({0, 0, 0}, {4, 0, 0}, {2, 1, 0}), 2.0, 2, 4.0},
        // Middle corner inside a strip: that strip is a pentagon, three.
        {"pentagon strip", marked_triangle({0, 0, 0}, {3, 0, 0}, {1.5f, 2, 0}), 1.0, 5, 6.0},
        {"crossing x = 0", marked_triangle({-2.5f, 0, 0}, {2.5f, 0, 0}, {0.5f, 1, 0}), 1.0, 11,
         5.0},
        {"sliver", marked_triangle({0, 0, 0}, {10, 0, 0}, {10, 1e-6f, 0}), 2.5, 7, 1e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Facet> pieces = pieces_of(c.facet, c.spacing);
        EXPECT_EQ(pieces.size(), c.pieces);
        double area = 0.0;
        for (const Facet& piece : pieces) {
            const double a = twice_area_xy(piece);
            EXPECT_GT(a * c.twice_area, 0.0) << "turned over, or of no area";
            area += a;
            // Within one strip: no plane strictly between its corners.
            const double low =
                std::min({piece.vertices[0].x, piece.vertices[1].x, piece.vertices[2].x});
            const double high =
                std::max({piece.vertices[0].x, piece.vertices[1].x, piece.vertices[2].x});
            EXPECT_GE((std::floor(low / c.spacing) + 1.0) * c.spacing, high) << low << " " << high;
            EXPECT_EQ(piece.attribute, 0x1234);
            EXPECT_EQ(piece.normal.z, 0.75f);
        }
        EXPECT_NEAR(area, c.twice_area, 1e-6 * std::fabs(c.twice_area));
    }
}

TEST(FacetCutter, EdgeCutPointsDoNotDependOnTheEdgesDirection) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    for (int i = 0; i < 20000; ++i) {
        const Point a{coordinate(random), coordinate(random), coordinate(random)};
        const Point b{coordinate(random), coordinate(random), coordinate(random)};
        if (a.x == b.x) {
            continue;
        }
        const float plane = std::midpoint(a.x, b.x);
        if (plane == a.x || plane == b.x) {
            continue;
        }
        const Point one = edge_cut_point(a, b, plane);
        const Point other = edge_cut_point(b, a, plane);
        ASSERT_TRUE(same_bits(one, other));
        EXPECT_EQ(one.x, plane);
    }
}

using Corner = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

Corner corner_of(const Point& p) {
    return {std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y),
            std::bit_cast<std::uint32_t>(p.z)};
}

// A closed mesh cut facet by facet stays closed: every directed edge of
// the pieces is matched by its reverse exactly once, corner bits and all.
TEST(FacetCutter, AClosedMeshStaysClosed) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> jitter(-0.4f, 0.4f);
    for (int round = 0; round < 50; ++round) {
        // An octahedron with its six corners moved about, some onto planes.
        Point corners[6] = {{3, 0, 0}, {-3, 0, 0}, {0, 3, 0}, {0, -3, 0}, {0, 0, 3}, {0, 0, -3}};
        for (Point& p : corners) {
            p.x += round % 3 == 0 ? 0.0f : jitter(random);
            p.y += jitter(random);
            p.z += jitter(random);
        }
        const int faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                 {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
        const double spacing = round % 2 == 0 ? 0.5 : 0.37;
        std::map<std::pair<Corner, Corner>, int> edges;
        std::size_t piece_count = 0;
        for (const auto& face : faces) {
            const Facet facet =
                marked_triangle(corners[face[0]], corners[face[1]], corners[face[2]]);
            for (const Facet& piece : pieces_of(facet, spacing)) {
                ++piece_count;
                for (int i = 0; i < 3; ++i) {
                    ++edges[{corner_of(piece.vertices[i]), corner_of(piece.vertices[(i + 1) % 3])}];
                }
            }
        }
        EXPECT_GT(piece_count, 8u * 6u) << "hardly cut";
        for (const auto& [edge, count] : edges) {
            const auto reverse = edges.find({edge.second, edge.first});
            ASSERT_EQ(count, 1) << "round " << round;
            ASSERT_TRUE(reverse != edges.end() && reverse->second == 1) << "round " << round;
        }
    }
}

// A corner within rounding of a plane lies on it. A facet that crosses a
// plane only by such a corner comes out whole; one that a plane crosses
// elsewhere is cut there as if through the corner, with the corner's own
// bits in its pieces.
TEST(FacetCutter, CornersWithinRoundingOfAPlaneLieOnIt) {
    const CutPlanes planes{1.5};
    // An edge up a cylinder's side at x = 0, its ends off by the noise of
    // cos(pi / 2) in opposite directions.
    const Facet across_by_noise = marked_triangle(
        {-1.68e-16f, -2.75f, 0.275f}, {0.359f, -2.73f, 2.725f}, {5.05e-16f, -2.75f, 2.725f});
    // A pole a unit in the last place of its y beside x = 0.
    const Facet pole =
        marked_triangle({0x1p-19f, 20, 0}, {-0.1f, 20.03f, 0.01f}, {-0.1f, 19.97f, 0.01f});
    for (const Facet& facet : {across_by_noise, pole}) {
        EXPECT_TRUE(needs_cuts(facet, planes)); // by the corners' own x
        FacetCutter cutter;
        start_cutting(cutter, facet, planes);
        EXPECT_FALSE(cuts_facet(cutter));
        const std::vector<Facet> pieces = pieces_of(facet, planes.spacing);
        ASSERT_EQ(pieces.size(), 1u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(same_bits(pieces[0].vertices[i], facet.vertices[i])) << i;
        }
    }
    // Plane 1.5 cuts the edge from (0, 0) to (2.9, 0) alone; the third
    // corner lies a hair past it, and the pieces are those of the corner
    // on it, with the corner's own bits.
    const Point hair_past{std::nextafter(1.5f, 2.0f), 2, 0};
    const Facet near = marked_triangle({0, 0, 0}, {2.9f, 0, 0}, hair_past);
    const Facet on = marked_triangle({0, 0, 0}, {2.9f, 0, 0}, {1.5f, 2, 0});
    const std::vector<Facet> near_pieces = pieces_of(near, planes.spacing);
    const std::vector<Facet> on_pieces = pieces_of(on, planes.spacing);
    ASSERT_EQ(near_pieces.size(), on_pieces.size());
    EXPECT_EQ(near_pieces.size(), 2u); // one each side of 1.5
    for (std::size_t p = 0; p < near_pieces.size(); ++p) {
        for (int i = 0; i < 3; ++i) {
            const Point& a = near_pieces[p].vertices[i];
            const Point& b = on_pieces[p].vertices[i];
            EXPECT_TRUE(same_bits(a, same_bits(b, on.vertices[2]) ? hair_past : b))
                << "piece " << p << ", corner " << i;
        }
    }
}

} // namespace
} // namespace tubewrap
