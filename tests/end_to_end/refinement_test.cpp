// Refinement seen from outside: the built tool run on closed parts, its
// output read back by the test's own reader, unbent, and held against the
// exact bend of the flat part. Every input facet's index travels in its
// attribute bytes, so each written piece names the facet it came from.
// Closed parts must stay closed, and a run that would write too much must be
// refused before it writes anything.
#include "end_to_end/flat_parts.h"
#include "end_to_end/peer_readers.h"
#include "end_to_end/tool_run.h"
#include "reference/bent_mesh_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tubewrap {

namespace {

using reference::Mesh;
using reference::MeshFacet;
using reference::Point;

Point sub(const Point& a, const Point& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Point& a, const Point& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Point cross(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const Point& a) {
    return std::sqrt(dot(a, a));
}

// The four faces, each turned to face away from the opposite corner.
Mesh tetrahedron(const Point& a, const Point& b, const Point& c, const Point& d) {
    const std::array<Point, 4> corner = {to_float(a), to_float(b), to_float(c), to_float(d)};
    const std::array<std::array<std::size_t, 4>, 4> faces = {
        {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 3, 1}, {1, 2, 3, 0}}};
    Mesh mesh;
    for (const auto& [p, q, r, opposite] : faces) {
        const Point n = cross(sub(corner[q], corner[p]), sub(corner[r], corner[p]));
        if (dot(n, sub(corner[opposite], corner[p])) > 0) {
            mesh.push_back(facet_of(corner[p], corner[r], corner[q]));
        } else {
            mesh.push_back(facet_of(corner[p], corner[q], corner[r]));
        }
    }
    return mesh;
}

// A relief slab turned about z and tilted about y round its middle.
struct Slant {
    double turn = 0; // about z, in radians
    double tilt = 0; // about y
};

Mesh slanted(const ReliefSlab& slab, const Slant& slant) {
    if (slant.turn == 0 && slant.tilt == 0) {
        return relief_slab(slab); // walls of exactly constant x stay so
    }
    return relief_slab(slab, [&slab, &slant](const Point& p) -> Point {
        const double cx = slab.x0 + slab.width / 2;
        const double cy = slab.y0 + slab.depth / 2;
        const double dx = p[0] - cx;
        const double dy = p[1] - cy;
        const double tx = std::cos(slant.tilt) * dx + std::sin(slant.tilt) * p[2];
        const double tz = -std::sin(slant.tilt) * dx + std::cos(slant.tilt) * p[2];
        return {cx + std::cos(slant.turn) * tx - std::sin(slant.turn) * dy,
                cy + std::sin(slant.turn) * tx + std::cos(slant.turn) * dy, tz};
    });
}

// 64 x 24 with bumps 0.5 to 3.5 high over a flat bottom: a textured
// sleeve, the kind of part the tool is for.
Mesh relief_plate() {
    ReliefSlab slab{-32, 64, 16, 0, 24, 6, 0, {}};
    set_heights(slab, [](int i, int j) {
        return 2 + 1.2 * std::sin(0.7 * i) * std::cos(0.9 * j) + 0.3 * ((i * j) % 3);
    });
    return relief_slab(slab);
}

// Each facet's index in its attribute bytes.
Mesh numbered(Mesh mesh) {
    for (std::size_t i = 0; i < mesh.size(); ++i) {
        mesh[i].attribute = static_cast<std::uint16_t>(i);
    }
    return mesh;
}

std::string number_text(double value) {
    std::ostringstream text;
    text.precision(17);
    text << value;
    return text.str();
}

Mesh read_example_box() {
    const reference::MeshReading reading =
        reference::read_mesh(read_file(std::string(TUBEWRAP_EXAMPLES) + "/box.stl"));
    EXPECT_EQ(reading.fault, "");
    EXPECT_FALSE(reading.binary);
    return reading.facets;
}

// The written facets, read back; a fault fails the test.
Mesh read_written(const std::string& bytes, bool binary) {
    const reference::MeshReading reading = reference::read_mesh(bytes);
    EXPECT_EQ(reading.fault, "");
    EXPECT_EQ(reading.binary, binary);
    return reading.facets;
}

bool degenerate(const MeshFacet& facet) {
    const auto& v = facet.vertices;
    return length(cross(sub(v[1], v[0]), sub(v[2], v[0]))) == 0;
}

bool in_plane_of_constant_x(const MeshFacet& facet) {
    const auto& v = facet.vertices;
    return v[0][0] == v[1][0] && v[1][0] == v[2][0];
}

std::vector<std::size_t> sources_of(const Mesh& written) {
    std::vector<std::size_t> sources;
    for (const MeshFacet& facet : written) {
        sources.push_back(facet.attribute);
    }
    return sources;
}

// The pieces of the first `count` facets of the part.
Mesh pieces_of_first(const Mesh& written, const std::vector<std::size_t>& sources,
                     std::size_t count) {
    Mesh pieces;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (sources[i] < count) {
            pieces.push_back(written[i]);
        }
    }
    return pieces;
}

// A refined run of a numbered part, and what its output must hold to.
struct Refined {
    Mesh part;
    double radius = 0;
    std::string tolerance;
    // The first this many facets of the part enclose a solid; the output's
    // pieces of them must too.
    std::size_t closed_facets = 0;
};

void expect_within_tolerance(const Refined& run, const Mesh& written,
                             const std::vector<std::size_t>& sources) {
    const double tolerance = std::stod(run.tolerance);
    const reference::Deviation worst =
        reference::largest_deviation(written, sources, run.part, run.radius);
    EXPECT_LE(worst.distance, tolerance)
        << "written facet " << worst.facet + 1 << " (from part facet "
        << (worst.facet < sources.size() ? sources[worst.facet] + 1 : 0) << ") at ("
        << worst.point[0] << " " << worst.point[1] << " " << worst.point[2] << ")";
}

