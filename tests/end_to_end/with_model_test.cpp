// The part bent onto a model and written beside it (--with-model): one
// package, one object whose mesh holds the model's triangles, then the
// part's, and the metadata that makes them two parts, read by Python's
// zipfile and XML parser and by prusa-slicer, which keeps them as one
// object of two parts, joins them when slicing, and cuts the engraved
// part from the model. The run takes the model as the front end hands it
// over, a mesh held in memory: here a faceted bar made in the test.
#include "app/messages.h"
#include "end_to_end/peer_readers.h"
#include "end_to_end/tool_run.h"
#include "run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tubewrap {

namespace {

// A bar lying along y, 20 long, a closed prism of 90 flat sides whose
// corners lie on the circle of radius 20 about the line x = 0, z =
// -`bend`: the axis the tool bends about at the radius `bend`, which
// places the part's base `bend` from the bar's axis. Its facets face
// outwards.
constexpr float bar_radius = 20;

ModelMesh bar(float bend) {
    const float radius = bar_radius, y0 = -5, y1 = 15;
    const std::uint32_t sides = 90;
    ModelMesh mesh;
    const double pi = 3.14159265358979323846;
    for (const float y : {y0, y1}) {
        for (std::uint32_t i = 0; i < sides; ++i) {
            const double t = 2 * pi * i / sides;
            mesh.points.push_back({static_cast<float>(radius * std::sin(t)), y,
                                   static_cast<float>(radius * std::cos(t) - bend)});
        }
    }
    const std::uint32_t end0 = 2 * sides, end1 = 2 * sides + 1;
    mesh.points.push_back({0, y0, -bend});
    mesh.points.push_back({0, y1, -bend});
    for (std::uint32_t i = 0; i < sides; ++i) {
        const std::uint32_t a = i, b = (i + 1) % sides, c = b + sides, d = a + sides;
        mesh.triangles.push_back({a, b, c});
        mesh.triangles.push_back({a, c, d});
        mesh.triangles.push_back({end0, b, a});
        mesh.triangles.push_back({end1, d, c});
    }
    return mesh;
}

// The mesh's triangles' corners as read_package gives a package's.
std::string corners_of(const ModelMesh& mesh) {
    std::string corners;
    for (const auto& t : mesh.triangles) {
        for (const std::uint32_t i : t) {
            const float xyz[3] = {mesh.points[i].x, mesh.points[i].y, mesh.points[i].z};
            corners.append(reinterpret_cast<const char*>(xyz), sizeof xyz);
        }
    }
    return corners;
}

// The mesh as binary STL, its normals left 0, as readers recompute them.
std::string binary_stl_of(const ModelMesh& mesh) {
    std::string stl(80, '\0');
    const auto count = static_cast<std::uint32_t>(mesh.triangles.size());
    stl.append(reinterpret_cast<const char*>(&count), sizeof count);
    const std::string corners = corners_of(mesh);
    for (std::size_t at = 0; at < corners.size(); at += 36) {
        stl.append(12, '\0');
        stl.append(corners, at, 36);
        stl.append(2, '\0');
    }
    return stl;
}

// The label, 40 x 10 x 2, as the run reads it: its base at radius
// `radius`, below the bar's faceted surface for an embossed part, its top
// out of the material for an engraved one.
struct Beside {
    const ModelMesh* model = nullptr; // none: the part alone
    float radius = 20;
    bool engrave = false;
    std::string output;
};

RunOutcome run_beside(const ScratchFolder& folder, const Beside& b) {
    write_folder(folder,
                 {{"label.stl", read_file(std::string(TUBEWRAP_EXAMPLES) + "/flat_label.stl")}});
    const std::string input = folder.path + "/label.stl";
    const std::string output = folder.path + "/" + b.output;
    RunRequest request;
    request.input = input;
    request.output = output;
    request.input_name = input;
    request.output_name = output;
    request.tube.value = b.radius;
    request.form = OutputChoice::three_mf;
    request.onto.with_model = b.model;
    request.onto.model_name = "models/bar.stl";
    request.onto.engrave = b.engrave;
    return run_conversion(request);
}

// The label's base sunk 0.1 below the bar's corners' circle, past its
// flat sides' sagitta (20 (1 - cos 2 degrees), about 0.012); engraved,
// 1.1 below, its top 0.9 out.
constexpr float embossed_radius = 19.9f;
constexpr float engraved_radius = 18.9f;

struct Kind {
    const char* name;
    bool engrave;
    float radius;
    const char* type;
};
const Kind kinds[] = {{"embossed", false, embossed_radius, "ModelPart"},
                      {"engraved", true, engraved_radius, "NegativeVolume"}};

// One object, the model's triangles as the model holds them, then the
// part's as the tool writes the part alone, bit for bit; the two parts'
// ranges, names and types; and the summary's count of the model's.
TEST(WithModelTest, OneObjectTheModelsTrianglesThenThePartsAsTwoParts) {
    ScratchFolder scratch;
    if (const std::string why = python_missing(scratch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const ModelMesh model = bar(kind.radius);
        const std::size_t model_triangles = model.triangles.size();
        const RunOutcome alone = run_beside(scratch, {nullptr, kind.radius, false, "alone.3mf"});
        const RunOutcome both =
            run_beside(scratch, {&model, kind.radius, kind.engrave, "both.3mf"});
        ASSERT_EQ(alone.failure, RunFailure::none);
        ASSERT_EQ(both.failure, RunFailure::none);
        EXPECT_EQ(alone.model_facets_written, 0u);
        EXPECT_EQ(both.model_facets_written, model_triangles);
        EXPECT_EQ(both.part_cuts_model, kind.engrave);
        EXPECT_EQ(both.facets_written, alone.facets_written);
        const PackageReading part = read_package(scratch, "alone.3mf");
        const PackageReading package = read_package(scratch, "both.3mf");
        ASSERT_EQ(package.run.exit_status, 0) << package.run.errors;
        const std::string last = std::to_string(model_triangles + both.facets_written - 1);
        EXPECT_NE(package.run.console.find(
                      "parts ['3D/3dmodel.model', 'Metadata/Slic3r_PE_model.config', "
                      "'[Content_Types].xml', '_rels/.rels']\n"),
                  std::string::npos)
            << package.run.console;
        EXPECT_NE(package.run.console.find("title ['label']\n"
                                           "object 1 repeated 0 unmatched 0\n"
                                           "build ['1']\n"
                                           "parts of 1 ['bar.stl']\n"
                                           "part 0 " +
                                           std::to_string(model_triangles - 1) +
                                           " bar.stl ModelPart\n"
                                           "part " +
                                           std::to_string(model_triangles) + " " + last +
                                           " label.stl " + kind.type + "\n"),
                  std::string::npos)
            << package.run.console;
        const std::string model_corners = corners_of(model);
        ASSERT_EQ(package.corners.size(), model_corners.size() + part.corners.size());
        EXPECT_TRUE(package.corners.compare(0, model_corners.size(), model_corners) == 0);
        EXPECT_TRUE(
            package.corners.compare(model_corners.size(), std::string::npos, part.corners) == 0);
    }
}

// The summary says the package holds the model too, and whether the
// part is to be cut from it.
TEST(WithModelTest, TheSummaryCountsTheModelsFacets) {
    ScratchFolder scratch;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const ModelMesh model = bar(kind.radius);
        const RunOutcome outcome =
            run_beside(scratch, {&model, kind.radius, kind.engrave, "both.3mf"});
        ASSERT_EQ(outcome.failure, RunFailure::none);
        std::string summary;
        ByteWriter errors = make_capture_writer(summary, 256);
        TubeRequest tube;
        tube.value = kind.radius;
        show_run_summary(errors, outcome, tube, 0.25);
        flush_writer(errors);
        EXPECT_EQ(summary, std::string("tubewrap: 68 facets read, 612 written as 3MF in one object "
                                       "with the model's 360 facets") +
                               (kind.engrave ? ", to be cut from it" : "") + ", radius " +
                               (kind.engrave ? "18.9" : "19.9") +
                               ", within 0.01 of the exact bend, 0.25 s\n");
    }
}

// The same package whether the run writes a file or the caller's memory,
// as the page's run does.
TEST(WithModelTest, TheSamePackageInMemory) {
    ScratchFolder scratch;
    const ModelMesh model = bar(embossed_radius);
    ASSERT_EQ(run_beside(scratch, {&model, embossed_radius, false, "both.3mf"}).failure,
              RunFailure::none);
    const std::string label = read_file(std::string(TUBEWRAP_EXAMPLES) + "/flat_label.stl");
    std::string bytes;
    RunRequest request;
    request.input_in_memory = true;
    request.input_bytes = label;
    request.input_name = "label.stl";
    request.output_bytes = &bytes;
    request.output_name = "both.3mf";
    request.tube.value = embossed_radius;
    request.form = OutputChoice::three_mf;
    request.onto.with_model = &model;
    request.onto.model_name = "bar.stl";
    ASSERT_EQ(run_conversion(request).failure, RunFailure::none);
    EXPECT_EQ(folder_difference({{"both.3mf", bytes}},
                                {{"both.3mf", read_folder(scratch).at("both.3mf")}}),
              "");
}

// On the command line, --with-model without the model it writes is a
// usage error that names what is missing, whatever else is wrong, and
// touches nothing.
TEST(WithModelTest, TheCommandNeedsTheModel) {
    ScratchFolder scratch;
    const FolderContents before{
        {"label.stl", read_file(std::string(TUBEWRAP_EXAMPLES) + "/flat_label.stl")},
        {"out.3mf", earlier_output}};
    write_folder(scratch, before);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--with-model", "-r", "30", "label.stl", "out.3mf"},
          std::vector<std::string>{"--with-model", "label.stl", "out.stl"}}) {
        const ToolRun run = run_command(scratch, arguments);
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_TRUE(run.errors.starts_with("tubewrap: --with-model writes the model the part is "
                                           "bent onto beside it: it needs --onto MODEL\nUsage: "))
            << run.errors;
        EXPECT_EQ(run.folder, before);
    }
}

