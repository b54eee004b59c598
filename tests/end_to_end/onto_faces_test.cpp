// --onto's model and its round faces, seen from outside: models exported
// by OpenSCAD as makers make them, and a 3MF package with a build
// transform, listed by --faces; the refusals beside their near twins; a
// label bent onto a turned mug, where the rules put it, and the slicer's
// reading of the two in one package.
#include "end_to_end/package_fixtures.h"
#include "end_to_end/peer_readers.h"
#include "end_to_end/tool_run.h"
#include "reference/bent_mesh_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

// A line of the listing, as a script reads it.
struct Listed {
    int number = 0;
    std::string kind; // outside, inside, cone
    double half_angle = 0;
    double radius = 0;
    double point[3] = {};
    double direction[3] = {};
    double length = 0;
    bool full_turn = false;
    double span = 0, from = 0;
};

std::vector<Listed> listing(const std::string& text) {
    static const std::regex line(
        R"(^(\d+): (outside|inside|cone), (?:half-angle (\S+), )?radius (\S+)(?: at its middle)?, )"
        R"(axis through (\S+) (\S+) (\S+) along (\S+) (\S+) (\S+), length (\S+), )"
        R"((full turn|arc of (\S+) degrees from (\S+))$)");
    std::vector<Listed> faces;
    std::istringstream lines(text);
    std::string text_line;
    while (std::getline(lines, text_line)) {
        std::smatch m;
        if (!std::regex_match(text_line, m, line)) {
            ADD_FAILURE() << "not a face's line: " << text_line;
            continue;
        }
        Listed face;
        face.number = std::stoi(m[1]);
        face.kind = m[2];
        face.half_angle = m[3].matched ? std::stod(m[3]) : 0;
        face.radius = std::stod(m[4]);
        for (int i = 0; i < 3; ++i) {
            const auto at = static_cast<std::size_t>(i);
            face.point[i] = std::stod(m[5 + at]);
            face.direction[i] = std::stod(m[8 + at]);
        }
        face.length = std::stod(m[11]);
        face.full_turn = m[12] == "full turn";
        face.span = m[13].matched ? std::stod(m[13]) : 360;
        face.from = m[14].matched ? std::stod(m[14]) : 0;
        faces.push_back(face);
    }
    return faces;
}

// The faces --faces lists for the model in the folder.
std::vector<Listed> faces_of(const ScratchFolder& folder, const std::string& model) {
    const ToolRun run = run_command(folder, {"--onto", model, "--faces"});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    return listing(run.console);
}

struct Expected {
    std::string kind;
    double radius;
    double point[3];
    double direction[3];
    double length;
    double span = 360;
};

// Six printed digits: within 1e-5 of the size of the model's coordinates.
void expect_listed(const Listed& face, const Expected& e, double scale) {
    SCOPED_TRACE("face " + std::to_string(face.number));
    EXPECT_EQ(face.kind, e.kind);
    EXPECT_NEAR(face.radius, e.radius, 1e-5 * scale);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(face.point[i], e.point[i], 1e-5 * scale);
        EXPECT_NEAR(face.direction[i], e.direction[i], 1e-5);
    }
    EXPECT_NEAR(face.length, e.length, 1e-5 * scale);
    EXPECT_EQ(face.full_turn, e.span == 360);
    EXPECT_NEAR(face.span, e.span, 1e-3);
}

std::string openscad_missing() {
    const std::string openscad = TUBEWRAP_OPENSCAD;
    return openscad.empty() ? "openscad is not installed (Debian's openscad; tools/setup --check)"
                            : "";
}

// The model OpenSCAD exports from the source, as name.stl in the folder.
void export_model(const ScratchFolder& folder, const std::string& name, const std::string& source) {
    write_folder(folder, {{name + ".scad", source}});
    const ToolRun run =
        run_program(folder, {TUBEWRAP_OPENSCAD, "-o", name + ".stl", name + ".scad"});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
}