void expect_closed(const Refined& run, const Mesh& written,
                   const std::vector<std::size_t>& sources) {
    if (run.closed_facets == 0) {
        return;
    }
    const Mesh closed = pieces_of_first(written, sources, run.closed_facets);
    EXPECT_EQ(reference::unmatched_edge(closed), "");
    // Turned inside out or caved in, a surface can still be closed: its
    // volume must also be the bent part's, within what the tolerance allows
    // over its area.
    Mesh solid_part(run.part.begin(),
                    run.part.begin() + static_cast<std::ptrdiff_t>(run.closed_facets));
    const double exact = reference::bent_volume(solid_part, run.radius);
    EXPECT_NEAR(reference::signed_volume(closed), exact,
                2 * std::stod(run.tolerance) * reference::surface_area(closed));
}

// What every binary result of a refined run must hold to.
void expect_faithful(const Refined& run, const Mesh& written) {
    const std::vector<std::size_t> sources = sources_of(written);
    // The pieces of each facet come together, in the part's order, and every
    // facet with an area is there.
    std::vector<std::size_t> pieces(run.part.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        ASSERT_LT(sources[i], run.part.size()) << "written facet " << i + 1;
        if (i > 0) {
            ASSERT_GE(sources[i], sources[i - 1]) << "written facet " << i + 1;
        }
        ++pieces[sources[i]];
    }
    for (std::size_t f = 0; f < run.part.size(); ++f) {
        const MeshFacet& facet = run.part[f];
        if (!degenerate(facet)) {
            EXPECT_GE(pieces[f], 1u) << "part facet " << f + 1;
        }
        // Such a facet bends onto a plane through the axis and is never
        // cut: it comes out whole, its corners bent.
        if (in_plane_of_constant_x(facet)) {
            EXPECT_EQ(pieces[f], 1u) << "part facet " << f + 1;
        }
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        const MeshFacet& source = run.part[sources[i]];
        if (in_plane_of_constant_x(source)) {
            for (const Point& corner : written[i].vertices) {
                double nearest = std::numeric_limits<double>::infinity();
                for (const Point& flat : source.vertices) {
                    nearest =
                        std::min(nearest, length(sub(corner, reference::bend(flat, run.radius))));
                }
                EXPECT_LE(nearest, 1e-5) << "written facet " << i + 1;
            }
        }
    }
    expect_within_tolerance(run, written, sources);
    expect_closed(run, written, sources);
    // Normals from the written vertices, where the facet is no sliver (on
    // slivers the rounding of the vertices decides the direction).
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto& v = written[i].vertices;
        const Point n = cross(sub(v[1], v[0]), sub(v[2], v[0]));
        const double longest =
            std::max({length(sub(v[1], v[0])), length(sub(v[2], v[1])), length(sub(v[0], v[2]))});
        if (!(length(n) > 0) || length(n) < 1e-3 * longest * longest) {
            continue;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(written[i].normal[k], n[k] / length(n), 1e-5)
                << "written facet " << i + 1 << ", component " << k;
        }
    }
}

// The text form of the same run: the binary's facets to the written digits,
// as closed by exact text values, and as close to the bend.
void expect_text_agrees(const Refined& run, const Mesh& text, const Mesh& binary) {
    ASSERT_EQ(text.size(), binary.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (std::size_t v = 0; v < 3; ++v) {
            for (std::size_t k = 0; k < 3; ++k) {
                const double a = text[i].vertices[v][k];
                const double b = binary[i].vertices[v][k];
                ASSERT_LE(std::abs(a - b), 2e-7 * std::max(std::abs(a), std::abs(b)))
                    << "written facet " << i + 1 << ", vertex " << v + 1;
            }
        }
    }
    const std::vector<std::size_t> sources = sources_of(binary);
    expect_within_tolerance(run, text, sources);
    expect_closed(run, text, sources);
}

struct Outcome {
    ToolRun run;
    Mesh facets;
};

// Runs the tool on the numbered part, binary in, with these options before
// the paths.
Outcome run_refined(const Mesh& part, std::vector<std::string> options, bool text = false) {
    ScratchFolder scratch;
    write_folder(scratch, {{"part.stl", reference::binary_mesh_bytes(numbered(part))}});
    options.insert(options.end(), {"part.stl", "out.stl"});
    Outcome outcome{run_command(scratch, options), {}};
    EXPECT_EQ(outcome.run.exit_status, 0) << outcome.run.errors;
    if (outcome.run.folder.contains("out.stl")) {
        outcome.facets = read_written(outcome.run.folder["out.stl"], !text);
    } else {
        ADD_FAILURE() << "no out.stl";
    }
    return outcome;
}

void expect_refined_in_both_forms(const Refined& run) {
    ASSERT_EQ(
        reference::unmatched_edge(Mesh(
            run.part.begin(), run.part.begin() + static_cast<std::ptrdiff_t>(run.closed_facets))),
        "")
        << "the part itself is not closed";
    const std::vector<std::string> options = {"-q", "-r", number_text(run.radius), "-t",
                                              run.tolerance};
    const Outcome binary = run_refined(run.part, options);
    {
        SCOPED_TRACE("binary");
        expect_faithful(run, binary.facets);
    }
    std::vector<std::string> text_options = options;
    text_options.push_back("--ascii");
    const Outcome text = run_refined(run.part, text_options, true);
    SCOPED_TRACE("text");
    expect_text_agrees(run, text.facets, binary.facets);
}

std::optional<double> suggested_tolerance(const std::string& errors) {
    std::smatch match;
    if (!std::regex_search(errors, match,
                           std::regex("(^|[^-\\w])-t ([0-9]+(\\.[0-9]*)?([eE][-+]?[0-9]+)?)"))) {
        return std::nullopt;
    }
    return std::stod(match[2]);
}

