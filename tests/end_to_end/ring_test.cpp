// A part closed into a ring (--fit): its two ends welded into one closed
// surface, bit for bit, whether the ends' outlines have the same corners or
// one end has corners on an edge of the other's; read back by the test's
// own reader and by admesh and prusa-slicer. A part whose ends differ is
// refused, naming a point where they do, with the folder left as it was.
#include "end_to_end/flat_parts.h"
#include "end_to_end/peer_readers.h"
#include "end_to_end/refusal_checks.h"
#include "end_to_end/tool_run.h"
#include "reference/bent_mesh_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tubewrap {

namespace {

using reference::Mesh;
using reference::MeshFacet;
using reference::Point;

// Each facet's index in its attribute bytes, so that a written piece names
// the facet it came from.
Mesh numbered(Mesh mesh) {
    for (std::size_t i = 0; i < mesh.size(); ++i) {
        mesh[i].attribute = static_cast<std::uint16_t>(i);
    }
    return mesh;
}

struct Extent {
    double least = std::numeric_limits<double>::infinity();
    double greatest = -std::numeric_limits<double>::infinity();
};

Extent x_extent(const Mesh& part) {
    Extent e;
    for (const MeshFacet& facet : part) {
        for (const Point& v : facet.vertices) {
            e.least = std::min(e.least, v[0]);
            e.greatest = std::max(e.greatest, v[0]);
        }
    }
    return e;
}

// Once round: the width over 2 pi, rounded to float.
float fit_radius(const Mesh& part) {
    const Extent e = x_extent(part);
    return static_cast<float>((e.greatest - e.least) / (2 * std::numbers::pi));
}

// The fixtures, each 120 long: they close round a tube of radius 120 / (2
// pi), where the refinement's chords, within 0.01 of the bend, lose less
// than 0.1% of the volume.

struct Fixture {
    const char* name;
    Mesh facets;
    bool ends_share_corners; // else one end has corners the other lacks
};

Bar bar_of_120(double x0) {
    Bar part;
    part.x0 = x0;
    part.length = 120;
    part.columns = 24;
    part.depth = 10;
    part.height = 2;
    return part;
}

// A closed slab with a bumped top over 24 x 4 cells, the heights repeating
// with the columns so that the two ends have one outline.
Mesh relief_strip() {
    ReliefSlab slab{-51, 120, 24, -4, 16, 4, 0, {}};
    set_heights(slab, [&slab](int i, int j) {
        const int c = i % slab.columns;
        return 2 + 0.9 * std::sin(0.5 * c) * std::cos(0.8 * j) + 0.4 * ((c * j) % 3);
    });
    return relief_slab(slab);
}

std::vector<Fixture> closing_parts() {
    // A pattern on the top meets the near end's top edge in its middle: two
    // edges there, one at the far end.
    Bar near_top = bar_of_120(0);
    near_top.near_end.added[bar_top] = {{5, 2}};
    // The far end has the extra corners, on its bottom and on a side.
    Bar far_corners = bar_of_120(-37.5);
    far_corners.far_end.added[bar_bottom] = {{2.5, 0}, {7.5, 0}};
    far_corners.far_end.added[bar_side_at_zero] = {{0, 1}};
    // Each end has a corner the other lacks, two on the same edge.
    Bar both = bar_of_120(12.25);
    both.near_end.added[bar_top] = {{6.5, 2}};
    both.near_end.added[bar_side_at_depth] = {{10, 0.5}};
    both.far_end.added[bar_top] = {{3.25, 2}};
    return {
        {"a strip with a relief top", relief_strip(), true},
        {"a top pattern meeting the near end", bar(near_top), false},
        {"corners on the far end's bottom and side", bar(far_corners), false},
        {"corners of its own at each end", bar(both), false},
    };
}

std::vector<Fixture> parts_with_differing_ends() {
    // The top rises from 2 at the near end to 3 at the far end.
    ReliefSlab rising{5, 120, 12, 0, 10, 2, 0, {}};
    set_heights(rising, [](int i, int) { return 2 + i / 12.0; });
    // A rib over the top at the near end, run out by the next section.
    Bar rib = bar_of_120(0);
    rib.near_end.added[bar_top] = {{6, 2}, {5, 2.5}, {4, 2}};
    // A bulge on the side y = 0 at the far end.
    Bar bulge = bar_of_120(-30);
    bulge.far_end.added[bar_side_at_zero] = {{-0.5, 1}};
    return {
        {"a far end taller than the near end", relief_slab(rising), false},
        {"a rib across the near end only", bar(rib), false},
        {"a bulge on the far end only", bar(bulge), false},
    };
}

// A reference for the ends: their outlines in (y, z), and where one
// outline does not run along the other.

using Point2 = std::array<double, 2>;

struct Segment {
    Point2 from;
    Point2 to;
};

// The edges of the facets lying wholly in the plane x = at that no other
// such facet shares.
std::vector<Segment> end_outline(const Mesh& part, double at) {
    std::map<std::array<Point2, 2>, int> edges;
    for (const MeshFacet& facet : part) {
        const auto& v = facet.vertices;
        if (v[0][0] != at || v[1][0] != at || v[2][0] != at) {
            continue;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& a = v[i];
            const auto& b = v[(i + 1) % 3];
            ++edges[{Point2{a[1], a[2]}, Point2{b[1], b[2]}}];
        }
    }
    std::vector<Segment> outline;
    for (const auto& [edge, count] : edges) {
        if (!edges.contains({edge[1], edge[0]})) {
            outline.push_back({edge[0], edge[1]});
        }
    }
    return outline;
}

double distance_to(const Point2& p, const Segment& s) {
    const double dy = s.to[0] - s.from[0];
    const double dz = s.to[1] - s.from[1];
    const double along = std::clamp(
        ((p[0] - s.from[0]) * dy + (p[1] - s.from[1]) * dz) / (dy * dy + dz * dz), 0.0, 1.0);
    return std::hypot(p[0] - s.from[0] - along * dy, p[1] - s.from[1] - along * dz);
}

bool on_outline(const Point2& p, const std::vector<Segment>& outline) {
    return std::any_of(outline.begin(), outline.end(),
                       [&p](const Segment& s) { return distance_to(p, s) < 1e-9; });
}

// The pieces of the outline that the other does not run along: each edge
// cut at the other's corners on it, a piece kept if its middle is off the
// other outline.
std::vector<Segment> unmatched_pieces(const std::vector<Segment>& outline,
                                      const std::vector<Segment>& other) {
    std::vector<Segment> pieces;
    for (const Segment& s : outline) {
        std::vector<double> cuts = {0, 1};
        for (const Segment& o : other) {
            if (distance_to(o.from, s) < 1e-9) {
                const double dy = s.to[0] - s.from[0];
                const double dz = s.to[1] - s.from[1];
                cuts.push_back(((o.from[0] - s.from[0]) * dy + (o.from[1] - s.from[1]) * dz) /
                               (dy * dy + dz * dz));
            }
        }
        std::sort(cuts.begin(), cuts.end());
        auto at = [&s](double t) {
            return Point2{s.from[0] + t * (s.to[0] - s.from[0]),
                          s.from[1] + t * (s.to[1] - s.from[1])};
        };
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            if (!on_outline(at((cuts[i] + cuts[i + 1]) / 2), other)) {
                pieces.push_back({at(cuts[i]), at(cuts[i + 1])});
            }
        }
    }
    return pieces;
}

