// The outlines noted at a part's end planes: which edge a facet gives and
// which way it runs, what counts as a wall, and what a new extreme clears.
#include "ring/end_outlines.h"
#include "stl/facet_builders.h"

#include <gtest/gtest.h>

#include <vector>

namespace tubewrap {
namespace {

void expect_edges(const std::vector<OutlineEdge>& edges, const std::vector<OutlineEdge>& expected) {
    ASSERT_EQ(edges.size(), expected.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        EXPECT_EQ(edges[i].from.y, expected[i].from.y) << i;
        EXPECT_EQ(edges[i].from.z, expected[i].from.z) << i;
        EXPECT_EQ(edges[i].to.y, expected[i].to.y) << i;
        EXPECT_EQ(edges[i].to.z, expected[i].to.z) << i;
    }
}

TEST(EndOutlines, AFacetGivesItsEdgeInAnEndPlaneInItsTurningOrder) {
    struct Case {
        const char* name;
        Facet facet;
        std::vector<OutlineEdge> near_edges, far_edges;
        unsigned long long near_walls, far_walls;
    };
    const Case cases[] = {
        {"corners 0 and 1 at low",
         triangle({0, 1, 2}, {0, 3, 4}, {5, 0, 0}),
         {{{1, 2}, {3, 4}}},
         {},
         0,
         0},
        {"corners 1 and 2",
         triangle({5, 0, 0}, {0, 1, 2}, {0, 3, 4}),
         {{{1, 2}, {3, 4}}},
         {},
         0,
         0},
        {"corners 2 and 0",
         triangle({0, 3, 4}, {5, 0, 0}, {0, 1, 2}),
         {{{1, 2}, {3, 4}}},
         {},
         0,
         0},
        {"turned the other way",
         triangle({0, 3, 4}, {0, 1, 2}, {5, 0, 0}),
         {{{3, 4}, {1, 2}}},
         {},
         0,
         0},
        {"at high", triangle({10, 1, 2}, {4, 0, 0}, {10, 3, 4}), {}, {{{3, 4}, {1, 2}}}, 0, 0},
        {"spanning the width",
         triangle({0, 1, 2}, {0, 3, 4}, {10, 0, 0}),
         {{{1, 2}, {3, 4}}},
         {},
         0,
         0},
        {"one corner in each plane", triangle({0, 1, 2}, {10, 3, 4}, {5, 0, 0}), {}, {}, 0, 0},
        {"between the planes", triangle({1, 1, 2}, {9, 3, 4}, {5, 0, 0}), {}, {}, 0, 0},
        {"a wall at low", triangle({0, 1, 2}, {0, 3, 4}, {0, 0, 0}), {}, {}, 1, 0},
        {"a wall at high", triangle({10, 1, 2}, {10, 3, 4}, {10, 0, 0}), {}, {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The part reaches x = 0 and x = 10 at single corners, so that only
        // the facet under test gives edges.
        EndOutlines outlines;
        note_outline_facet(outlines, triangle({0, 50, 50}, {10, 50, 50}, {5, 60, 50}));
        note_outline_facet(outlines, c.facet);
        EXPECT_EQ(outlines.x.low, 0.0f);
        EXPECT_EQ(outlines.x.high, 10.0f);
        expect_edges(outlines.near_edges, c.near_edges);
        expect_edges(outlines.far_edges, c.far_edges);
        EXPECT_EQ(outlines.near_walls, c.near_walls);
        EXPECT_EQ(outlines.far_walls, c.far_walls);
    }
}

TEST(EndOutlines, ANewExtremeClearsWhatWasKeptForTheOldOne) {
    EndOutlines outlines;
    note_outline_facet(outlines, triangle({2, 1, 1}, {2, 3, 1}, {6, 2, 5}));
    note_outline_facet(outlines, triangle({2, 0, 0}, {2, 1, 0}, {2, 0, 1}));
    note_outline_facet(outlines, triangle({6, 0, 0}, {4, 0, 1}, {6, 1, 0}));
    note_outline_facet(outlines, triangle({6, 0, 0}, {6, 1, 0}, {6, 0, 1}));
    expect_edges(outlines.near_edges, {{{1, 1}, {3, 1}}});
    EXPECT_EQ(outlines.near_walls, 1u);
    expect_edges(outlines.far_edges, {{{1, 0}, {0, 0}}});
    EXPECT_EQ(outlines.far_walls, 1u);
    // Lower and higher x appear: what x = 2 and x = 6 gave goes.
    note_outline_facet(outlines, triangle({1, 5, 5}, {1, 6, 6}, {3, 0, 0}));
    note_outline_facet(outlines, triangle({2, 7, 7}, {2, 8, 8}, {4, 0, 0}));
    note_outline_facet(outlines, triangle({8, 0, 0}, {5, 0, 0}, {5, 1, 1}));
    note_outline_facet(outlines, triangle({8, 0, 0}, {8, 1, 0}, {8, 0, 1}));
    EXPECT_EQ(outlines.x.low, 1.0f);
    EXPECT_EQ(outlines.x.high, 8.0f);
    expect_edges(outlines.near_edges, {{{5, 5}, {6, 6}}});
    EXPECT_EQ(outlines.near_walls, 0u);
    expect_edges(outlines.far_edges, {});
    EXPECT_EQ(outlines.far_walls, 1u);

    // A part of no width: each facet is a wall at both ends.
    EndOutlines flat;
    note_outline_facet(flat, triangle({3, 0, 0}, {3, 1, 0}, {3, 0, 1}));
    note_outline_facet(flat, triangle({3, 1, 0}, {3, 1, 1}, {3, 0, 1}));
    EXPECT_EQ(flat.near_walls, 2u);
    EXPECT_EQ(flat.far_walls, 2u);
    EXPECT_TRUE(flat.near_edges.empty() && flat.far_edges.empty());
}

} // namespace
} // namespace tubewrap