// Uniform numbers worked out here from the Mersenne Twister, whose output
// the standard fixes, so a seed means the same part with every library.
class Dice {
  public:
    explicit Dice(std::uint32_t seed) : engine_(seed) {}
    double between(double low, double high) {
        return low + (high - low) * (static_cast<double>(engine_()) / 4294967296.0);
    }
    int whole(int low, int high) {
        return low + static_cast<int>(engine_() % static_cast<std::uint32_t>(high - low + 1));
    }

  private:
    std::mt19937 engine_;
};

// The checks themselves first: each must see the fault it is for.

TEST(BentMeshCheckTest, UnbendUndoesTheBend) {
    const double turn = 2 * std::numbers::pi;
    struct Case {
        Point flat;
        double radius;
        double hint;  // an x on the wanted branch
        double shift; // turns of 2 pi |R| between the answer and `flat`
    };
    const Case cases[] = {
        {{3, 1, 0.5}, 30, 0, 0},
        {{-25, 4, 2}, 30, -20, 0},
        {{0, 0, 0}, 30, 0, 0},
        {{12, -3, 1.5}, -30, 12, 0},
        {{-40, 2, -1}, -30, -40, 0},
        // Beyond a turn: the hint picks the branch.
        {{150, 0, 1}, 20, 140, 0},
        {{150, 0, 1}, 20, 0, -1},
        {{-150, 0, 1}, -20, -140, 0},
        {{-150, 0, 1}, -20, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.flat[0] << ", R " << c.radius);
        const Point back = reference::unbend(reference::bend(c.flat, c.radius), c.radius, c.hint);
        EXPECT_NEAR(back[0], c.flat[0] + c.shift * turn * std::abs(c.radius), 1e-9);
        EXPECT_EQ(back[1], c.flat[1]);
        EXPECT_NEAR(back[2], c.flat[2], 1e-9);
    }
}

TEST(BentMeshCheckTest, DeviationIsMeasuredOnTheBentSurface) {
    for (double radius : {30.0, -30.0}) {
        SCOPED_TRACE(testing::Message() << "R " << radius);
        const double r = std::abs(radius);
        // A facet 40 across in x, bent by its corners alone, is a chord of
        // the tube: its corners on the surface, its middle |R| (1 - cos(20 /
        // R)) off it, at the midpoint of the long edge.
        const MeshFacet flat = facet_of({-20, 0, 0}, {20, 0, 0}, {20, 10, 0});
        MeshFacet chord = flat;
        for (Point& v : chord.vertices) {
            v = reference::bend(v, radius);
        }
        const reference::Deviation sag = reference::largest_deviation({chord}, {0}, {flat}, radius);
        EXPECT_NEAR(sag.distance, r * (1 - std::cos(20 / r)), 1e-9);
        EXPECT_NEAR(sag.point[0], 0, 1e-9);
        // A facet of constant x bends into a plane through the axis, exactly;
        // moved 0.25 across that plane (round the tube) it is 0.25 off.
        const MeshFacet wall = facet_of({5, 0, 0}, {5, 10, 0}, {5, 10, 2});
        MeshFacet moved = wall;
        const double angle = 5 / radius;
        for (Point& v : moved.vertices) {
            v = reference::bend(v, radius);
            v[0] += 0.25 * std::cos(angle);
            v[2] -= 0.25 * std::sin(angle);
        }
        EXPECT_NEAR(reference::largest_deviation({moved}, {0}, {wall}, radius).distance, 0.25,
                    1e-9);
        // Off its own facet but on the bend of its neighbour, a point is on
        // the bent surface; held against its own facet alone, the corner
        // (5, 0, 2) is 20 / sqrt(104) off, across the plane x = 5, which
        // bends without stretching.
        const Mesh square = {wall, facet_of({5, 0, 0}, {5, 10, 2}, {5, 0, 2})};
        MeshFacet neighbour = square[1];
        for (Point& v : neighbour.vertices) {
            v = reference::bend(v, radius);
        }
        EXPECT_NEAR(reference::largest_deviation({neighbour}, {0}, square, radius).distance, 0,
                    1e-9);
        EXPECT_NEAR(reference::largest_deviation({neighbour}, {0}, {wall}, radius).distance,
                    20 / std::sqrt(104.0), 1e-9);
        // A piece naming no facet of the part cannot be checked.
        EXPECT_EQ(reference::largest_deviation({chord}, {1}, {flat}, radius).distance,
                  std::numeric_limits<double>::infinity());
    }
}

TEST(BentMeshCheckTest, EdgeCheckFindsOpeningsAndFlips) {
    const Mesh whole = read_example_box();
    ASSERT_EQ(whole.size(), 12u);
    EXPECT_EQ(reference::unmatched_edge(whole), "");
    EXPECT_NEAR(reference::signed_volume(whole), 800, 1e-9);
    EXPECT_NEAR(reference::bent_volume(whole, 30), 40.0 * 10 * (2 + 4.0 / 60), 1e-9);
    EXPECT_NEAR(reference::surface_area(whole), 2 * (400 + 80 + 20), 1e-9);

    Mesh open = whole;
    open.pop_back();
    Mesh flipped = whole; // a top facet, which adds 200 * 2 / 3 from the origin
    std::swap(flipped[1].vertices[1], flipped[1].vertices[2]);
    Mesh moved = whole; // one corner of one facet one float step off
    moved[0].vertices[1][0] = std::nextafter(static_cast<float>(moved[0].vertices[1][0]), 0.0f);
    for (const Mesh& faulty : {open, flipped, moved}) {
        EXPECT_NE(reference::unmatched_edge(faulty), "");
    }
    EXPECT_NEAR(reference::signed_volume(flipped), 800 - 2 * 400.0 / 3, 1e-9);

    // The two forms read alike.
    const reference::MeshReading binary =
        reference::read_mesh(reference::binary_mesh_bytes(numbered(whole)));
    EXPECT_TRUE(binary.binary);
    ASSERT_EQ(binary.facets.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(binary.facets[i].vertices, whole[i].vertices);
        EXPECT_EQ(binary.facets[i].attribute, i);
    }
}