std::set<Point2> corners_of(const std::vector<Segment>& outline) {
    std::set<Point2> corners;
    for (const Segment& s : outline) {
        corners.insert(s.from);
    }
    return corners;
}

// The edges of either end's outline that the other end's does not wholly
// run along. Whether such an edge is cut at the other's corners before the
// ends are held together is the tool's affair: any point of one is where
// the ends differ.
std::vector<Segment> where_the_ends_differ(const Mesh& part) {
    const Extent e = x_extent(part);
    const std::vector<Segment> near = end_outline(part, e.least);
    const std::vector<Segment> far = end_outline(part, e.greatest);
    std::vector<Segment> differ;
    for (const auto& [outline, other] : {std::pair{&near, &far}, std::pair{&far, &near}}) {
        for (const Segment& edge : *outline) {
            if (!unmatched_pieces({edge}, *other).empty()) {
                differ.push_back(edge);
            }
        }
    }
    return differ;
}

// The part bent corner by corner, nothing cut: what -t 0 writes, but for
// the welded ends, which fall on the same places.
double corner_bent_volume(Mesh part, double radius) {
    for (MeshFacet& facet : part) {
        for (Point& v : facet.vertices) {
            v = reference::bend(v, radius);
        }
    }
    return reference::signed_volume(part);
}

