// The tube's size and the part's place on it, seen from outside: every way
// of naming a tube gives the bytes of the radius it names, a bad or
// ambiguous size is a usage error that touches nothing, and moving or
// turning the part by option is the same as doing it by hand.
#include "end_to_end/flat_parts.h"
#include "end_to_end/tool_run.h"
#include "reference/bent_mesh_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace tubewrap {

namespace {

using reference::Mesh;
using reference::MeshFacet;
using reference::Point;

constexpr std::size_t x_axis = 0;
constexpr std::size_t y_axis = 1;
constexpr std::size_t z_axis = 2;

struct Extent {
    double least = std::numeric_limits<double>::infinity();
    double greatest = -std::numeric_limits<double>::infinity();
};

Extent extent(const Mesh& part, std::size_t axis) {
    Extent e;
    for (const MeshFacet& facet : part) {
        for (const Point& v : facet.vertices) {
            e.least = std::min(e.least, v[axis]);
            e.greatest = std::max(e.greatest, v[axis]);
        }
    }
    return e;
}

// The radius that spreads the part's width along `axis` over the angle:
// the width over the angle in radians, in double, rounded to float.
float angle_radius(const Mesh& part, std::size_t axis, double degrees) {
    const Extent e = extent(part, axis);
    return static_cast<float>((e.greatest - e.least) / (degrees * std::numbers::pi / 180));
}

// What --center subtracts along the axis.
float centre_of(const Mesh& part, std::size_t axis) {
    const Extent e = extent(part, axis);
    return static_cast<float>((e.least + e.greatest) / 2);
}

// The part moved by hand: each coordinate along the axis less `by`, in
// float, as the file then holds it.
Mesh moved(Mesh part, std::size_t axis, float by) {
    for (MeshFacet& facet : part) {
        for (Point& v : facet.vertices) {
            v[axis] = static_cast<float>(static_cast<float>(v[axis]) - by);
        }
    }
    return part;
}

// A quarter turn about z, and back: exact in float.
Point quarter_turned(const Point& p) {
    return {p[1], -p[0], p[2]};
}
Point turned_back(const Point& p) {
    return {-p[1], p[0], p[2]};
}

Mesh turned(Mesh part, Point (*turn)(const Point&)) {
    for (MeshFacet& facet : part) {
        facet.normal = turn(facet.normal);
        for (Point& v : facet.vertices) {
            v = turn(v);
        }
    }
    return part;
}

Mesh example_box() {
    const reference::MeshReading reading =
        reference::read_mesh(read_file(std::string(TUBEWRAP_EXAMPLES) + "/box.stl"));
    EXPECT_EQ(reading.fault, "");
    return reading.facets;
}

// The tool's output for the part with these options; a failed run or an
// output that is no whole mesh of at least the part's facets fails the
// test, so that equal outputs are never two failures alike.
std::string bent_bytes(const std::string& part, std::vector<std::string> options,
                       std::size_t least_facets) {
    ScratchFolder scratch;
    write_folder(scratch, {{"part.stl", part}});
    options.insert(options.end(), {"part.stl", "out.stl"});
    const ToolRun run = run_command(scratch, options);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    const auto out = run.folder.find("out.stl");
    if (out == run.folder.end()) {
        ADD_FAILURE() << "no out.stl";
        return "";
    }
    const reference::MeshReading reading = reference::read_mesh(out->second);
    EXPECT_EQ(reading.fault, "");
    EXPECT_GE(reading.facets.size(), least_facets);
    return out->second;
}

// A ring drops its end walls' facets: any facets at all, then.
Mesh bent_mesh(const Mesh& part, const std::vector<std::string>& options) {
    return reference::read_mesh(bent_bytes(reference::binary_mesh_bytes(part), options, 1)).facets;
}

// The same facets, each coordinate within a few float steps: the tool's
// own move or turn may round where the hand-made file was rounded.
void expect_alike(const Mesh& got, const Mesh& wanted) {
    ASSERT_EQ(got.size(), wanted.size());
    auto near = [](double a, double b, double step) {
        return std::abs(a - b) <= step * std::max({1.0, std::abs(a), std::abs(b)});
    };
    for (std::size_t f = 0; f < got.size(); ++f) {
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::size_t v = 0; v < 3; ++v) {
                ASSERT_TRUE(near(got[f].vertices[v][k], wanted[f].vertices[v][k], 1e-6))
                    << "facet " << f + 1 << ", vertex " << v + 1 << ", coordinate " << k << ": "
                    << got[f].vertices[v][k] << ", not " << wanted[f].vertices[v][k];
            }
            ASSERT_TRUE(near(got[f].normal[k], wanted[f].normal[k], 1e-5))
                << "facet " << f + 1 << ", normal " << k << ": " << got[f].normal[k] << ", not "
                << wanted[f].normal[k];
        }
    }
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 48 long, bumps over 12 x 3 cells from 0.5 up, repeating with the columns
// so that its ends match and it can close into a ring.
Mesh bumped_slab() {
    ReliefSlab slab{-14, 48, 12, -3, 9, 3, 0.5, {}};
    set_heights(slab, [&slab](int i, int j) {
        const int c = i % slab.columns;
        return 2 + 0.8 * std::sin(0.9 * c) * std::cos(1.1 * j);
    });
    return relief_slab(slab);
}