// The tool on the example box.

TEST(RefinementTest, BoxComesOutClosedAndWithinTolerance) {
    const Mesh box = read_example_box();
    ASSERT_EQ(box.size(), 12u);
    const Refined run{box, 30, "0.01", box.size()};
    ScratchFolder scratch;
    write_folder(scratch, {{"box.stl", read_file(std::string(TUBEWRAP_EXAMPLES) + "/box.stl")},
                           {"numbered.stl", reference::binary_mesh_bytes(numbered(box))}});
    const ToolRun text = run_command(scratch, {"-r", "30", "box.stl", "text.stl"});
    const ToolRun binary = run_command(scratch, {"-r", "30", "numbered.stl", "binary.stl"});
    ASSERT_EQ(text.exit_status, 0) << text.errors;
    ASSERT_EQ(binary.exit_status, 0) << binary.errors;
    const Mesh from_binary = read_written(binary.folder.at("binary.stl"), true);
    const Mesh from_text = read_written(text.folder.at("text.stl"), false);
    EXPECT_LE(from_binary.size(), 500u);
    expect_faithful(run, from_binary);
    expect_text_agrees(run, from_text, from_binary);
    // By hand: the bend scales volume at height z by (R + z) / R.
    const double exact = 40.0 * 10 * (2 + 2.0 * 2 / (2 * 30));
    EXPECT_NEAR(reference::signed_volume(from_binary), exact, exact * 1e-3);
    EXPECT_NEAR(reference::signed_volume(from_text), exact, exact * 1e-3);
    // The summary names the tolerance and counts what was written.
    const std::regex refined_summary(
        "tubewrap: 12 facets read, ([0-9]+) written, radius 30, within 0\\.01 of the exact "
        "bend, [0-9]+\\.[0-9]+ s\n");
    for (const ToolRun* each : {&text, &binary}) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(each->errors, match, refined_summary)) << each->errors;
        EXPECT_EQ(std::stoul(match[1]), from_binary.size());
    }

    // Unrefined, one facet each, top and bottom chords: far off in volume,
    // and farthest from the bent surface at the bottom's middle, which lies
    // 30 (1 - cos(20 / 30)) inside the bent bottom (the top's middle sags
    // more below the top, but is nearer the bottom).
    const ToolRun plain = run_command(scratch, {"-r", "30", "-t", "0", "numbered.stl", "-"});
    ASSERT_EQ(plain.exit_status, 0) << plain.errors;
    EXPECT_TRUE(std::regex_match(
        plain.errors,
        std::regex("tubewrap: 12 facets read, 12 written, radius 30, [0-9]+\\.[0-9]+ s\n")))
        << plain.errors;
    const Mesh unrefined = read_written(plain.console, true);
    ASSERT_EQ(unrefined.size(), box.size());
    for (std::size_t f = 0; f < box.size(); ++f) {
        EXPECT_EQ(unrefined[f].attribute, f);
        for (std::size_t v = 0; v < 3; ++v) {
            const Point bent = reference::bend(box[f].vertices[v], 30);
            EXPECT_LE(length(sub(unrefined[f].vertices[v], bent)), 1e-5)
                << "facet " << f + 1 << ", vertex " << v + 1;
        }
    }
    EXPECT_EQ(reference::unmatched_edge(unrefined), "");
    EXPECT_GT(std::abs(reference::signed_volume(unrefined) - exact), exact * 0.01);
    EXPECT_NEAR(reference::largest_deviation(unrefined, sources_of(unrefined), box, 30).distance,
                30 * (1 - std::cos(20.0 / 30)), 1e-4);
}

TEST(RefinementTest, BentBoxVolumes) {
    // 40 x 10 x 2 (and 200 x 10 x 2, nearly a turn round a tube of
    // radius 35) from z = 0: the volume is length * 10 * (2 + 2^2 / (2 R)).
    struct Case {
        double x_from;
        double x_to;
        double radius;
        double volume;
    };
    const Case cases[] = {
        {-20, 20, 30, 40.0 * 10 * (2 + 4.0 / 60)},
        {-20, 20, -30, 40.0 * 10 * (2 - 4.0 / 60)},
        {-100, 100, 35, 200.0 * 10 * (2 + 4.0 / 70)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "x " << c.x_from << " to " << c.x_to << ", R " << c.radius);
        const Outcome outcome = run_refined(box({c.x_from, 0, 0}, {c.x_to, 10, 2}),
                                            {"-q", "-r", number_text(c.radius)});
        EXPECT_NEAR(reference::signed_volume(outcome.facets), c.volume, c.volume * 1e-3);
    }
}

TEST(RefinementTest, ReliefPlateStaysClosedAndWithinTolerance) {
    const Mesh plate = relief_plate();
    for (const char* tolerance : {"0.01", "0.002"}) {
        SCOPED_TRACE(tolerance);
        expect_refined_in_both_forms({plate, 25, tolerance, plate.size()});
    }
}

TEST(RefinementTest, RandomSolidsStayClosedAndWithinTolerance) {
    const char* const tolerances[] = {"0.01", "0.003", "0.03"};
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        Dice dice(seed);
        ReliefSlab field;
        Slant slant;
        field.columns = dice.whole(1, 7);
        field.rows = dice.whole(1, 5);
        field.width = dice.between(4, 70);
        field.depth = dice.between(2, 30);
        field.x0 = dice.between(-field.width, 10); // mostly across x = 0
        field.y0 = dice.between(-15, 15);
        field.bottom = dice.between(-2, 1);
        for (int i = 0; i < (field.columns + 1) * (field.rows + 1); ++i) {
            field.heights.push_back(field.bottom + dice.between(0.3, 4));
        }
        // Every other one slanted; the rest keep walls of constant x.
        if (seed % 2 == 0) {
            slant.turn = dice.between(-0.8, 0.8);
            slant.tilt = dice.between(-0.1, 0.1);
        }
        const double radius = dice.whole(20, 80) * (seed % 3 == 0 ? -1.0 : 1.0);
        const Mesh part = slanted(field, slant);
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << ": " << field.columns << " x " << field.rows
                     << " cells, x from " << field.x0 << " over " << field.width << ", turned "
                     << slant.turn << ", tilted " << slant.tilt << ", R " << radius);
        expect_refined_in_both_forms({part, radius, tolerances[seed % 3], part.size()});
    }
}