// The tests of models OpenSCAD exports, skipped without it.
class OntoOpenscad : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = openscad_missing(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

const char* const mug_source = R"(
difference() { cylinder(r = 40, h = 90); translate([0, 0, 5]) cylinder(r = 36, h = 90); }
translate([38, -5, 20]) cube([30, 10, 50]);
)";

TEST_F(OntoOpenscad, ListsAnOpenscadMugsWallAndBoreAtEveryResolution) {
    for (const int sides : {24, 60, 360}) {
        SCOPED_TRACE("$fn " + std::to_string(sides));
        ScratchFolder folder;
        export_model(folder, "mug", "$fn = " + std::to_string(sides) + ";" + mug_source);
        const std::vector<Listed> faces = faces_of(folder, "mug.stl");
        ASSERT_EQ(faces.size(), 2u);
        expect_listed(faces[0], {"outside", 40, {0, 0, 45}, {0, 0, 1}, 90}, 40);
        expect_listed(faces[1], {"inside", 36, {0, 0, 47.5}, {0, 0, 1}, 85}, 40);
    }
}

TEST_F(OntoOpenscad, ListsATurnedPipesTwoWallsAlongItsAxis) {
    ScratchFolder folder;
    export_model(folder, "pipe",
                 "$fn = 48; translate([10, 20, 30]) rotate([30, 60, 10]) difference() "
                 "{ cylinder(r = 10, h = 50); translate([0, 0, -1]) cylinder(r = 8, h = 52); }");
    const std::vector<Listed> faces = faces_of(folder, "pipe.stl");
    ASSERT_EQ(faces.size(), 2u);
    // OpenSCAD's rotate([a, b, c]) turns about x by a, then y by b, then z
    // by c: the axis z goes to Rz Ry Rx z.
    const double a = 30 * std::numbers::pi / 180, b = 60 * std::numbers::pi / 180,
                 c = 10 * std::numbers::pi / 180;
    const double rx[3] = {0, -std::sin(a), std::cos(a)};
    const double ry[3] = {std::sin(b) * rx[2], rx[1], std::cos(b) * rx[2]};
    const double d[3] = {std::cos(c) * ry[0] - std::sin(c) * ry[1],
                         std::sin(c) * ry[0] + std::cos(c) * ry[1], ry[2]};
    // Lying (|z| under cos 45 degrees), so directed with x > 0.
    ASSERT_GT(d[0], 0);
    ASSERT_LT(std::fabs(d[2]), std::sqrt(0.5));
    const Expected outside{
        "outside", 10, {10 + 25 * d[0], 20 + 25 * d[1], 30 + 25 * d[2]}, {d[0], d[1], d[2]}, 50};
    Expected inside = outside;
    inside.kind = "inside";
    inside.radius = 8;
    expect_listed(faces[0], outside, 60);
    expect_listed(faces[1], inside, 60);
}

// A pipe of radius 1 and bore 0.8, 5 long, as a 3MF model's mesh.
std::string pipe_mesh() {
    constexpr int sides = 48;
    std::string vertices, triangles;
    for (const double r : {1.0, 0.8}) {
        for (const double z : {0.0, 5.0}) {
            for (int i = 0; i < sides; ++i) {
                const double t = 2 * std::numbers::pi * i / sides;
                vertices += "<vertex x=\"" + shortest(static_cast<float>(r * std::cos(t))) +
                            "\" y=\"" + shortest(static_cast<float>(r * std::sin(t))) + "\" z=\"" +
                            shortest(static_cast<float>(z)) + "\"/>";
            }
        }
    }
    const auto add = [&](int p, int q, int s) {
        triangles += "<triangle v1=\"" + std::to_string(p) + "\" v2=\"" + std::to_string(q) +
                     "\" v3=\"" + std::to_string(s) + "\"/>";
    };
    for (int i = 0; i < sides; ++i) {
        const int j = (i + 1) % sides;
        // Rings: outer low, outer high, inner low, inner high.
        const int ol = 0, oh = sides, il = 2 * sides, ih = 3 * sides;
        add(ol + i, ol + j, oh + j), add(ol + i, oh + j, oh + i);
        add(il + i, ih + i, ih + j), add(il + i, ih + j, il + j);
        add(oh + i, oh + j, ih + j), add(oh + i, ih + j, ih + i);
        add(ol + i, il + i, il + j), add(ol + i, il + j, ol + j);
    }
    return "<mesh><vertices>" + vertices + "</vertices><triangles>" + triangles +
           "</triangles></mesh>";
}