TEST(TubeSizeTest, SizesNamingOneTubeGiveItsBytes) {
    const std::string box_text = read_file(std::string(TUBEWRAP_EXAMPLES) + "/box.stl");
    // Off x = 0, so that a width taken from the largest x alone, or twice
    // it, is wrong.
    const Mesh off_centre = box({7.25, 0, 0}, {31.5, 8, 1.5});
    struct Input {
        const char* name;
        std::string bytes;
        Mesh facets;
    };
    const Input inputs[] = {
        {"the example box", box_text, example_box()},
        {"a box off x = 0", reference::binary_mesh_bytes(off_centre), off_centre},
    };
    for (const Input& part : inputs) {
        const std::string r180 = shortest(angle_radius(part.facets, x_axis, 180));
        const std::string r75 = shortest(angle_radius(part.facets, x_axis, 75));
        struct Case {
            std::vector<std::string> given;
            std::vector<std::string> same_as;
            // The binary header names the radius, and perhaps how it was
            // found: the facets after it must be the same.
            bool header_may_differ;
        };
        const Case cases[] = {
            {{"-d", "61"}, {"-r", "30.5"}, false},
            {{"--diameter", "45"}, {"--radius", "22.5"}, false},
            {{"-d", "-60"}, {"-r", "-30"}, false},
            {{"--inside", "-r", "30"}, {"-r", "-30"}, false},
            {{"--inside", "-d", "61"}, {"-r", "-30.5"}, false},
            {{"--angle", "180"}, {"-r", r180}, true},
            {{"--angle", "75"}, {"-r", r75}, true},
            {{"--inside", "--angle", "180"}, {"-r", "-" + r180}, true},
            {{"--angle", "360"}, {"--fit"}, false},
            {{"--inside", "--angle", "360"}, {"--inside", "--fit"}, false},
        };
        for (const Case& c : cases) {
            for (const char* form : {"--ascii", "--binary"}) {
                SCOPED_TRACE(testing::Message()
                             << part.name << ", " << testing::PrintToString(c.given) << " as "
                             << testing::PrintToString(c.same_as) << ", " << form);
                const std::vector<std::string> common = {"-q", form};
                const std::string given =
                    bent_bytes(part.bytes, joined(common, c.given), part.facets.size());
                const std::string same_as =
                    bent_bytes(part.bytes, joined(common, c.same_as), part.facets.size());
                const std::size_t from =
                    c.header_may_differ && form == std::string("--binary") ? 80 : 0;
                ASSERT_GT(given.size(), from);
                EXPECT_EQ(folder_difference({{"out.stl", given.substr(from)}},
                                            {{"out.stl", same_as.substr(from)}}),
                          "");
            }
        }
    }
}