TEST(RefinementTest, AwkwardParts) {
    ReliefSlab on_zero{-10, 20, 4, 0, 8, 2, 0, {}};
    ReliefSlab wide_slanted{-30, 60, 5, 0, 6, 2, 0, {}};
    for (int i = 0; i < 5 * 3; ++i) {
        on_zero.heights.push_back(1 + 0.25 * (i % 4));
    }
    for (int i = 0; i < 6 * 3; ++i) {
        wide_slanted.heights.push_back(1 + 0.2 * (i % 3));
    }
    Mesh with_degenerate = box({-20, 0, 0}, {20, 10, 2});
    // Three corners on a line across x = 0, and one corner three times.
    with_degenerate.push_back(facet_of({-10, 5, 1}, {0, 5, 1}, {10, 5, 1}));
    with_degenerate.push_back(facet_of({3, 3, 3}, {3, 3, 3}, {3, 3, 3}));
    struct Case {
        const char* name;
        Mesh part;
        double radius;
        std::size_t closed_facets; // the part's, unless fewer
    };
    const Case cases[] = {
        // Plane 0 passes through the corner at x = 0 and cuts the opposite
        // edge; another face touches x = 0 at that corner only.
        {"corner on x = 0, faces across it",
         tetrahedron({0, 0, 0.2}, {-7, 6, 0.4}, {8, 5, 0.1}, {0.5, 3, 3}), 30, SIZE_MAX},
        {"grid corners on x = 0", relief_slab(on_zero), 30, SIZE_MAX},
        {"a wall in the plane x = 0", box({0, 0, 0}, {12, 5, 1}), 30, SIZE_MAX},
        {"slivers: a nearly flat tetrahedron",
         tetrahedron({-15, 0, 0}, {15, 0.5, 0.001}, {0.2, 6, 0}, {0.1, 3, 0.002}), 30, SIZE_MAX},
        {"slivers: a needle along x",
         tetrahedron({-20, 0, 0}, {20, 0.001, 0}, {0.3, 0, 0.002}, {0.1, 0.002, 0.001}), 30,
         SIZE_MAX},
        {"degenerate facets beside a box", with_degenerate, 30, 12},
        {"negative radius", box({-20, 0, 0}, {20, 10, 2}), -30, SIZE_MAX},
        {"negative radius, slanted", relief_plate(), -40, SIZE_MAX},
        // Its long walls bend within their own plane, y = 0: a chord of
        // such a wall strays from the bent wall sideways, not off its plane.
        {"an upright fin", box({-2, 0, 0}, {2, 0.5, 3}), 30, SIZE_MAX},
        // Alone, with no neighbour's bend to come near: a chord of its
        // bottom edge dips below the arc of radius 30.
        {"a lone facet in the plane y = 0", {facet_of({-20, 0, 0}, {20, 0, 0}, {0, 0, 1})}, 30, 0},
        {"nearly a turn", box({-100, 0, 0}, {100, 10, 2}), 32, SIZE_MAX},
        {"nearly a turn, slanted", slanted(wide_slanted, {0.3, 0}), 9.6, SIZE_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Refined run{c.part, c.radius, "0.01", std::min(c.closed_facets, c.part.size())};
        ASSERT_EQ(
            reference::unmatched_edge(Mesh(
                c.part.begin(), c.part.begin() + static_cast<std::ptrdiff_t>(run.closed_facets))),
            "");
        const Outcome outcome = run_refined(c.part, {"-q", "-r", number_text(c.radius)});
        expect_faithful(run, outcome.facets);
        // A cut through a corner or along an edge must leave no piece
        // without an area.
        for (std::size_t i = 0; i < outcome.facets.size(); ++i) {
            if (!degenerate(c.part[outcome.facets[i].attribute])) {
                const auto& v = outcome.facets[i].vertices;
                EXPECT_TRUE(v[0] != v[1] && v[1] != v[2] && v[2] != v[0])
                    << "written facet " << i + 1 << " has a corner twice";
            }
        }
    }
}

TEST(RefinementTest, FineTolerancesAreMetOrRefused) {
    // Down where float coordinates (spaced 4e-6 near 32) cannot hold the
    // bend, a tolerance can only be refused.
    const Mesh box = read_example_box();
    for (const char* tolerance : {"1e-4", "1e-5", "1e-6"}) {
        SCOPED_TRACE(tolerance);
        ScratchFolder scratch;
        write_folder(scratch, {{"part.stl", reference::binary_mesh_bytes(numbered(box))}});
        const ToolRun run =
            run_command(scratch, {"-q", "-r", "30", "-t", tolerance, "part.stl", "out.stl"});
        if (run.exit_status == 1) {
            EXPECT_FALSE(run.folder.contains("out.stl"));
            EXPECT_TRUE(suggested_tolerance(run.errors).has_value()) << run.errors;
            continue;
        }
        ASSERT_EQ(run.exit_status, 0) << run.errors;
        const Mesh written = read_written(run.folder.at("out.stl"), true);
        expect_within_tolerance({box, 30, tolerance, box.size()}, written, sources_of(written));
    }
}

TEST(RefinementTest, StandardInputGivesTheSameBytes) {
    const std::string text = read_file(std::string(TUBEWRAP_EXAMPLES) + "/box.stl");
    const std::string binary = reference::binary_mesh_bytes(numbered(read_example_box()));
    for (const std::string* input : {&text, &binary}) {
        for (const char* form : {"--ascii", "--binary"}) {
            SCOPED_TRACE(testing::Message()
                         << (input == &text ? "text" : "binary") << " in, " << form);
            ScratchFolder scratch;
            write_folder(scratch, {{"part.stl", *input}});
            const ToolRun file =
                run_command(scratch, {"-q", "-r", "30", form, "part.stl", "out.stl"});
            const ToolRun piped = run_command(scratch, {"-q", "-r", "30", form, "-", "-"}, *input);
            EXPECT_EQ(file.exit_status, 0) << file.errors;
            EXPECT_EQ(piped.exit_status, 0) << piped.errors;
            ASSERT_TRUE(file.folder.contains("out.stl"));
            EXPECT_GT(read_written(piped.console, form == std::string("--binary")).size(), 12u);
            EXPECT_EQ(piped.console, file.folder.at("out.stl"));
        }
    }
}

// A fine part, whose facets the plan cuts nowhere, is bent in one pass
// while it is surveyed; other parts lose that bet and take two. Either way
// the bytes are those of two passes, which standard output (a stream that
// cannot be given up) always takes; a refusal or a fault found in the one
// pass leaves the folder as it was.
TEST(RefinementTest, OnePassOrTwoGiveTheSameBytes) {
    ReliefSlab fine{0, 8, 40, 0, 4, 20, 0, {}};
    set_heights(fine, [](int i, int j) { return 1 + 0.2 * std::sin(0.3 * i) * std::cos(0.4 * j); });
    const Mesh fine_part = relief_slab(fine);
    Mesh wide_last = fine_part;
    wide_last.push_back(facet_of({0, 0, 0}, {8, 0, 0}, {0, 1, 0}));
    ReliefSlab across = fine;
    across.x0 = -4;
    struct Case {
        const char* name;
        Mesh part;
    };
    const Case cases[] = {
        {"a fine part", fine_part},
        {"a wide facet last", wide_last},
        {"across x = 0", relief_slab(across)},
        {"the box", read_example_box()},
    };
    for (const Case& c : cases) {
        for (const char* form : {"--binary", "--ascii"}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << form);
            ScratchFolder scratch;
            write_folder(scratch, {{"part.stl", reference::binary_mesh_bytes(numbered(c.part))}});
            const std::vector<std::string> options = {"-q", "-r", "30", "-t", "0.01", form};
            std::vector<std::string> to_file = options, piped = options;
            to_file.insert(to_file.end(), {"part.stl", "out.stl"});
            piped.insert(piped.end(), {"part.stl", "-"});
            const ToolRun file = run_command(scratch, to_file);
            const ToolRun stream = run_command(scratch, piped);
            EXPECT_EQ(file.exit_status, 0) << file.errors;
            EXPECT_EQ(stream.exit_status, 0) << stream.errors;
            ASSERT_TRUE(file.folder.contains("out.stl"));
            EXPECT_GE(read_written(stream.console, form == std::string("--binary")).size(),
                      c.part.size());
            EXPECT_TRUE(stream.console == file.folder.at("out.stl"));
        }
    }
    std::string bad = reference::binary_mesh_bytes(numbered(fine_part));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(bad.data() + bad.size() - 10, &nan, 4); // the last facet's last z
    const std::string good = reference::binary_mesh_bytes(numbered(fine_part));
    struct Failure {
        const char* name;
        const std::string& part;
        std::vector<std::string> options;
        std::string said;
    };
    const Failure failures[] = {
        {"too many facets", good, {"--max-facets", "100"}, "would write up to"},
        {"a fault in the last facet",
         bad,
         {},
         "facet " + std::to_string(fine_part.size()) + ": a coordinate is not a finite number"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        const FolderContents before{{"part.stl", f.part}, {"out.stl", earlier_output}};
        ScratchFolder scratch;
        write_folder(scratch, before);
        std::vector<std::string> arguments = {"-r", "30", "-t", "0.01"};
        arguments.insert(arguments.end(), f.options.begin(), f.options.end());
        arguments.insert(arguments.end(), {"part.stl", "out.stl"});
        const ToolRun run = run_command(scratch, arguments);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.folder, before);
        EXPECT_NE(run.errors.find(f.said), std::string::npos) << run.errors;
    }
}