// Each closing part closed into a ring, refined (as by default) and bent
// whole (-t 0), written in both forms, outside the tube and inside.
struct RingRun {
    std::string label;
    const Fixture* part = nullptr;
    bool refined = false;
    bool binary = false;
    bool inside = false;
    ToolRun run;
    std::string output; // "" if there is none
    float radius = 0;   // by the width, with the sign of the side
};

std::vector<RingRun> ring_runs(const std::vector<Fixture>& parts) {
    std::vector<RingRun> runs;
    for (const Fixture& part : parts) {
        for (bool refined : {true, false}) {
            for (bool binary : {true, false}) {
                for (bool inside : {false, true}) {
                    RingRun ring;
                    ring.label = std::string(part.name) + (refined ? ", refined" : ", -t 0") +
                                 (binary ? ", binary" : ", ASCII") + (inside ? ", inside" : "");
                    ring.part = &part;
                    ring.refined = refined;
                    ring.binary = binary;
                    ring.inside = inside;
                    ring.radius = (inside ? -1.0f : 1.0f) * fit_radius(part.facets);
                    std::vector<std::string> options = {"--fit", binary ? "--binary" : "--ascii"};
                    if (inside) {
                        options.emplace_back("--inside");
                    }
                    if (!refined) {
                        options.insert(options.end(), {"-t", "0"});
                    }
                    options.insert(options.end(), {"part.stl", "out.stl"});
                    ScratchFolder scratch;
                    write_folder(scratch, {{"part.stl",
                                            reference::binary_mesh_bytes(numbered(part.facets))}});
                    ring.run = run_command(scratch, options);
                    if (const auto out = ring.run.folder.find("out.stl");
                        out != ring.run.folder.end()) {
                        ring.output = out->second;
                    }
                    runs.push_back(std::move(ring));
                }
            }
        }
    }
    return runs;
}

// The written facets, or none (and a failure) if the run failed.
Mesh ring_of(const RingRun& ring) {
    if (ring.run.exit_status != 0 || ring.output.empty()) {
        ADD_FAILURE() << "exit status " << ring.run.exit_status << ": " << ring.run.errors;
        return {};
    }
    const reference::MeshReading reading = reference::read_mesh(ring.output);
    EXPECT_EQ(reading.fault, "");
    EXPECT_EQ(reading.binary, ring.binary);
    return reading.facets;
}

std::string figure_of(const PrusaSlicerFigures& figures, const std::string& name) {
    const auto found = figures.find(name);
    return found == figures.end() ? "(not reported)" : found->second;
}

void expect_prusa_slicer_sound(const PrusaSlicerFigures& figures, std::size_t facets) {
    EXPECT_EQ(figure_of(figures, "manifold"), "yes");
    EXPECT_EQ(figure_of(figures, "number_of_parts"), "1");
    EXPECT_EQ(figure_of(figures, "number_of_facets"), std::to_string(facets));
    EXPECT_EQ(prusa_slicer_repairs(figures), "");
}

// The fixtures themselves first: closed, and their ends as each is meant.

TEST(RingFixturesTest, FlatFixturesAreClosedWithTheEndsMeant) {
    for (const Fixture& part : closing_parts()) {
        SCOPED_TRACE(part.name);
        EXPECT_EQ(reference::unmatched_edge(part.facets), "");
        EXPECT_EQ(reference::euler_characteristic(part.facets), 2);
        EXPECT_EQ(reference::surface_pieces(part.facets), 1u);
        EXPECT_GT(reference::signed_volume(part.facets), 0);
        const Extent e = x_extent(part.facets);
        EXPECT_EQ(e.greatest - e.least, 120);
        EXPECT_TRUE(where_the_ends_differ(part.facets).empty());
        const std::set<Point2> near = corners_of(end_outline(part.facets, e.least));
        const std::set<Point2> far = corners_of(end_outline(part.facets, e.greatest));
        EXPECT_GE(near.size(), 4u);
        EXPECT_EQ(near == far, part.ends_share_corners);
    }
    for (const Fixture& part : parts_with_differing_ends()) {
        SCOPED_TRACE(part.name);
        EXPECT_EQ(reference::unmatched_edge(part.facets), "");
        EXPECT_EQ(reference::euler_characteristic(part.facets), 2);
        EXPECT_GT(reference::signed_volume(part.facets), 0);
        EXPECT_FALSE(where_the_ends_differ(part.facets).empty());
    }
}

