// Closed parts where the cut planes pass within rounding of corners, run
// through the built tool into every form: a sphere centred so that its
// pole lies a hair beside x = 0, and a wing whose trailing edge does. The
// cut points of the edges there land within rounding of the corner and
// of each other; the output must still be closed, each edge used by two
// facets, once each way: by the bits of binary STL, by the digits of
// text, by the indices of 3MF.
#include "end_to_end/flat_parts.h"
#include "end_to_end/peer_readers.h"
#include "end_to_end/tool_run.h"
#include "reference/bent_mesh_check.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tubewrap {

namespace {

struct RoundingRun {
    const char* name;
    reference::Mesh part;
    std::vector<std::string> options;
};

std::vector<RoundingRun> rounding_runs() {
    return {
        {"sphere over half a turn",
         sample_sphere(),
         {"--angle", "180", "--center", "--on-surface"}},
        {"sphere on radius 10", sample_sphere(), {"-r", "10", "--center"}},
        {"wing", turned_wing(), {"-r", "30", "-t", "0.1"}},
    };
}

// The outputs of a run by file name: binary, text and 3MF.
const char* const forms[] = {"--binary", "--ascii", "--3mf"};

std::string output_name(std::size_t run, const char* form) {
    const std::string stem = "part" + std::to_string(run);
    return std::string(form) == "--3mf"     ? stem + ".3mf"
           : std::string(form) == "--ascii" ? stem + "-text.stl"
                                            : stem + ".stl";
}

// Writes each run's part and bends it into each form; false, with a
// failure, where a run fails.
bool bend_every_form(const ScratchFolder& scratch, const std::vector<RoundingRun>& runs) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string input = "part" + std::to_string(i) + "-flat.stl";
        write_folder(scratch, {{input, reference::binary_mesh_bytes(runs[i].part)}});
        for (const char* form : forms) {
            std::vector<std::string> arguments = runs[i].options;
            arguments.insert(arguments.end(), {"-q", form, input, output_name(i, form)});
            const ToolRun run = run_command(scratch, arguments);
            if (run.exit_status != 0) {
                ADD_FAILURE() << runs[i].name << " " << form << ": " << run.errors;
                return false;
            }
        }
    }
    return true;
}

TEST(CutRoundingTest, PartsStayClosedInEveryForm) {
    ScratchFolder scratch;
    const std::vector<RoundingRun> runs = rounding_runs();
    ASSERT_TRUE(bend_every_form(scratch, runs));
    const bool packages_read = python_missing(scratch).empty();
    const FolderContents written = read_folder(scratch);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        ASSERT_EQ(reference::unmatched_edge(runs[i].part), "") << "the flat part itself";
        const reference::MeshReading binary =
            reference::read_mesh(written.at(output_name(i, "--binary")));
        const reference::MeshReading text =
            reference::read_mesh(written.at(output_name(i, "--ascii")));
        ASSERT_EQ(binary.fault, "");
        ASSERT_EQ(text.fault, "");
        EXPECT_GT(binary.facets.size(), runs[i].part.size()) << "not cut";
        EXPECT_EQ(reference::unmatched_edge(binary.facets), "") << "binary";
        EXPECT_EQ(reference::unmatched_edge(text.facets), "") << "text";
        if (packages_read) {
            const PackageReading package = read_package(scratch, output_name(i, "--3mf"));
            ASSERT_EQ(package.run.exit_status, 0) << package.run.errors;
            EXPECT_NE(package.run.console.find("\nobject 1 repeated 0 unmatched 0\n"),
                      std::string::npos)
                << package.run.console;
            EXPECT_TRUE(package.corners == binary_corners(written.at(output_name(i, "--binary"))))
                << "the package's triangles are not the binary output's";
        }
    }
    if (!packages_read) {
        GTEST_SKIP() << "3MF not read back: " << python_missing(scratch);
    }
}

TEST(CutRoundingTest, PrusaSlicerFindsThemManifold) {
    ScratchFolder scratch;
    if (const std::string why = prusa_slicer_unavailable(scratch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::vector<RoundingRun> runs = rounding_runs();
    ASSERT_TRUE(bend_every_form(scratch, runs));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (const char* form : forms) {
            names.push_back(output_name(i, form));
        }
    }
    const PrusaSlicerInfo info = prusa_slicer_info(scratch, names);
    ASSERT_EQ(info.run.exit_status, 0) << info.run.console << info.run.errors;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto found = info.files.find(name);
        ASSERT_NE(found, info.files.end()) << info.run.console;
        EXPECT_EQ(found->second.at("manifold"), "yes");
        EXPECT_EQ(found->second.at("number_of_parts"), "1");
        EXPECT_EQ(prusa_slicer_repairs(found->second), "");
    }
}

} // namespace

} // namespace tubewrap