TEST(RefinementTest, RefusesBeforeWritingTooMuch) {
    const std::string part = reference::binary_mesh_bytes(numbered(read_example_box()));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string output;
        bool over_the_limit; // else refused for a tolerance finer than floats hold
    };
    const Case cases[] = {
        {"a small tolerance", {"-t", "1e-4", "--max-facets", "1000"}, "out.stl", true},
        {"a small tolerance, to standard output",
         {"-t", "1e-4", "--max-facets", "1000"},
         "-",
         true},
        {"few facets allowed", {"--max-facets", "20"}, "out.stl", true},
        {"a finer tolerance, few facets allowed",
         {"-t", "0.001", "--max-facets", "300"},
         "out.stl",
         true},
        {"finer than single precision holds the points", {"-t", "1e-9"}, "out.stl", false},
        {"finer than single precision", {"-t", "1e-15"}, "out.stl", false},
    };
    for (const Case& c : cases) {
        for (bool earlier : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (earlier ? ", earlier output" : ""));
            FolderContents before{{"part.stl", part}};
            if (earlier) {
                before["out.stl"] = earlier_output;
            }
            ScratchFolder scratch;
            write_folder(scratch, before);
            std::vector<std::string> arguments = {"-r", "30"};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            arguments.insert(arguments.end(), {"part.stl", c.output});
            const ToolRun run = run_command(scratch, arguments);
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.console, "");
            EXPECT_EQ(run.folder, before);
            if (c.over_the_limit) {
                for (const char* words : {"would write up to", "--max-facets"}) {
                    EXPECT_NE(run.errors.find(words), std::string::npos)
                        << words << ": " << run.errors;
                }
            }
            EXPECT_TRUE(suggested_tolerance(run.errors).has_value()) << run.errors;
        }
    }
}