TEST(OntoFaces, ListsA3mfModelAsItsBuildPlacesItInMillimetres) {
    ScratchFolder folder;
    if (const std::string why = python_missing(folder); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // In centimetres, turned a quarter about x (z goes to -y) and moved
    // by (1, 2, 3) cm.
    write_model_package(
        folder, "pipe.3mf",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"centimeter\" "
        "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"><resources>"
        "<object id=\"1\" type=\"model\">" +
            pipe_mesh() +
            "</object></resources><build><item objectid=\"1\" "
            "transform=\"1 0 0 0 0 1 0 -1 0 1 2 3\"/></build></model>");
    const std::vector<Listed> faces = faces_of(folder, "pipe.3mf");
    ASSERT_EQ(faces.size(), 2u);
    // Lying with no x: directed towards +y; its middle 25 mm along -y.
    expect_listed(faces[0], {"outside", 10, {10, -5, 30}, {0, 1, 0}, 50}, 40);
    expect_listed(faces[1], {"inside", 8, {10, -5, 30}, {0, 1, 0}, 50}, 40);
}

std::string flat_label() {
    return read_file(std::string(TUBEWRAP_EXAMPLES) + "/flat_label.stl");
}

// A mug as OpenSCAD exports it, turned and moved as a model may be: the
// turn as OpenSCAD's rotate([a, b, c]) makes it (about x, then y, then z).
struct TurnedMug {
    const char* name;
    double degrees[3];
    double moved[3];
};

using Vector = std::array<double, 3>;

Vector turned(const TurnedMug& mug, Vector p) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double a = mug.degrees[axis] * std::numbers::pi / 180;
        const std::size_t i = (axis + 1) % 3, j = (axis + 2) % 3;
        const double pi = p[i], pj = p[j];
        p[i] = std::cos(a) * pi - std::sin(a) * pj;
        p[j] = std::sin(a) * pi + std::cos(a) * pj;
    }
    return p;
}