TEST(RingFixturesTest, EulerCharacteristicAndPiecesTellARingFromABall) {
    const Mesh ball = box({-20, 0, 0}, {20, 10, 2});
    Mesh two = ball;
    const Mesh other = box({30, 0, 0}, {35, 5, 5});
    two.insert(two.end(), other.begin(), other.end());
    // A torus of 8 x 4 quads, each corner made once.
    constexpr std::size_t around = 8;
    constexpr std::size_t across = 4;
    std::vector<Point> grid;
    for (std::size_t i = 0; i < around; ++i) {
        for (std::size_t j = 0; j < across; ++j) {
            const double u = 2 * std::numbers::pi * static_cast<double>(i) / around;
            const double v = 2 * std::numbers::pi * static_cast<double>(j) / across;
            grid.push_back(to_float(
                {(3 + std::cos(v)) * std::cos(u), (3 + std::cos(v)) * std::sin(u), std::sin(v)}));
        }
    }
    auto at = [&grid](std::size_t i, std::size_t j) {
        return grid[(i % around) * across + j % across];
    };
    Mesh torus;
    for (std::size_t i = 0; i < around; ++i) {
        for (std::size_t j = 0; j < across; ++j) {
            torus.push_back(facet_of(at(i, j), at(i + 1, j), at(i + 1, j + 1)));
            torus.push_back(facet_of(at(i, j), at(i + 1, j + 1), at(i, j + 1)));
        }
    }
    struct Case {
        const char* name;
        const Mesh& mesh;
        long long euler;
        std::size_t pieces;
    };
    const Case cases[] = {
        {"a box", ball, 2, 1}, {"two boxes", two, 4, 2}, {"a torus", torus, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reference::unmatched_edge(c.mesh), "");
        EXPECT_EQ(reference::euler_characteristic(c.mesh), c.euler);
        EXPECT_EQ(reference::surface_pieces(c.mesh), c.pieces);
    }
}

TEST(RingFixturesTest, AdmeshFindsTheFlatFixturesSound) {
    ScratchFolder scratch;
    if (const std::string why = admesh_unavailable(scratch); !why.empty()) {
        GTEST_SKIP() << "Not run: " << why;
    }
    std::vector<Fixture> parts = closing_parts();
    for (Fixture& part : parts_with_differing_ends()) {
        parts.push_back(std::move(part));
    }
    for (const Fixture& part : parts) {
        SCOPED_TRACE(part.name);
        write_folder(scratch, {{"part.stl", reference::binary_mesh_bytes(part.facets)}});
        expect_admesh_sound(admesh_report(scratch, "part.stl"), part.facets.size(),
                            {"Facets removed", "Facets added"});
    }
}

TEST(RingFixturesTest, PrusaSlicerFindsTheFlatFixturesSound) {
    ScratchFolder scratch;
    if (const std::string why = prusa_slicer_unavailable(scratch); !why.empty()) {
        GTEST_SKIP() << "Not run: " << why;
    }
    // Its report does tell: a box without one facet is repaired, one
    // without two has a hole it leaves open.
    const Mesh whole = box({-20, 0, 0}, {20, 10, 2});
    FolderContents files = {
        {"less one.stl", reference::binary_mesh_bytes(Mesh(whole.begin(), whole.end() - 1))},
        {"less two.stl", reference::binary_mesh_bytes(Mesh(whole.begin(), whole.end() - 2))},
    };
    std::vector<Fixture> parts = closing_parts();
    for (Fixture& part : parts_with_differing_ends()) {
        parts.push_back(std::move(part));
    }
    std::vector<std::string> names = {"less one.stl", "less two.stl"};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        names.push_back("part" + std::to_string(i) + ".stl");
        files[names.back()] = reference::binary_mesh_bytes(parts[i].facets);
    }
    write_folder(scratch, files);
    const PrusaSlicerInfo info = prusa_slicer_info(scratch, names);
    ASSERT_EQ(info.run.exit_status, 0) << info.run.console << info.run.errors;
    ASSERT_EQ(info.files.size(), names.size()) << info.run.console;
    EXPECT_NE(prusa_slicer_repairs(info.files.at("less one.stl")), "") << info.run.console;
    EXPECT_EQ(figure_of(info.files.at("less two.stl"), "manifold"), "no") << info.run.console;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i].name);
        expect_prusa_slicer_sound(info.files.at(names[i + 2]), parts[i].facets.size());
    }
}

// The tool.