// The size as the user gave it: the radius or the diameter as typed (and
// the side, where --inside gave it), or where the part sized the tube,
// the radius it gives and how.
TEST(TubeSizeTest, SummaryNamesTheRadiusAndHowItWasFound) {
    const Mesh example = example_box();
    const std::string box_text = read_file(std::string(TUBEWRAP_EXAMPLES) + "/box.stl");
    const Mesh off_centre = box({7.25, 0, 0}, {31.5, 8, 1.5});
    const std::string off_centre_bytes = reference::binary_mesh_bytes(off_centre);
    struct Case {
        const std::string& part;
        std::vector<std::string> options;
        std::string said;
    };
    const Case cases[] = {
        {box_text, {"--angle", "180"}, "radius 12.732395 (angle: 40 mm over 180 degrees)"},
        {box_text, {"--fit"}, "radius 6.3661976 (fit: 40 mm once around)"},
        {box_text, {"-r", "30"}, " written, radius 30, "},
        {box_text, {"-r", "-30"}, " written, radius -30, "},
        {box_text, {"--inside", "-r", "30"}, " written, radius 30 inside, "},
        {box_text, {"-d", "61"}, " written, diameter 61, "},
        {box_text, {"--inside", "-d", "61"}, " written, diameter 61 inside, "},
        {box_text,
         {"--inside", "--angle", "180"},
         "radius 12.732395 inside (angle: 40 mm over 180 degrees)"},
        {box_text, {"--inside", "--fit"}, "radius 6.3661976 inside (fit: 40 mm once around)"},
        {off_centre_bytes,
         {"--angle", "90"},
         "radius " + shortest(angle_radius(off_centre, x_axis, 90)) +
             " (angle: 24.25 mm over 90 degrees)"},
        // Round a tube along x the box's 10 across y is what bends.
        {box_text,
         {"--axis", "x", "--angle", "180"},
         "radius " + shortest(angle_radius(example, y_axis, 180)) +
             " (angle: 10 mm over 180 degrees)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        ScratchFolder scratch;
        write_folder(scratch, {{"part.stl", c.part}});
        const ToolRun run = run_command(scratch, joined(c.options, {"part.stl", "out.stl"}));
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    }
}

TEST(TubeSizeTest, BadOrAmbiguousSizesAreUsageErrors) {
    const FolderContents before{
        {"part.stl", read_file(std::string(TUBEWRAP_EXAMPLES) + "/box.stl")},
        {"out.stl", earlier_output}};
    struct Case {
        std::vector<std::string> refused;
        // The same but for the fault, which goes through: the refusal is
        // for the fault, not for an option unknown to the tool.
        std::vector<std::string> accepted;
    };
    const Case cases[] = {
        {{}, {"-r", "30"}},
        {{"--inside"}, {"--inside", "-r", "30"}},
        {{"-r", "30", "-d", "60"}, {"-d", "60"}},
        {{"-r", "30", "--fit"}, {"--fit"}},
        {{"--angle", "90", "--fit"}, {"--angle", "90"}},
        {{"-d", "60", "--angle", "90"}, {"-d", "60"}},
        {{"-d", "0"}, {"-d", "20"}},
        {{"--angle", "0"}, {"--angle", "0.5"}},
        {{"--angle", "-10"}, {"--angle", "10"}},
        {{"--angle", "400"}, {"--angle", "360"}},
        {{"--angle", "360.01"}, {"--angle", "359.99"}},
        {{"--angle", "ninety"}, {"--angle", "90"}},
        {{"--inside", "-r", "-30"}, {"--inside", "-r", "30"}},
        {{"--inside", "-d", "-60"}, {"--inside", "-d", "60"}},
        {{"--axis", "z", "-r", "30"}, {"--axis", "x", "-r", "30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.refused));
        ScratchFolder scratch;
        write_folder(scratch, before);
        const ToolRun refused = run_command(scratch, joined(c.refused, {"part.stl", "out.stl"}));
        EXPECT_EQ(refused.exit_status, 2);
        EXPECT_NE(refused.errors.find("Usage:"), std::string::npos) << refused.errors;
        EXPECT_EQ(refused.console, "");
        EXPECT_EQ(refused.folder, before);
        const ToolRun accepted =
            run_command(scratch, joined(c.accepted, {"-q", "part.stl", "out.stl"}));
        EXPECT_EQ(accepted.exit_status, 0)
            << testing::PrintToString(c.accepted) << ": " << accepted.errors;
        EXPECT_NE(accepted.folder, before);
    }
}

TEST(PlacementTest, CentringAndSettingOnTheSurfaceMoveAsByHand) {
    // The moves land on floats exactly here, so that a refined run cuts the
    // moved part where it cuts the part moved by hand.
    const Mesh raised = box({3.5, -2, 0.75}, {47.25, 8, 2.75});
    ReliefSlab sunk{-12.5, 50, 10, 1, 12, 3, -1.5, {}};
    set_heights(sunk, [](int i, int j) { return -0.25 + 0.7 * std::sin(0.8 * i + 0.5 * j); });
    const Mesh below_zero = relief_slab(sunk);
    const Mesh along_y = box({-2, 4.5, 0}, {8, 40.75, 2});
    const Mesh slab = bumped_slab();
    const float raised_centre = centre_of(raised, x_axis);
    struct Case {
        const char* name;
        Mesh part;
        std::vector<std::string> options;
        Mesh by_hand;
        std::vector<std::string> hand_options;
    };
    const Case cases[] = {
        {"--center",
         raised,
         {"--center", "-r", "30"},
         moved(raised, x_axis, raised_centre),
         {"-r", "30"}},
        {"--on-surface",
         raised,
         {"--on-surface", "-r", "30"},
         moved(raised, z_axis, 0.75f),
         {"-r", "30"}},
        {"both, on a part below z = 0",
         below_zero,
         {"--center", "--on-surface", "-r", "25"},
         moved(moved(below_zero, x_axis, centre_of(below_zero, x_axis)), z_axis, -1.5f),
         {"-r", "25"}},
        {"--on-surface, inside",
         raised,
         {"--on-surface", "--inside", "-r", "30"},
         moved(raised, z_axis, 0.75f),
         {"--inside", "-r", "30"}},
        // The ends the ring is welded at move with the part.
        {"--center --fit",
         slab,
         {"--center", "--fit"},
         moved(slab, x_axis, centre_of(slab, x_axis)),
         {"--fit"}},
        // Round a tube along x the part is centred in y, not in x.
        {"--center --axis x",
         along_y,
         {"--center", "--axis", "x", "-r", "30"},
         moved(along_y, y_axis, centre_of(along_y, y_axis)),
         {"--axis", "x", "-r", "30"}},
    };
    for (const Case& c : cases) {
        for (const char* tolerance : {"0", "0.01"}) {
            SCOPED_TRACE(testing::Message() << c.name << ", -t " << tolerance);
            const std::vector<std::string> common = {"-q", "--binary", "-t", tolerance};
            expect_alike(bent_mesh(c.part, joined(common, c.options)),
                         bent_mesh(c.by_hand, joined(common, c.hand_options)));
        }
    }
}

TEST(PlacementTest, AxisXIsAQuarterTurnEachWay) {
    // Long in y: its y runs round a tube along x. Turned a quarter it is a
    // slab long in x, exactly.
    const Mesh turned_slab = bumped_slab();
    const Mesh part = turned(turned_slab, turned_back);
    ASSERT_EQ(reference::binary_mesh_bytes(turned(part, quarter_turned)),
              reference::binary_mesh_bytes(turned_slab));
    const std::vector<std::string> cases[] = {
        {"-r", "30"},
        {"--inside", "-d", "50"},
        // The width these take, and the shift, are along y.
        {"--angle", "180"},
        {"--fit"},
        {"--center", "--on-surface", "-r", "30"},
    };
    for (const std::vector<std::string>& options : cases) {
        for (const char* tolerance : {"0", "0.01"}) {
            SCOPED_TRACE(testing::Message()
                         << testing::PrintToString(options) << ", -t " << tolerance);
            const std::vector<std::string> common = {"-q", "--binary", "-t", tolerance};
            const Mesh round_x = bent_mesh(part, joined(joined(common, {"--axis", "x"}), options));
            const Mesh round_y = bent_mesh(turned_slab, joined(common, options));
            expect_alike(round_x, turned(round_y, turned_back));
        }
    }
}

TEST(PlacementTest, AxisXKeepsAClosedBoxFacingOut) {
    const Mesh example = example_box();
    const std::string example_text = read_file(std::string(TUBEWRAP_EXAMPLES) + "/box.stl");
    struct Case {
        std::vector<std::string> options;
        double radius;
    };
    const Case cases[] = {
        {{"-r", "30"}, 30},
        {{"--inside", "-r", "30"}, -30},
        // Over 45 degrees, the 10 across y.
        {{"--angle", "45"}, angle_radius(example, y_axis, 45)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        const Mesh bent =
            reference::read_mesh(bent_bytes(example_text,
                                            joined({"-q", "--binary", "--axis", "x"}, c.options),
                                            example.size()))
                .facets;
        EXPECT_EQ(reference::unmatched_edge(bent), "");
        // The volume at height z scales by (R + z) / R whichever way the
        // tube runs; turned inside out it would be negative.
        const double exact = reference::bent_volume(example, c.radius);
        EXPECT_GT(exact, 0);
        EXPECT_NEAR(reference::signed_volume(bent), exact, exact * 1e-3);
    }
}

} // namespace

} // namespace tubewrap