// A facet that reaches the tube's axis turns through any angle in no
// distance: no tolerance fits it, and the refusal must not offer one.
TEST(RefinementTest, APartReachingTheAxisIsRefusedWithoutASuggestion) {
    const Mesh part = {facet_of({0, 0, -30}, {5, 0, 0}, {0, 5, 0})};
    ScratchFolder scratch;
    const FolderContents before{{"part.stl", reference::binary_mesh_bytes(part)}};
    write_folder(scratch, before);
    const ToolRun run = run_command(scratch, {"-r", "30", "part.stl", "out.stl"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.folder, before);
    EXPECT_EQ(run.errors, "tubewrap: part.stl: refining to within 0.01 needs cuts finer than "
                          "single precision holds; -t 0 bends each facet whole\n");
}

TEST(RefinementTest, SuggestionAndALargerLimitGoThrough) {
    const Mesh box = read_example_box();
    // The tolerance suggested for a limit, fed back with that limit.
    ScratchFolder scratch;
    write_folder(scratch, {{"part.stl", reference::binary_mesh_bytes(numbered(box))}});
    const ToolRun refused =
        run_command(scratch, {"-r", "30", "-t", "1e-4", "--max-facets", "300", "part.stl", "-"});
    ASSERT_EQ(refused.exit_status, 1) << refused.errors;
    const std::optional<double> suggested = suggested_tolerance(refused.errors);
    ASSERT_TRUE(suggested.has_value()) << refused.errors;
    EXPECT_GT(*suggested, 1e-4);
    const std::string suggested_text = number_text(*suggested);
    const Outcome fed_back =
        run_refined(box, {"-q", "-r", "30", "-t", suggested_text, "--max-facets", "300"});
    EXPECT_LE(fed_back.facets.size(), 300u);
    expect_faithful({box, 30, suggested_text, box.size()}, fed_back.facets);

    // Refused under a limit of 20, through under a larger one, unchanged.
    const ToolRun limited =
        run_command(scratch, {"-q", "-r", "30", "--max-facets", "20", "part.stl", "-"});
    EXPECT_EQ(limited.exit_status, 1);
    const ToolRun larger =
        run_command(scratch, {"-q", "-r", "30", "--max-facets", "100000", "part.stl", "-"});
    const ToolRun unlimited = run_command(scratch, {"-q", "-r", "30", "part.stl", "-"});
    EXPECT_EQ(larger.exit_status, 0) << larger.errors;
    EXPECT_EQ(unlimited.exit_status, 0) << unlimited.errors;
    EXPECT_GT(read_written(larger.console, true).size(), 20u);
    EXPECT_EQ(larger.console, unlimited.console);
}

TEST(RefinementTest, BadToleranceIsAUsageError) {
    const FolderContents before{
        {"part.stl", read_file(std::string(TUBEWRAP_EXAMPLES) + "/box.stl")},
        {"out.stl", earlier_output}};
    for (const char* tolerance : {"-1", "-0.01", "abc", "0.01mm", ""}) {
        SCOPED_TRACE(testing::Message() << "-t \"" << tolerance << "\"");
        ScratchFolder scratch;
        write_folder(scratch, before);
        const ToolRun run =
            run_command(scratch, {"-r", "30", "-t", tolerance, "part.stl", "out.stl"});
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_NE(run.errors.find("Usage:"), std::string::npos) << run.errors;
        EXPECT_EQ(run.console, "");
        EXPECT_EQ(run.folder, before);
    }
}

// The facet limit is a whole number, in digits or with an exponent; the
// box's refinement at R = 30 writes up to 473.
TEST(RefinementTest, FacetLimitIsAWholeNumber) {
    struct Case {
        const char* limit;
        int exit_status;
        std::string said; // on standard error
    };
    const std::string fraction = "expected a whole number above 0";
    const Case cases[] = {
        {"473", 0, "12 facets read"},
        {"4.73e2", 0, "12 facets read"},
        {"47.3E+1", 0, "12 facets read"},
        {"1e6", 0, "12 facets read"},
        {"2.5e7", 0, "12 facets read"},
        {"18446744073709551615", 0, "12 facets read"},
        {"4.72e2", 1, "more than the limit of 472;"},
        {"0.5e1", 1, "more than the limit of 5, as would any tolerance"},
        {"1.5", 2, fraction},
        {"4.735e2", 2, fraction},
        {"1e-3", 2, fraction},
        {"0", 2, fraction},
        {"0e5", 2, fraction},
        {"-3", 2, fraction},
        {"+5", 2, fraction},
        {"1e", 2, fraction},
        {"abc", 2, fraction},
        {"", 2, fraction},
        {"1e40", 2, "too large"},
        {"18446744073709551616", 2, "too large"},
    };
    const FolderContents before{
        {"part.stl", read_file(std::string(TUBEWRAP_EXAMPLES) + "/box.stl")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "--max-facets \"" << c.limit << "\"");
        ScratchFolder scratch;
        write_folder(scratch, before);
        const ToolRun run =
            run_command(scratch, {"-r", "30", "--max-facets", c.limit, "part.stl", "-"});
        EXPECT_EQ(run.exit_status, c.exit_status) << run.errors;
        EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
        if (c.exit_status == 2) {
            EXPECT_TRUE(run.errors.starts_with("tubewrap: invalid facet limit \"" +
                                               std::string(c.limit) + "\": " + c.said + "\n"))
                << run.errors;
            EXPECT_NE(run.errors.find("Usage:"), std::string::npos) << run.errors;
        }
        EXPECT_EQ(run.console.empty(), c.exit_status != 0);
        EXPECT_EQ(run.folder, before);
    }
}

// A coarse part at a small radius: its top and bottom are strips the
// part's whole 30 mm wide, which a fine tolerance cuts into thousands.
Mesh coarse_slab(int rows) {
    ReliefSlab slab{-15, 30, 1, 0, 10, rows, 0, {}};
    set_heights(slab, [](int /*i*/, int /*j*/) { return 2.0; });
    return relief_slab(slab);
}

TEST(RefinementTest, TheDefaultLimitIsTenMillion) {
    ScratchFolder scratch;
    const FolderContents before{
        {"part.stl", reference::binary_mesh_bytes(coarse_slab(2500))}}; // 500 kB
    write_folder(scratch, before);
    const ToolRun run = run_command(scratch, {"-r", "5", "-t", "1e-4", "part.stl", "out.stl"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.folder, before);
    const std::regex refusal("tubewrap: part\\.stl: refining to within 1e-04 would write up to "
                             "(\\d+) facets, more than the limit of 10000000; -t [0-9.e-]+ fits, "
                             "or --max-facets (\\d+) fits\n");
    std::smatch said;
    ASSERT_TRUE(std::regex_match(run.errors, said, refusal)) << run.errors;
    EXPECT_GT(std::stoull(said[1]), 10'000'000u);
    EXPECT_EQ(said[2], said[1]); // the limit the asked tolerance needs
}

// A refinement expected to write more than 1 GB says so, on one line
// before it starts; the figures are the plan's, near what is written.
TEST(RefinementTest, ALargeOutputIsToldBeforehand) {
    ScratchFolder scratch;
    write_folder(scratch, {{"part.stl", reference::binary_mesh_bytes(coarse_slab(2500))}});
    // Written to a device, as to standard output, so that no gigabyte is kept.
    const auto run_with = [&scratch](const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"-r", "5", "-t", "0.001"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"part.stl", "/dev/null"});
        return run_command(scratch, arguments);
    };
    const ToolRun run = run_with({"--ascii"});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    const std::regex lines(
        "tubewrap: part\\.stl: refining to within 0\\.001 writes about (\\d+\\.\\d) GB "
        "\\((\\d+\\.\\d) million facets\\); a larger -t writes fewer\n"
        "tubewrap: \\d+ facets read, (\\d+) written, radius 5, within [0-9.e-]+ of the exact "
        "bend, [0-9.]+ s\n");
    std::smatch said;
    ASSERT_TRUE(std::regex_match(run.errors, said, lines)) << run.errors;
    const double written = std::stod(said[3]);
    // Each text facet of the tool's form takes 288 bytes, and one more for
    // each minus sign of its twelve numbers.
    const double bytes = 17 + written * 292;
    EXPECT_GT(bytes, 1e9); // so the notice is due
    EXPECT_NEAR(std::stod(said[2]) * 1e6, written, 0.03 * written);
    EXPECT_NEAR(std::stod(said[1]) * 1e9, bytes, 0.08 * bytes);

    // Not with -q, nor in binary (50 bytes a facet) where less is written.
    const std::vector<std::string> others[] = {{"-q", "--ascii"}, {"--binary"}};
    for (const std::vector<std::string>& options : others) {
        SCOPED_TRACE(testing::PrintToString(options));
        const ToolRun other = run_with(options);
        EXPECT_EQ(other.exit_status, 0) << other.errors;
        EXPECT_EQ(other.errors.find("writes about"), std::string::npos) << other.errors;
        EXPECT_EQ(other.errors.empty(), options[0] == "-q") << other.errors;
    }
}