TEST(RingTest, ClosesIntoOneSoundRing) {
    const std::vector<Fixture> parts = closing_parts();
    // The binary rings, each for its text twin (run after it) to match.
    std::map<std::string, Mesh> binary_rings;
    for (const RingRun& ring : ring_runs(parts)) {
        SCOPED_TRACE(ring.label);
        const Mesh& flat = ring.part->facets;
        const Mesh written = ring_of(ring);
        if (written.empty()) {
            continue;
        }
        // The summary names the radius the width gives, 120 / (2 pi) in
        // float, and the side asked for.
        const std::string said = ring.inside ? "radius 19.098593 inside (fit: 120 mm once around)"
                                             : "radius 19.098593 (fit: 120 mm once around)";
        EXPECT_NE(ring.run.errors.find(said), std::string::npos) << ring.run.errors;
        // Closed, each edge met once by its reverse, bit for bit: a ring,
        // whose Euler characteristic is 2 below the solid's, in one piece.
        EXPECT_EQ(reference::unmatched_edge(written), "");
        EXPECT_EQ(reference::euler_characteristic(written),
                  reference::euler_characteristic(flat) - 2);
        EXPECT_EQ(reference::surface_pieces(written), 1u);
        if (ring.refined) {
            const double exact = reference::bent_volume(flat, ring.radius);
            EXPECT_GT(exact, 0);
            EXPECT_NEAR(reference::signed_volume(written), exact, exact * 1e-3);
        } else {
            const double bent = corner_bent_volume(flat, ring.radius);
            EXPECT_GT(bent, 0);
            EXPECT_NEAR(reference::signed_volume(written), bent, bent * 1e-5);
            // Whole facets 5 wide, a 24th of the turn, are chords: in
            // cross section a polygon of 24 sides, which keeps sin(a) / a
            // of the arc's area for a = 2 pi / 24, 98.9% of the exact bend.
            const double exact = reference::bent_volume(flat, ring.radius);
            const double a = 2 * std::numbers::pi / 24;
            EXPECT_NEAR(reference::signed_volume(written), exact * std::sin(a) / a, exact * 2e-3);
        }
        const std::string twin = std::string(ring.part->name) + (ring.refined ? " refined" : "") +
                                 (ring.inside ? " inside" : "");
        if (!ring.binary) {
            // The binary's facets to the written digits.
            const auto binary = binary_rings.find(twin);
            ASSERT_NE(binary, binary_rings.end());
            ASSERT_EQ(written.size(), binary->second.size());
            for (std::size_t f = 0; f < written.size(); ++f) {
                for (std::size_t v = 0; v < 3; ++v) {
                    for (std::size_t k = 0; k < 3; ++k) {
                        const double a = written[f].vertices[v][k];
                        const double b = binary->second[f].vertices[v][k];
                        ASSERT_LE(std::abs(a - b), 2e-7 * std::max(std::abs(a), std::abs(b)))
                            << "written facet " << f + 1 << ", vertex " << v + 1;
                    }
                }
            }
            continue;
        }
        if (ring.refined) {
            // Each piece names its facet of the part in its attribute bytes.
            std::vector<std::size_t> sources;
            for (const MeshFacet& facet : written) {
                sources.push_back(facet.attribute);
            }
            const reference::Deviation worst =
                reference::largest_deviation(written, sources, flat, ring.radius);
            // Welding moves the far end's points by float steps.
            EXPECT_LE(worst.distance, 0.01 + 1e-5)
                << "written facet " << worst.facet + 1 << " at (" << worst.point[0] << " "
                << worst.point[1] << " " << worst.point[2] << ")";
        }
        binary_rings[twin] = written;
    }
}

TEST(RingTest, AdmeshFindsTheRingsSound) {
    {
        const ScratchFolder probe;
        if (const std::string why = admesh_unavailable(probe); !why.empty()) {
            GTEST_SKIP() << "Not run: " << why;
        }
    }
    const std::vector<Fixture> parts = closing_parts();
    for (const RingRun& ring : ring_runs(parts)) {
        SCOPED_TRACE(ring.label);
        const Mesh written = ring_of(ring);
        if (written.empty()) {
            continue;
        }
        ScratchFolder scratch;
        write_folder(scratch, {{"ring.stl", ring.output}});
        expect_admesh_sound(admesh_report(scratch, "ring.stl"), written.size(),
                            {"Facets removed", "Facets added"});
    }
}