// A figure of prusa-slicer's G-code ("; filament used [mm] = 1234.5").
std::optional<double> gcode_figure(const std::string& gcode, const std::string& name) {
    const std::size_t at = gcode.find("; " + name + " = ");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::stod(gcode.substr(at + name.size() + 5));
}

// The filament prusa-slicer's G-code of the file uses, filled solid so
// that it goes with the volume; 0 where it cannot slice it.
double sliced_filament(const ScratchFolder& scratch, const std::string& name) {
    const ScratchFolder home;
    const std::string gcode = name + ".gcode";
    const ToolRun sliced =
        run_program(scratch, {"env", "HOME=" + home.path, TUBEWRAP_PRUSA_SLICER, "--export-gcode",
                              "--fill-density", "100%", "--fill-pattern", "rectilinear",
                              "--filament-diameter", "1.75", name, "-o", gcode});
    EXPECT_EQ(sliced.exit_status, 0) << sliced.console << sliced.errors;
    if (sliced.folder.count(gcode) == 0) {
        return 0;
    }
    return gcode_figure(sliced.folder.at(gcode), "filament used [mm]").value_or(0);
}

// prusa-slicer's reading of a package: the --info figures, the parts its
// own re-export names, and the filament its slicing uses.
struct SlicerReading {
    PrusaSlicerFigures info;
    std::string parts; // read_package's "part" lines of its re-export
    double filament = 0;
};