TEST(RefinementTest, PiecesKeepTheirFacetsNormalsWhenAsked) {
    Mesh plate = relief_plate();
    // Normals no bend would give, so that only kept ones match.
    for (std::size_t i = 0; i < plate.size(); ++i) {
        plate[i].normal = {static_cast<double>(i) + 0.25, -1, 0.5};
    }
    const Outcome kept = run_refined(plate, {"-q", "-r", "25", "--keep-normals"});
    ASSERT_GT(kept.facets.size(), plate.size());
    for (std::size_t i = 0; i < kept.facets.size(); ++i) {
        EXPECT_EQ(kept.facets[i].normal, plate[kept.facets[i].attribute].normal)
            << "written facet " << i + 1;
    }
}

TEST(RefinementTest, AdmeshFindsTheBentPartsSound) {
    ScratchFolder scratch;
    if (const std::string why = admesh_unavailable(scratch); !why.empty()) {
        GTEST_SKIP() << "Not run: " << why;
    }
    // Its report does tell: a box without its last facet leaves three with
    // an edge unmatched.
    Mesh open = read_example_box();
    open.pop_back();
    write_folder(scratch, {{"open.stl", reference::binary_mesh_bytes(open)}});
    const ToolRun open_report = admesh_report(scratch, "open.stl");
    EXPECT_EQ(admesh_figure(open_report.console, "Total disconnected facets"), 3)
        << open_report.console;

    const FolderContents parts = {
        {"box.stl", read_file(std::string(TUBEWRAP_EXAMPLES) + "/box.stl")},
        {"plate.stl", reference::binary_mesh_bytes(relief_plate())},
    };
    write_folder(scratch, parts);
    for (const auto& [name, bytes] : parts) {
        for (const char* form : {"--ascii", "--binary"}) {
            SCOPED_TRACE(testing::Message() << name << ", " << form);
            const ToolRun bent = run_command(scratch, {"-q", "-r", "30", form, name, "bent.stl"});
            ASSERT_EQ(bent.exit_status, 0) << bent.errors;
            const std::size_t written =
                read_written(bent.folder.at("bent.stl"), form == std::string("--binary")).size();
            ASSERT_NO_FATAL_FAILURE(
                expect_admesh_sound(admesh_report(scratch, "bent.stl"), written));
        }
    }
}

} // namespace

} // namespace tubewrap
