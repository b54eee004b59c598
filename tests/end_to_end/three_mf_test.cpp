// 3MF in and out: a package the tool writes, read by Python's zipfile and
// XML parser (its parts, its relationship, its unit, and its indexed mesh
// closed by indices) and by prusa-slicer; its triangles the binary
// output's, bit for bit; packages others wrote, build items and
// components placed as 3MF says, read as the STL they came from; and a
// damaged package refused in one line, the folder as it was.
#include "end_to_end/flat_parts.h"
#include "end_to_end/package_fixtures.h"
#include "end_to_end/peer_readers.h"
#include "end_to_end/tool_run.h"
#include "reference/bent_mesh_check.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tubewrap {

namespace {

using reference::Mesh;
using reference::Point;

// The text of a file in the examples folder.
std::string example(const std::string& name) {
    return read_file(std::string(TUBEWRAP_EXAMPLES) + "/" + name);
}

// The report the Python reader gives for a package with one object, id 1. It lists the three
// parts, the content types of the relationships and the model, the relationship target, millimetre
// units, the title, zero counts for the object, and one build item.
std::string single_object_report(const std::string& title) {
    return "parts ['3D/3dmodel.model', '[Content_Types].xml', '_rels/.rels']\n"
           "rels application/vnd.openxmlformats-package.relationships+xml\n"
           "model application/vnd.ms-package.3dmanufacturing-3dmodel+xml\n"
           "target ['/3D/3dmodel.model']\n"
           "unit millimeter\n"
           "title ['" +
           title +
           "']\n"
           "object 1 repeated 0 unmatched 0\n"
           "build ['1']\n";
}

// Closed parts, each with a run that bends it: refined, whole, a ring,
// inside, placed.
struct Bending {
    // The name used in the test trace.
    std::string name;
    std::string part; // binary STL or text
    // Passed to the tool before the input and output names.
    std::vector<std::string> options;
};

// Five runs over the box, the flat label and a relief slab, which is built on the fly as binary
// STL bytes.
std::vector<Bending> bendings() {
    ReliefSlab slab;
    slab.x0 = -30;
    slab.width = 60;
    slab.columns = 12;
    slab.depth = 20;
    slab.rows = 4;
    // The heights at the two ends alike, so that the ring closes.
    set_heights(slab, [](int i, int j) { return 2.0 + 0.25 * (((i % 12) * 3 + j) % 5); });
    const std::string relief = reference::binary_mesh_bytes(relief_slab(slab));
    return {
        {"box refined", example("box.stl"), {"-r", "30"}},
        {"box whole", example("box.stl"), {"-r", "30", "-t", "0"}},
        {"label inside, centred", example("flat_label.stl"), {"-d", "50", "--inside", "--center"}},
        {"relief ring", relief, {"--fit"}},
        {"relief about x, on the surface", relief, {"-r", "12", "--axis", "x", "--on-surface"}},
    };
}

TEST(ThreeMfTest, WritesTheBinaryOutputsTrianglesIndexedAndClosed) {
    ScratchFolder scratch;
    if (const std::string why = python_missing(scratch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const Bending& b : bendings()) {
        SCOPED_TRACE(b.name);
        write_folder(scratch, {{"part.stl", b.part}});
        // The same options are used twice: the .3mf name picks 3MF, and --binary picks binary STL.
        // The two outputs are then compared.
        std::vector<std::string> to_3mf = b.options;
        to_3mf.insert(to_3mf.end(), {"part.stl", "bent.3mf"});
        std::vector<std::string> to_binary = b.options;
        to_binary.insert(to_binary.end(), {"--binary", "part.stl", "bent.stl"});
        const ToolRun package = run_command(scratch, to_3mf);
        ASSERT_EQ(package.exit_status, 0) << package.errors;
        const ToolRun binary = run_command(scratch, to_binary);
        ASSERT_EQ(binary.exit_status, 0) << binary.errors;
        // The same summary but for the form: the same facets written.
        std::string said = package.errors;
        const std::size_t named = said.find(" written as 3MF, ");
        ASSERT_NE(named, std::string::npos) << said;
        // " written as 3MF, " is 17 characters long. After the replacement the summaries must
        // match up to their last comma; what follows it is not compared.
        said.replace(named, 17, " written, ");
        EXPECT_EQ(said.substr(0, said.rfind(", ")),
                  binary.errors.substr(0, binary.errors.rfind(", ")));
        const PackageReading read = read_package(scratch, "bent.3mf");
        EXPECT_EQ(read.run.exit_status, 0) << read.run.errors;
        EXPECT_EQ(read.run.console, single_object_report("part"));
        // binary_corners yields 36 bytes, nine floats, for each triangle. The failure message
        // therefore counts triangles as size / 36.
        const std::string corners = binary_corners(binary.folder.at("bent.stl"));
        EXPECT_GT(corners.size(), 0u);
        // The package's triangles, as the Python reader rebuilt them from vertices and indices,
        // must match the binary output bit for bit.
        EXPECT_TRUE(read.corners == corners)
            << read.corners.size() / 36 << " triangles against " << corners.size() / 36;
    }
}

// Each package must load in prusa-slicer as one closed part needing no repair. Its volume and
// facet count must match the binary STL of the same run.
TEST(ThreeMfTest, PrusaSlicerFindsItSoundWithTheSTLsVolume) {
    ScratchFolder scratch;
    if (const std::string why = prusa_slicer_unavailable(scratch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    std::vector<std::string> names;
    const std::vector<Bending> runs = bendings();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string stem = "part" + std::to_string(i);
        write_folder(scratch, {{stem + ".stl", runs[i].part}});
        // The package is written first and then the STL, so names holds pairs: a package at each
        // even index and its STL next to it.
        for (const std::string& output : {stem + "-bent.3mf", stem + "-bent.stl"}) {
            std::vector<std::string> arguments = runs[i].options;
            arguments.insert(arguments.end(), {"--binary", stem + ".stl", output});
            if (output.ends_with(".3mf")) {
                // The arguments end with "--binary", the input and the output, so the third
                // element from the end is "--binary".
                arguments.erase(arguments.end() - 3); // no --binary
            }
            ASSERT_EQ(run_command(scratch, arguments).exit_status, 0) << output;
            names.push_back(output);
        }
    }
    const PrusaSlicerInfo info = prusa_slicer_info(scratch, names);
    ASSERT_EQ(info.run.exit_status, 0) << info.run.console << info.run.errors;
    for (std::size_t i = 0; i < names.size(); i += 2) {
        SCOPED_TRACE(names[i]);
        ASSERT_EQ(info.files.count(names[i]), 1u) << info.run.console;
        const PrusaSlicerFigures& package = info.files.at(names[i]);
        const PrusaSlicerFigures& stl = info.files.at(names[i + 1]);
        EXPECT_EQ(package.at("manifold"), "yes");
        EXPECT_EQ(package.at("number_of_parts"), "1");
        EXPECT_EQ(prusa_slicer_repairs(package), "");
        // prusa-slicer sums in floats, in an order that differs by the
        // form it loaded (the triangles are the same, bit for bit, as the
        // second reader shows).
        const double volume = std::stod(stl.at("volume"));
        // A relative tolerance of one part in a million.
        EXPECT_NEAR(std::stod(package.at("volume")), volume, 1e-6 * volume);
        EXPECT_EQ(package.at("number_of_facets"), stl.at("number_of_facets"));
    }
}

// prusa-slicer's own packages (its metadata part, its build item with a
// transform, its indices in an order of its own) bend as the STL it read.
TEST(ThreeMfTest, ReadsWhatPrusaSlicerExports) {
    ScratchFolder scratch;
    if (const std::string why = prusa_slicer_unavailable(scratch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const Bending& b : bendings()) {
        SCOPED_TRACE(b.name);
        write_folder(scratch, {{"part.stl", b.part}});
        // prusa-slicer turns the STL into its own package, which the tool then reads.
        const ToolRun exported = run_program(
            scratch, {TUBEWRAP_PRUSA_SLICER, "--export-3mf", "part.stl", "-o", "p.3mf"});
        ASSERT_EQ(exported.exit_status, 0) << exported.console << exported.errors;
        ASSERT_EQ(exported.folder.count("p.3mf"), 1u);
        std::vector<std::string> from_stl = b.options;
        from_stl.insert(from_stl.end(), {"--binary", "part.stl", "from-stl.stl"});
        std::vector<std::string> from_3mf = b.options;
        from_3mf.insert(from_3mf.end(), {"p.3mf", "from-3mf.stl"}); // binary, for 3MF named .stl
        const ToolRun stl = run_command(scratch, from_stl);
        const ToolRun package = run_command(scratch, from_3mf);
        ASSERT_EQ(stl.exit_status, 0) << stl.errors;
        ASSERT_EQ(package.exit_status, 0) << package.errors;
        // An empty difference means the output bent from prusa-slicer's package is byte for byte
        // the output bent from the STL.
        EXPECT_EQ(folder_difference({{"out", package.folder.at("from-3mf.stl")}},
                                    {{"out", stl.folder.at("from-stl.stl")}}),
                  "");
    }
}

// A tetrahedron's four facets, turned out, its corners moved by d, its
// edges `edge` long.
Mesh tetrahedron(const Point& d, float edge = 4) {
    // The corners are d and d moved by `edge` along x, y and z in turn.
    const Point p[4] = {{d[0], d[1], d[2]},
                        {d[0] + edge, d[1], d[2]},
                        {d[0], d[1] + edge, d[2]},
                        {d[0], d[1], d[2] + edge}};
    return {facet_of(p[0], p[2], p[1]), facet_of(p[0], p[1], p[3]), facet_of(p[0], p[3], p[2]),
            facet_of(p[1], p[2], p[3])};
}

// Object 1 a mesh, 2 a mesh outside the build, 3 holding 1 moved up by 1;
// the build places 3 moved along y, then 1 moved along x. The build's
// meshes come object by object, each object's in the order the build
// reaches them. The part is in inches: bent and written in millimetres,
// each coordinate as placed times 25.4, in 3MF as in STL.
TEST(ThreeMfTest, BendsEachBuildItemWhereItsTransformsPlaceIt) {
    // Bending the package must give the same bytes as bending an STL that holds the build's meshes
    // already placed. Object 2 is not in the build, so it appears in neither.
    ScratchFolder scratch;
    if (const std::string why = python_missing(scratch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string model = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<model unit=\"inch\" "
                              "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">"
                              "<resources>"
                              "<object id=\"1\" type=\"model\">" +
                              tetrahedron_mesh +
                              "</object>"
                              "<object id=\"2\" type=\"model\">" +
                              tetrahedron_mesh +
                              "</object>"
                              "<object id=\"3\" type=\"model\"><components>"
                              "<component objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 0 0 1\"/>"
                              "</components></object>"
                              "</resources><build>"
                              "<item objectid=\"3\" transform=\"1 0 0 0 1 0 0 0 1 0 5 0\"/>"
                              "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 10 0 0\"/>"
                              "</build></model>\n";
    write_model_package(scratch, "parts.3mf", model);
    // In millimetres: (0, 5, 1) and (10, 0, 0) inches, edges of 4 inches.
    Mesh placed = tetrahedron({0, 127, 25.4f}, 101.6f);
    const Mesh second = tetrahedron({254, 0, 0}, 101.6f);
    placed.insert(placed.end(), second.begin(), second.end());
    write_folder(scratch, {{"placed.stl", reference::binary_mesh_bytes(placed)}});

    const ToolRun from_stl = run_command(scratch, {"-r", "100", "placed.stl", "want.stl"});
    const ToolRun from_3mf = run_command(scratch, {"-r", "100", "parts.3mf", "got.stl"});
    ASSERT_EQ(from_stl.exit_status, 0) << from_stl.errors;
    ASSERT_EQ(from_3mf.exit_status, 0) << from_3mf.errors;
    EXPECT_EQ(folder_difference({{"out", from_3mf.folder.at("got.stl")}},
                                {{"out", from_stl.folder.at("want.stl")}}),
              "");
    // The summary names both units, with the STL run's counts.
    std::string said = from_stl.errors;
    // "tubewrap: 8 facets read, " is 25 characters long. The package run's summary differs only in
    // naming the objects, the 3MF form and the two units.
    ASSERT_TRUE(said.starts_with("tubewrap: 8 facets read, ")) << said;
    said.replace(0, 25, "tubewrap: 8 facets in 2 objects read from 3MF in inches, ");
    said.replace(said.find(" written, "), 10, " written in millimetres, ");
    EXPECT_EQ(from_3mf.errors.substr(0, from_3mf.errors.rfind(", ")),
              said.substr(0, said.rfind(", ")));

    // 3MF out: each mesh an object of its own, in millimetres.
    const ToolRun package = run_command(scratch, {"-r", "100", "parts.3mf", "bent.3mf"});
    ASSERT_EQ(package.exit_status, 0) << package.errors;
    EXPECT_NE(package.errors.find(" read from 3MF in inches, "), std::string::npos);
    EXPECT_NE(package.errors.find(" written as 3MF in millimetres, "), std::string::npos);
    const PackageReading read = read_package(scratch, "bent.3mf");
    // The output numbers its objects 1 and 2 in the order the build places them, whatever the
    // input's ids were.
    EXPECT_NE(read.run.console.find("unit millimeter\ntitle ['parts']\n"
                                    "object 1 repeated 0 unmatched 0\n"
                                    "object 2 repeated 0 unmatched 0\n"
                                    "build ['1', '2']\n"),
              std::string::npos)
        << read.run.console;
    // The package's triangles match the STL run's binary output bit for bit.
    EXPECT_TRUE(read.corners == binary_corners(from_stl.folder.at("want.stl")));
}

std::string tetrahedron_model(const std::string& unit) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"" + unit +
           "\" xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">"
           "<resources><object id=\"1\" type=\"model\">" +
           tetrahedron_mesh +
           "</object></resources><build><item objectid=\"1\"/></build></model>\n";
}

// A tetrahedron `edge` long in each unit, bent as the STL of its edge in
// millimetres, the literal `millimetres`, and told so.
TEST(ThreeMfTest, EveryUnitIsBentInMillimetres) {
    ScratchFolder scratch;
    if (const std::string why = python_missing(scratch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct Case {
        std::string unit, edge;
        float millimetres;
        std::string said; // of the unit in the summary, or "" for millimetres
    };
    // Each case converts to the same millimetre edge. For example, 4000 microns is 4 mm, 0.5 cm is
    // 5 mm, 0.5 inch is 12.7 mm, 0.5 foot is 152.4 mm and 0.005 m is 5 mm.
    const Case cases[] = {
        {"micron", "4000", 4.0f, "microns"}, {"centimeter", "0.5", 5.0f, "centimetres"},
        {"inch", "0.5", 12.7f, "inches"},    {"foot", "0.5", 152.4f, "feet"},
        {"meter", "0.005", 5.0f, "metres"},  {"millimeter", "7", 7.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        std::string model = tetrahedron_model(c.unit);
        // Every attribute value that is exactly "4" becomes the case's edge. The search then moves
        // past the inserted text, so a replacement is never searched again; an edge of "4" would
        // otherwise be found forever.
        for (std::size_t at = 0; (at = model.find("\"4\"", at)) != std::string::npos;) {
            model.replace(at, 3, "\"" + c.edge + "\"");
            at += c.edge.size() + 2;
        }
        write_model_package(scratch, "part.3mf", model);
        write_folder(
            scratch,
            {{"mm.stl", reference::binary_mesh_bytes(tetrahedron({0, 0, 0}, c.millimetres))}});
        const ToolRun want = run_command(scratch, {"-r", "50", "mm.stl", "want.stl"});
        const ToolRun got = run_command(scratch, {"-r", "50", "part.3mf", "got.stl"});
        ASSERT_EQ(want.exit_status, 0) << want.errors;
        ASSERT_EQ(got.exit_status, 0) << got.errors;
        // Byte equality between the output from the package and the output from the millimetre
        // STL.
        EXPECT_TRUE(got.folder.at("got.stl") == want.folder.at("want.stl"));
        const std::string in = c.said.empty() ? "" : " in " + c.said;
        const std::string written = c.said.empty() ? " written, " : " written in millimetres, ";
        EXPECT_TRUE(got.errors.starts_with("tubewrap: 4 facets read from 3MF" + in + ", "))
            << got.errors;
        EXPECT_NE(got.errors.find(written), std::string::npos) << got.errors;
    }
}

TEST(ThreeMfTest, FormsByNameFlagAndContent) {
    ScratchFolder scratch;
    if (const std::string why = python_missing(scratch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    write_folder(scratch, {{"box.stl", example("box.stl")}});
    ASSERT_EQ(run_command(scratch, {"-q", "-r", "30", "box.stl", "box.3mf"}).exit_status, 0);
    const std::string package = read_file(scratch.path + "/box.3mf");
    // The ZIP local-file signature that starts the package.
    ASSERT_TRUE(package.starts_with("PK\x03\x04"));
    // --3mf for standard output, or an upper-case extension: the same bytes.
    const ToolRun to_stdout = run_command(scratch, {"-q", "-r", "30", "--3mf", "box.stl", "-"});
    EXPECT_EQ(to_stdout.exit_status, 0) << to_stdout.errors;
    EXPECT_TRUE(to_stdout.console == package);
    EXPECT_EQ(run_command(scratch, {"-q", "-r", "30", "box.stl", "UPPER.3MF"}).exit_status, 0);
    EXPECT_TRUE(read_file(scratch.path + "/UPPER.3MF") == package);

    // A package is found by its bytes: named .stl, or from standard input
    // (read at offsets, so copied first). Into a file named .stl it is
    // binary STL; elsewhere, 3MF.
    write_model_package(scratch, "tetra.3mf", tetrahedron_model("millimeter"));
    const std::string tetra = read_file(scratch.path + "/tetra.3mf");
    write_folder(scratch, {{"tetra.stl", reference::binary_mesh_bytes(tetrahedron({0, 0, 0}))},
                           {"named.stl", tetra}});
    // Both tolerances are tried, including 0.
    for (const std::string tolerance : {"0.01", "0"}) {
        SCOPED_TRACE("-t " + tolerance);
        const ToolRun want =
            run_command(scratch, {"-q", "-r", "20", "-t", tolerance, "tetra.stl", "want.stl"});
        ASSERT_EQ(want.exit_status, 0) << want.errors;
        const std::string& wanted = want.folder.at("want.stl");
        const ToolRun named =
            run_command(scratch, {"-q", "-r", "20", "-t", tolerance, "named.stl", "out.stl"});
        EXPECT_EQ(named.exit_status, 0) << named.errors;
        EXPECT_TRUE(named.folder.at("out.stl") == wanted);
        const ToolRun piped =
            run_command(scratch, {"-q", "-r", "20", "-t", tolerance, "-", "out.stl"}, tetra);
        EXPECT_EQ(piped.exit_status, 0) << piped.errors;
        EXPECT_TRUE(piped.folder.at("out.stl") == wanted);
        const ToolRun as_3mf =
            run_command(scratch, {"-q", "-r", "20", "-t", tolerance, "-", "-"}, tetra);
        EXPECT_EQ(as_3mf.exit_status, 0) << as_3mf.errors;
        EXPECT_TRUE(as_3mf.console.starts_with("PK\x03\x04"));
    }
}

// A form flag that names STL for an output named .3mf, or two forms, is
// a usage error.
TEST(ThreeMfTest, FormThatContradictsTheNameIsAUsageError) {
    // Each case must exit with status 2 and a usage text. Nothing is written to standard output,
    // and the folder is left unchanged, including an earlier out.3mf.
    const std::vector<std::vector<std::string>> cases = {
        {"-r", "30", "--ascii", "box.stl", "out.3mf"},
        {"-r", "30", "--binary", "box.stl", "OUT.3MF"},
        {"-r", "30", "--3mf", "--binary", "box.stl", "out"},
        {"-r", "30", "--3mf", "--ascii", "box.stl", "-"},
    };
    const FolderContents before{{"box.stl", example("box.stl")}, {"out.3mf", earlier_output}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[2] + " " + arguments[4]);
        ScratchFolder scratch;
        write_folder(scratch, before);
        const ToolRun run = run_command(scratch, arguments);
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_NE(run.errors.find("Usage:"), std::string::npos) << run.errors;
        EXPECT_EQ(run.console, "");
        EXPECT_EQ(run.folder, before);
    }
    ScratchFolder scratch;
    write_folder(scratch, before);
    // The first case's message must start with this exact line.
    EXPECT_TRUE(run_command(scratch, cases[0])
                    .errors.starts_with("tubewrap: --ascii writes STL, but \"out.3mf\" is named "
                                        "for 3MF: name it .stl, or leave out --ascii\n"));
}

const std::string model_head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<model unit=\"millimeter\" "
    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n";

// A tetrahedron with its fourth vertex and its last triangle as given, on
// lines 5 and 7.
std::string model_with(const std::string& fourth_vertex, const std::string& last_triangle) {
    return model_head +
           "<resources><object id=\"1\" type=\"model\"><mesh>\n"
           "<vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"4\" y=\"0\" z=\"0\"/>"
           "<vertex x=\"0\" y=\"4\" z=\"0\"/>\n" +
           fourth_vertex +
           "</vertices><triangles>\n"
           "<triangle v1=\"0\" v2=\"2\" v3=\"1\"/><triangle v1=\"0\" v2=\"1\" v3=\"3\"/>"
           "<triangle v1=\"0\" v2=\"3\" v3=\"2\"/>\n" +
           last_triangle +
           "</triangles></mesh></object></resources>\n"
           "<build><item objectid=\"1\"/></build></model>\n";
}

// A model of model_head's in metres.
std::string in_meters(std::string model) {
    // Replaces the first unit attribute, which is the model's.
    const std::string unit = "unit=\"millimeter\"";
    return model.replace(model.find(unit), unit.size(), "unit=\"meter\"");
}

TEST(ThreeMfTest, DamagedPackagesAreInputErrors) {
    ScratchFolder scratch;
    if (const std::string why = python_missing(scratch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    write_folder(scratch, {{"box.stl", example("box.stl")}});
    ASSERT_EQ(run_command(scratch, {"-q", "-r", "30", "box.stl", "box.3mf"}).exit_status, 0);
    // A package written by the tool, damaged below in several ways.
    const std::string good = read_file(scratch.path + "/box.3mf");
    std::string flipped = good;
    // XORs the byte at the middle of the archive, so one of its data bytes is damaged. Only the
    // message's start is checked in that case.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);

    const std::string vertex = "<vertex x=\"0\" y=\"0\" z=\"4\"/>";
    const std::string triangle = "<triangle v1=\"1\" v2=\"2\" v3=\"3\"/>";
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> parts; // zipped, unless...
        std::string bytes;                                      // ...the file is these
        std::string said; // after "tubewrap: bad.3mf: "; a line's start where it ends in "..."
    };
    const std::vector<Case> cases = {
        {"cut short",
         {},
         good.substr(0, good.size() / 2),
         "the 3MF package is cut short: its ZIP archive ends before its directory"},
        {"a signature and little else",
         {},
         std::string("PK\x03\x04", 4) + std::string(60, '\0'),
         "the 3MF package is cut short: its ZIP archive ends before its directory"},
        {"damaged data", {}, flipped, "the 3MF package's model is damaged: ..."},
        {"no model",
         {{"[Content_Types].xml", content_types}, {"_rels/.rels", relationships}},
         "",
         "the ZIP archive holds no 3D model, so it is not a 3MF package"},
        {"XML that does not parse",
         {{"3D/3dmodel.model", model_head + "<resources>\n<object id=\"1\">\n</resources>\n"}},
         "",
         "3D/3dmodel.model:5: the model is not well-formed XML: mismatched tag"},
        {"an index out of range",
         {{"3D/3dmodel.model", model_with(vertex, "<triangle v1=\"1\" v2=\"2\" v3=\"4\"/>")}},
         "",
         "3D/3dmodel.model:7: triangle 4 of object 1 names vertex 4, past the object's vertices, 0 "
         "to 3"},
        {"a coordinate not a number",
         {{"3D/3dmodel.model", model_with("<vertex x=\"0\" y=\"nan\" z=\"4\"/>", triangle)}},
         "",
         "3D/3dmodel.model:5: a coordinate is not a finite number"},
        {"a coordinate beyond float",
         {{"3D/3dmodel.model", model_with("<vertex x=\"0\" y=\"0\" z=\"1e39\"/>", triangle)}},
         "",
         "3D/3dmodel.model:5: a coordinate is not a finite number"},
        {"a point past float range once in millimetres",
         {{"3D/3dmodel.model",
           in_meters(model_with("<vertex x=\"0\" y=\"0\" z=\"1e36\"/>", triangle))}},
         "",
         "facet 2: a point, scaled to millimetres, is beyond single precision range"},
        {"a unit 3MF does not name",
         {{"3D/3dmodel.model", tetrahedron_model("furlong")}},
         "",
         "3D/3dmodel.model:2: the unit \"furlong\" is not one 3MF names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        if (c.parts.empty()) {
            write_folder(folder, {{"bad.3mf", c.bytes}});
        } else {
            std::vector<std::pair<std::string, std::string>> parts = c.parts;
            // A single model part gets the content types and relationships put in front of it.
            // Cases that list several parts are zipped as they stand.
            if (parts.size() == 1) {
                parts.insert(parts.begin(), {{"[Content_Types].xml", content_types},
                                             {"_rels/.rels", relationships}});
            }
            write_package(folder, "bad.3mf", parts);
        }
        // An earlier out.stl must survive the refusal. before is read back after it is written, so
        // it includes both files.
        write_folder(folder, {{"out.stl", earlier_output}});
        const FolderContents before = read_folder(folder);
        const ToolRun run = run_command(folder, {"-r", "30", "bad.3mf", "out.stl"});
        EXPECT_EQ(run.exit_status, 1);
        const std::string said = "tubewrap: bad.3mf: " + c.said;
        // A case ending in "..." checks only the start of the message.
        if (said.ends_with("...")) {
            EXPECT_TRUE(run.errors.starts_with(said.substr(0, said.size() - 3))) << run.errors;
            // The only newline must be the last character, so the message is a single line.
            EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
        } else {
            EXPECT_EQ(run.errors, said + "\n");
        }
        EXPECT_EQ(run.folder, before);
    }
}

// The dialogue reads STL alone, and says so of a package.
TEST(ThreeMfTest, TheDialogueNamesAPackageForWhatItIs) {
    ScratchFolder scratch;
    if (const std::string why = python_missing(scratch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    write_model_package(scratch, "test.stl", tetrahedron_model("millimeter"));
    const ToolRun run = run_tool(scratch, "20\n");
    EXPECT_NE(run.console.find("Input error: the input is a 3MF package; here only STL is read\n"),
              std::string::npos)
        << run.console;
    EXPECT_EQ(run.folder.count("test3.stl"), 0u);
}

} // namespace

} // namespace tubewrap