double dot(const Vector& a, const Vector& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The rules of where a part goes, written out here: the axis's direction
// (towards +z for a face within 45 degrees of z, else x positive), and 0
// degrees (-y for a standing face, +z otherwise, made square to it).
void face_frame(const Vector& axis, Vector& direction, Vector& zero) {
    const bool stands = std::fabs(axis[2]) >= std::cos(std::numbers::pi / 4);
    const double sign = stands ? (axis[2] > 0 ? 1 : -1)
                               : (axis[0] != 0 ? (axis[0] > 0 ? 1 : -1) : (axis[1] > 0 ? 1 : -1));
    for (std::size_t i = 0; i < 3; ++i) {
        direction[i] = sign * axis[i];
    }
    Vector toward = stands ? Vector{0, -1, 0} : Vector{0, 0, 1};
    const double along = dot(toward, direction);
    for (std::size_t i = 0; i < 3; ++i) {
        toward[i] -= along * direction[i];
    }
    const double size = std::sqrt(dot(toward, toward));
    for (std::size_t i = 0; i < 3; ++i) {
        zero[i] = toward[i] / size;
    }
}

// The label, embossed on the mug's wall by the default overlap: its base
// lies the overlap to the overlap plus the sagitta into the wall beyond
// the mug's 60 flat sides, its middle at 0 degrees and at the middle of
// the wall's height, whatever the mug's turn.
TEST_F(OntoOpenscad, PutsALabelOnATurnedMugWhereTheRulesSay) {
    const TurnedMug mugs[] = {
        {"standing", {0, 0, 0}, {0, 0, 0}},
        {"tilted, still standing", {20, -15, 70}, {12, -7, 30}},
        {"lying", {80, 10, -35}, {-40, 25, 5}},
    };
    const int sides = 60;
    const double radius = 40, overlap = 0.1;
    const double apothem = radius * std::cos(std::numbers::pi / sides);
    // OpenSCAD prints six digits: a turned mug's corners lie that far off
    // the circle the test knows, and the face the tool fits moves as much.
    const double printed = 1e-3;
    for (const TurnedMug& mug : mugs) {
        SCOPED_TRACE(mug.name);
        ScratchFolder folder;
        char placed[160];
        std::snprintf(placed, sizeof placed, "translate([%g, %g, %g]) rotate([%g, %g, %g]) {",
                      mug.moved[0], mug.moved[1], mug.moved[2], mug.degrees[0], mug.degrees[1],
                      mug.degrees[2]);
        export_model(folder, "mug",
                     "$fn = " + std::to_string(sides) + ";" + placed + mug_source + "}");
        write_folder(folder, {{"label.stl", flat_label()}});
        const ToolRun run = run_command(folder, {"-q", "--onto", "mug.stl", "label.stl", "on.stl"});
        ASSERT_EQ(run.exit_status, 0) << run.errors;
        const reference::MeshReading written = reference::read_mesh(run.folder.at("on.stl"));
        ASSERT_EQ(written.fault, "");
        ASSERT_FALSE(written.facets.empty());

        // The mug's own frame: its axis, and its sides' corners at k 6 degrees.
        const Vector origin = turned(mug, {0, 0, 0});
        Vector base{}, axis = turned(mug, {0, 0, 1}), across_x = turned(mug, {1, 0, 0});
        for (std::size_t i = 0; i < 3; ++i) {
            base[i] = origin[i] + mug.moved[i];
            axis[i] -= origin[i];
            across_x[i] -= origin[i];
        }
        const Vector across_y = turned(mug, {0, 1, 0});
        Vector direction{}, zero{};
        face_frame(axis, direction, zero);
        double least = 1e9, low_along = 1e9, high_along = -1e9;
        Vector middle{};
        struct Corner {
            double r, angle;
        };
        std::vector<Corner> bent;
        for (const reference::MeshFacet& facet : written.facets) {
            for (const reference::Point& p : facet.vertices) {
                Vector d{p[0] - base[0], p[1] - base[1], p[2] - base[2]};
                const double along = dot(d, axis);
                Vector out{};
                for (std::size_t i = 0; i < 3; ++i) {
                    out[i] = d[i] - along * axis[i];
                    middle[i] += out[i];
                }
                const double r = std::sqrt(dot(out, out));
                bent.push_back({r, std::atan2(dot(out, across_y), dot(out, across_x))});
                least = std::min(least, r);
                low_along = std::min(low_along, along);
                high_along = std::max(high_along, along);
            }
        }
        // Its base: the sagitta plus the overlap inside the corners' circle.
        EXPECT_NEAR(least, apothem - overlap, printed);
        for (const Corner& c : bent) {
            if (c.r > least + 1e-3) {
                continue; // above the base
            }
            const double step = 2 * std::numbers::pi / sides;
            const double off = std::fmod(std::fmod(c.angle, step) + step, step) - step / 2;
            const double wall = apothem / std::cos(off); // the flat side there
            EXPECT_GE(wall - c.r, overlap - printed);
            EXPECT_LE(wall - c.r, overlap + (radius - apothem) + printed);
        }
        // In the middle of the wall's 90, centred at 0 degrees.
        EXPECT_NEAR((low_along + high_along) / 2, 45, printed);
        const double middle_size = std::sqrt(dot(middle, middle));
        EXPECT_GT(dot(middle, zero) / middle_size, std::cos(std::numbers::pi / 180));
    }
}

// The mug and its label as one object of two parts, which the slicer
// reads as such and slices; engraved, the label is cut from the wall.
TEST_F(OntoOpenscad, HandsTheSlicerTheMugAndItsLabelAsOneObject) {
    if (const std::string why = prusa_slicer_unavailable(ScratchFolder{}); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ScratchFolder folder;
    export_model(folder, "mug", std::string("$fn = 60;") + mug_source);
    write_folder(folder, {{"label.stl", flat_label()}});
    for (const char* engrave : {"", "--engrave"}) {
        std::vector<std::string> arguments = {"-q", "--onto", "mug.stl", "--with-model"};
        if (*engrave != '\0') {
            arguments.push_back(engrave);
        }
        arguments.insert(arguments.end(), {"label.stl", "both.3mf"});
        const ToolRun run = run_command(folder, arguments);
        ASSERT_EQ(run.exit_status, 0) << run.errors;
        const PrusaSlicerInfo info = prusa_slicer_info(folder, {"both.3mf"});
        const PrusaSlicerFigures& figures = info.files.at("both.3mf");
        EXPECT_EQ(prusa_slicer_repairs(figures), "") << engrave;
        const ToolRun sliced = run_program(
            folder, {TUBEWRAP_PRUSA_SLICER, "--export-gcode", "-o", "both.gcode", "both.3mf"});
        EXPECT_EQ(sliced.exit_status, 0) << engrave << sliced.errors;
        EXPECT_GT(sliced.folder.count("both.gcode"), 0u) << engrave;
    }
}

// A refused run: exit 1, the message, the earlier output kept.
void expect_refused(const ScratchFolder& folder, const std::vector<std::string>& arguments,
                    const std::string& message) {
    SCOPED_TRACE(arguments.back());
    write_folder(folder, {{"out.stl", earlier_output}});
    const ToolRun run = run_command(folder, arguments);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, message);
    EXPECT_EQ(run.folder.at("out.stl"), earlier_output);
}

// The same run with its twin's face: written.
void expect_twin_accepted(const ScratchFolder& folder, std::vector<std::string> arguments,
                          const std::string& face) {
    arguments.insert(arguments.begin(), "-q");
    arguments[4] = face; // after -q --onto MODEL --face
    write_folder(folder, {{"out.stl", earlier_output}});
    const ToolRun run = run_command(folder, arguments);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_NE(run.folder.at("out.stl"), earlier_output);
}

// A bottle whose shoulder, a cone of 45 degrees, is larger than its neck.
const char* const bottle_source =
    "$fn = 64; cylinder(r = 30, h = 100); translate([0, 0, 100]) "
    "cylinder(r1 = 30, r2 = 10, h = 20); translate([0, 0, 120]) cylinder(r = 10, h = 25);";

TEST_F(OntoOpenscad, ListsABottlesShoulderAsACone) {
    ScratchFolder folder;
    export_model(folder, "bottle", bottle_source);
    const std::vector<Listed> faces = faces_of(folder, "bottle.stl");
    ASSERT_EQ(faces.size(), 3u);
    expect_listed(faces[0], {"outside", 30, {0, 0, 50}, {0, 0, 1}, 100}, 30);
    EXPECT_EQ(faces[1].kind, "cone");
    EXPECT_NEAR(faces[1].half_angle, 45, 1e-3);
    EXPECT_NEAR(faces[1].radius, 20, 1e-3);
    expect_listed(faces[2], {"outside", 10, {0, 0, 132.5}, {0, 0, 1}, 25}, 30);
}

TEST_F(OntoOpenscad, RefusesAFaceThatCannotBeBentOntoBesideItsTwin) {
    struct Case {
        std::string model;
        std::string source;
        std::string face, twin; // refused, and accepted
        std::string message;
    };
    const Case cases[] = {
        {"mug", std::string("$fn = 60;") + mug_source, "3", "2",
         "tubewrap: mug.stl: there is no face 3: the model has 2 round faces, listed with "
         "--faces\n"},
        {"bottle", bottle_source, "2", "3",
         "tubewrap: bottle.stl: the face is a cone: face 2, half-angle 45 degrees; cones are "
         "not bent onto yet; --face 1 is the largest cylinder\n"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        export_model(folder, c.model, c.source);
        write_folder(folder, {{"part.stl", flat_label()}});
        const std::vector<std::string> refused = {"--onto", c.model + ".stl", "--face",
                                                  c.face,   "part.stl",       "out.stl"};
        expect_refused(folder, refused, c.message);
        expect_twin_accepted(folder, refused, c.twin);
    }
}

TEST(OntoFaces, RefusesAModelWithoutARoundFaceBesideOneWithOne) {
    ScratchFolder folder;
    write_folder(folder, {{"box.stl", read_file(std::string(TUBEWRAP_EXAMPLES) + "/box.stl")},
                          {"part.stl", flat_label()}});
    expect_refused(folder, {"--onto", "box.stl", "part.stl", "out.stl"},
                   "tubewrap: box.stl: no round face: the faces found are listed with --faces\n");
    const ToolRun listed = run_command(folder, {"--onto", "box.stl", "--faces"});
    EXPECT_EQ(listed.exit_status, 0);
    EXPECT_EQ(listed.console, "");
}

TEST(OntoFaces, NamesAModelThatCannotBeReadAsTheModel) {
    ScratchFolder folder;
    // The first coordinate of the first vertex, on line 4, not a number.
    std::string damaged = flat_label();
    const std::size_t from = damaged.find("vertex ") + 7;
    damaged.replace(from, damaged.find(' ', from) - from, "blah");
    write_folder(folder, {{"part.stl", flat_label()}, {"damaged.stl", damaged}});
    expect_refused(folder, {"--onto", "missing.stl", "part.stl", "out.stl"},
                   "tubewrap: the model missing.stl: No such file or directory\n");
    expect_refused(folder, {"--onto", "damaged.stl", "--faces"},
                   "tubewrap: the model damaged.stl:4: expected a number, found \"blah\"\n");
}

TEST(OntoFaces, TakesNoTubeOptionsAndNeedsTheModelForItsOwn) {
    ScratchFolder folder;
    write_folder(folder, {{"part.stl", flat_label()}});
    struct Case {
        std::vector<std::string> arguments;
        std::string first_line;
    };
    const Case cases[] = {
        {{"--onto", "m.stl", "-r", "30", "part.stl", "out.stl"},
         "tubewrap: --radius excludes --onto\n"},
        {{"--onto", "m.stl", "--inside", "part.stl", "out.stl"},
         "tubewrap: --inside excludes --onto\n"},
        {{"--onto", "m.stl", "--axis", "x", "part.stl", "out.stl"},
         "tubewrap: --axis excludes --onto\n"},
        {{"--faces"}, "tubewrap: --faces requires --onto\n"},
        {{"--face", "2", "-r", "30", "part.stl", "out.stl"}, "tubewrap: --face requires --onto\n"},
        {{"--onto", "m.stl", "--face", "0", "part.stl", "out.stl"},
         "tubewrap: invalid face \"0\": expected a face's number from --faces, 1 or more\n"},
        {{"--onto", "m.stl", "part.stl"}, "tubewrap: OUTPUT is required\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_line);
        const ToolRun run = run_command(folder, c.arguments);
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.errors.substr(0, run.errors.find('\n') + 1), c.first_line);
    }
}

} // namespace
} // namespace tubewrap