TEST(RingTest, PrusaSlicerFindsTheRingsSound) {
    ScratchFolder scratch;
    if (const std::string why = prusa_slicer_unavailable(scratch); !why.empty()) {
        GTEST_SKIP() << "Not run: " << why;
    }
    const std::vector<Fixture> parts = closing_parts();
    const std::vector<RingRun> rings = ring_runs(parts);
    // One run of it reads them all.
    FolderContents files;
    std::vector<std::string> names;
    std::vector<std::pair<const RingRun*, std::size_t>> read; // and the facets written
    for (const RingRun& ring : rings) {
        SCOPED_TRACE(ring.label);
        const std::size_t written = ring_of(ring).size();
        if (written > 0) {
            names.push_back("ring" + std::to_string(names.size()) + ".stl");
            files[names.back()] = ring.output;
            read.emplace_back(&ring, written);
        }
    }
    ASSERT_FALSE(names.empty());
    write_folder(scratch, files);
    const PrusaSlicerInfo info = prusa_slicer_info(scratch, names);
    ASSERT_EQ(info.run.exit_status, 0) << info.run.console << info.run.errors;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(read[i].first->label);
        const auto found = info.files.find(names[i]);
        ASSERT_NE(found, info.files.end()) << info.run.console;
        expect_prusa_slicer_sound(found->second, read[i].second);
    }
}

// A part whose ends are edges (a pyramid on its side, the edges of its
// base at the ends) closes nothing there: as a ring it would be pinched to
// nothing at the seam, its seam edge shared by four facets. Refused, with
// the folder as it was; its twin with a triangle at each end, a roof,
// closes.
TEST(RingTest, APartWhoseEndsAreEdgesIsRefused) {
    const Point base[4] = {{-20, 0, 0}, {20, 0, 0}, {20, 10, 0}, {-20, 10, 0}};
    const Mesh pyramid = {
        facet_of(base[0], base[2], base[1]),   facet_of(base[0], base[3], base[2]),
        facet_of(base[0], base[1], {0, 5, 3}), facet_of(base[1], base[2], {0, 5, 3}),
        facet_of(base[2], base[3], {0, 5, 3}), facet_of(base[3], base[0], {0, 5, 3})};
    const Point ridge[2] = {{-20, 5, 3}, {20, 5, 3}};
    const Mesh roof = {facet_of(base[0], base[2], base[1]),  facet_of(base[0], base[3], base[2]),
                       facet_of(base[0], base[1], ridge[1]), facet_of(base[0], ridge[1], ridge[0]),
                       facet_of(base[2], base[3], ridge[0]), facet_of(base[2], ridge[0], ridge[1]),
                       facet_of(base[0], ridge[0], base[3]), facet_of(base[1], base[2], ridge[1])};
    ASSERT_EQ(reference::unmatched_edge(pyramid), "");
    ASSERT_EQ(reference::unmatched_edge(roof), "");
    const std::vector<std::vector<std::string>> ways = {
        {"--fit"}, {"--angle", "360"}, {"--inside", "--fit"}, {"-t", "0", "--fit"}};
    for (const std::vector<std::string>& way : ways) {
        for (bool text : {false, true}) {
            SCOPED_TRACE(testing::PrintToString(way) + (text ? ", text" : ", binary"));
            ScratchFolder scratch;
            const ToolRun refused = expect_refused(scratch,
                                                   text ? reference::text_mesh_bytes(pyramid)
                                                        : reference::binary_mesh_bytes(pyramid),
                                                   way);
            EXPECT_EQ(refused.console, "");
            EXPECT_EQ(refused.errors,
                      "tubewrap: part.stl: its ends are edges, with no face in the "
                      "planes of its two ends: the part cannot close into a ring\n");
        }
    }
    ScratchFolder scratch;
    write_folder(scratch, {{"part.stl", reference::binary_mesh_bytes(roof)}});
    const ToolRun closed = run_command(scratch, {"--fit", "part.stl", "out.stl"});
    ASSERT_EQ(closed.exit_status, 0) << closed.errors;
    const Mesh written = reference::read_mesh(closed.folder.at("out.stl")).facets;
    EXPECT_EQ(reference::unmatched_edge(written), "");
    EXPECT_EQ(reference::surface_pieces(written), 1u);
    // Every point within 0.01 of the exact bend: the volume within 0.01
    // times the surface's area of it (8.7 of 694).
    const double exact = reference::bent_volume(roof, fit_radius(roof));
    EXPECT_NEAR(reference::signed_volume(written), exact, 0.01 * reference::surface_area(written));
}