SlicerReading read_with_prusa_slicer(const ScratchFolder& scratch, const std::string& name) {
    SlicerReading reading;
    const PrusaSlicerInfo info = prusa_slicer_info(scratch, {name});
    EXPECT_EQ(info.run.exit_status, 0) << info.run.console << info.run.errors;
    if (info.files.count(name) == 1) {
        reading.info = info.files.at(name);
    }
    const ScratchFolder home;
    const std::string again = "again-" + name;
    const ToolRun exported =
        run_program(scratch, {"env", "HOME=" + home.path, TUBEWRAP_PRUSA_SLICER, "--export-3mf",
                              name, "-o", again});
    EXPECT_EQ(exported.exit_status, 0) << exported.console << exported.errors;
    const PackageReading read = read_package(scratch, again);
    for (std::size_t at = read.run.console.find("\npart "); at != std::string::npos;
         at = read.run.console.find("\npart ", at + 1)) {
        reading.parts += read.run.console.substr(at + 1, read.run.console.find('\n', at + 1) - at);
    }
    reading.filament = sliced_filament(scratch, name);
    return reading;
}

// prusa-slicer reads the package as one object of two parts, the part
// added or a negative volume, writes them so again in its own package,
// and slices it: the embossed label adds filament to the bar's, the
// engraved one takes some away.
TEST(WithModelTest, PrusaSlicerReadsOneObjectOfTwoPartsAndSlicesIt) {
    ScratchFolder scratch;
    if (const std::string why = prusa_slicer_unavailable(scratch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (const std::string why = python_missing(scratch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    double filament[2] = {};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const ModelMesh model = bar(kind.radius);
        const std::string name = std::string(kind.name) + ".3mf";
        ASSERT_EQ(run_beside(scratch, {&model, kind.radius, kind.engrave, name}).failure,
                  RunFailure::none);
        const SlicerReading reading = read_with_prusa_slicer(scratch, name);
        // Its figures are of the material, the parts that add it: the bar
        // and the embossed label, two shells.
        EXPECT_EQ(reading.info.count("number_of_parts") ? reading.info.at("number_of_parts") : "",
                  kind.engrave ? "1" : "2");
        EXPECT_EQ(prusa_slicer_repairs(reading.info), "");
        EXPECT_NE(reading.parts.find(" bar.stl ModelPart\n"), std::string::npos) << reading.parts;
        EXPECT_NE(reading.parts.find(std::string(" label.stl ") + kind.type + "\n"),
                  std::string::npos)
            << reading.parts;
        EXPECT_EQ(std::count(reading.parts.begin(), reading.parts.end(), '\n'), 2) << reading.parts;
        filament[&kind - kinds] = reading.filament;
    }
    // The bar alone, as binary STL.
    write_folder(scratch, {{"bar.stl", binary_stl_of(bar(embossed_radius))}});
    const double bar_filament = sliced_filament(scratch, "bar.stl");
    EXPECT_GT(bar_filament, 0.0);
    // Half, at least, of what the label adds above the bar (40 x 10 x
    // 1.9) and cuts from it (40 x 10 x 1.1), in millimetres of filament
    // 1.75 across.
    const double filament_area = 3.14159265 * 0.875 * 0.875;
    EXPECT_GT(filament[0] - bar_filament, 0.5 * 760 / filament_area);
    EXPECT_GT(bar_filament - filament[1], 0.5 * 440 / filament_area);
}

} // namespace
} // namespace tubewrap