// Bent whole, a ring's facets stay chords: a bar in three lengths closes
// into a ring of triangular section, keeping of the exact bend's volume
// what a triangle keeps of its circle, 3 sin(2 pi / 3) / (2 pi); in two,
// each facet is half a turn, a chord through the axis, and is refused.
TEST(RingTest, WholeFacetsCloseWithinHalfATurn) {
    Bar thirds = bar_of_120(0);
    thirds.columns = 3;
    Bar halves = thirds;
    halves.columns = 2;
    ScratchFolder scratch;
    write_folder(scratch, {{"thirds.stl", reference::binary_mesh_bytes(bar(thirds))},
                           {"halves.stl", reference::binary_mesh_bytes(bar(halves))}});
    const ToolRun closed = run_command(scratch, {"--fit", "-t", "0", "thirds.stl", "out.stl"});
    ASSERT_EQ(closed.exit_status, 0) << closed.errors;
    const Mesh written = reference::read_mesh(closed.folder.at("out.stl")).facets;
    EXPECT_EQ(reference::unmatched_edge(written), "");
    EXPECT_EQ(reference::surface_pieces(written), 1u);
    const double exact = reference::bent_volume(bar(thirds), fit_radius(bar(thirds)));
    const double kept = 3 * std::sin(2 * std::numbers::pi / 3) / (2 * std::numbers::pi);
    EXPECT_NEAR(reference::signed_volume(written), exact * kept, exact * 1e-5);

    const ToolRun refused = run_command(scratch, {"--fit", "-t", "0", "halves.stl", "o.stl"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.folder.count("o.stl"), 0u);
    EXPECT_EQ(refused.errors, "tubewrap: halves.stl: a facet is 60 wide, half a turn or more of a "
                              "tube of radius 19.098593 (60): bent whole, it would cut across "
                              "the axis; -t 0.01 cuts it into pieces\n");
}

// A ring's radius is its width's: a part thicker than that, lining the
// inside, would reach past the axis, and no size mends it.
TEST(RingTest, APartTooThickForItsRingIsRefused) {
    ScratchFolder scratch;
    const ToolRun refused =
        expect_refused(scratch, reference::binary_mesh_bytes(box({-20, 0, 0}, {20, 10, 8})),
                       {"--inside", "--fit"});
    EXPECT_EQ(refused.errors, "tubewrap: part.stl: the part reaches 8 above the surface, past the "
                              "tube's axis (radius 6.3661976): it would turn inside out; the part "
                              "is too thick for a ring of its width\n");
}

TEST(RingTest, EndsThatDifferAreRefusedNamingWhere) {
    const std::vector<std::vector<std::string>> ways = {
        {"--fit"},
        {"--angle", "360"},
        {"--inside", "--fit"},
        {"-q", "-t", "0", "--fit"},
    };
    const std::regex message("tubewrap: part\\.stl: the ends differ at y ([^ ,]+), z ([^ :]+) "
                             "\\(the other end's nearest point is at y ([^ ,]+), z ([^ )]+)\\): "
                             "the part cannot close into a ring\n");
    for (const Fixture& part : parts_with_differing_ends()) {
        const std::vector<Segment> differ = where_the_ends_differ(part.facets);
        for (const std::vector<std::string>& way : ways) {
            for (bool earlier : {false, true}) {
                SCOPED_TRACE(testing::Message() << part.name << ", " << testing::PrintToString(way)
                                                << (earlier ? ", earlier output" : ""));
                FolderContents before{{"part.stl", reference::binary_mesh_bytes(part.facets)}};
                if (earlier) {
                    before["out.stl"] = earlier_output;
                }
                ScratchFolder scratch;
                write_folder(scratch, before);
                std::vector<std::string> arguments = way;
                arguments.insert(arguments.end(), {"part.stl", "out.stl"});
                const ToolRun run = run_command(scratch, arguments);
                EXPECT_EQ(run.exit_status, 1);
                EXPECT_EQ(run.console, "");
                EXPECT_EQ(run.folder, before);
                std::smatch said;
                ASSERT_TRUE(std::regex_match(run.errors, said, message)) << run.errors;
                // Shortest float digits of a point where the outlines part,
                // and of the other end's corner nearest it.
                Point2 where{}, other{};
                for (std::size_t k = 0; k < 4; ++k) {
                    const std::string text = said[k + 1];
                    float value = 0;
                    const auto read =
                        std::from_chars(text.data(), text.data() + text.size(), value);
                    ASSERT_TRUE(read.ec == std::errc{} && read.ptr == text.data() + text.size())
                        << text;
                    EXPECT_EQ(shortest(value), text);
                    (k < 2 ? where : other)[k % 2] = value;
                }
                const Extent e = x_extent(part.facets);
                std::set<Point2> corners = corners_of(end_outline(part.facets, e.least));
                corners.merge(corners_of(end_outline(part.facets, e.greatest)));
                EXPECT_TRUE(corners.contains(other)) << other[0] << " " << other[1];
                EXPECT_NE(other, where) << run.errors;
                EXPECT_TRUE(std::any_of(
                    differ.begin(), differ.end(),
                    [&where](const Segment& s) { return distance_to(where, s) < 1e-5; }))
                    << "y " << where[0] << ", z " << where[1]
                    << " is on no edge of one end's outline that the other lacks";
            }
        }
    }
}

// A float step of the larger magnitude, k times, from v.
double steps_from(double v, int k) {
    float f = static_cast<float>(v);
    for (int i = 0; i < k; ++i) {
        f = std::nextafter(f, std::numeric_limits<float>::infinity());
    }
    return f;
}

// The bar with the far end's corners at y = 10 moved `y_steps` float steps
// up, and those at z = 2 moved `z_steps`: two ends worked out apart.
Mesh bar_with_far_end_moved(int y_steps, int z_steps) {
    Mesh part = bar(bar_of_120(0));
    const double far = x_extent(part).greatest;
    for (MeshFacet& facet : part) {
        for (Point& v : facet.vertices) {
            if (v[0] == far) {
                v[1] = v[1] == 10 ? steps_from(10, y_steps) : v[1];
                v[2] = v[2] == 2 ? steps_from(2, z_steps) : v[2];
            }
        }
    }
    return part;
}

// Ends a float step or two apart are one seam: the ring closes, bit for
// bit, both sides with the near end's points. Further apart, they differ,
// and the message shows both values.
TEST(RingTest, EndsAFewFloatStepsApartCloseIntoOneSeam) {
    for (const auto& [y_steps, z_steps] : {std::pair{1, 0}, {2, 1}, {4, 4}}) {
        for (const std::string tolerance : {"0.01", "0"}) {
            SCOPED_TRACE(testing::Message()
                         << y_steps << " and " << z_steps << " steps, -t " << tolerance);
            const Mesh flat = bar_with_far_end_moved(y_steps, z_steps);
            ScratchFolder scratch;
            write_folder(scratch, {{"part.stl", reference::binary_mesh_bytes(flat)}});
            const ToolRun run =
                run_command(scratch, {"-q", "--fit", "-t", tolerance, "part.stl", "out.stl"});
            ASSERT_EQ(run.exit_status, 0) << run.errors;
            const reference::MeshReading written = reference::read_mesh(run.folder.at("out.stl"));
            ASSERT_EQ(written.fault, "");
            EXPECT_EQ(reference::unmatched_edge(written.facets), "");
            EXPECT_EQ(reference::euler_characteristic(written.facets),
                      reference::euler_characteristic(flat) - 2);
            EXPECT_EQ(reference::surface_pieces(written.facets), 1u);
        }
    }
    const FolderContents before{
        {"part.stl", reference::binary_mesh_bytes(bar_with_far_end_moved(5, 0))},
        {"out.stl", earlier_output}};
    ScratchFolder scratch;
    write_folder(scratch, before);
    const ToolRun run = run_command(scratch, {"--fit", "part.stl", "out.stl"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.folder, before);
    const std::string moved = shortest(static_cast<float>(steps_from(10, 5)));
    EXPECT_EQ(moved, "10.000005");
    const std::regex message("tubewrap: part\\.stl: the ends differ at y ([^ ,]+), z [^ ]+ \\(the "
                             "other end's nearest point is at y ([^ ,]+), z [^ )]+\\): the part "
                             "cannot close into a ring\n");
    std::smatch said;
    ASSERT_TRUE(std::regex_match(run.errors, said, message)) << run.errors;
    EXPECT_EQ(std::set<std::string>({said[1], said[2]}), std::set<std::string>({"10", moved}));
}

} // namespace

} // namespace tubewrap
