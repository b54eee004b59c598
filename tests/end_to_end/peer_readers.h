// Programs of others that read the tool's output with their own idea of a
// sound mesh: admesh, prusa-slicer, and Python's zipfile and XML parser
// for packages. Each test that uses one is skipped, saying why, where it
// is not installed.
#pragma once

#include "end_to_end/tool_run.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tubewrap {

// Why admesh cannot be run here, or "" if it can.
std::string admesh_unavailable(const ScratchFolder& folder);

// admesh's report on the file in the folder.
ToolRun admesh_report(const ScratchFolder& folder, const std::string& file);

// The number on admesh's report line for this figure ("Edges fixed : 0"),
// the first if the line has two (the original of "Original  Final").
std::optional<long> admesh_figure(const std::string& report, const std::string& label);

// That admesh ran on the file and found it sound: `facets` facets in one
// part, none disconnected or degenerate, and no edge, facet or normal it
// had to fix or turn; and each figure of `also_zero` ("Facets removed")
// 0 too. A failed run is a fatal failure.
void expect_admesh_sound(const ToolRun& report, std::size_t facets,
                         const std::vector<std::string>& also_zero = {});

// Why prusa-slicer cannot be run here, or "" if it can.
std::string prusa_slicer_unavailable(const ScratchFolder& folder);

// A file's figures in prusa-slicer's --info report, by name: "manifold" to
// "yes", "number_of_parts" to "1".
using PrusaSlicerFigures = std::map<std::string, std::string>;

struct PrusaSlicerInfo {
    ToolRun run;
    std::map<std::string, PrusaSlicerFigures> files; // by the name given
};

// prusa-slicer --info on the files in the folder, in one run. It repairs a
// mesh as it loads it and reports on the repaired one, so "manifold = yes"
// alone does not make a file sound: see prusa_slicer_repairs.
PrusaSlicerInfo prusa_slicer_info(const ScratchFolder& folder,
                                  const std::vector<std::string>& files);

// What prusa-slicer found to repair or could not ("edges_fixed = 2"), one
// figure a line, or "" if nothing.
std::string prusa_slicer_repairs(const PrusaSlicerFigures& figures);

// Why python3 with its zipfile cannot be run here, or "" if it can.
std::string python_missing(const ScratchFolder& folder);

// A package read by Python's zipfile and XML parser: the report (its
// parts, content types, the relationship to the model, the model's unit
// and title, and for each object its repeated points and the directed
// edges, by index, not matched once by their reverse; then, where the
// package names its objects' parts as PrusaSlicer does, a line "part
// FIRST LAST NAME TYPE" for each), and the corners of every triangle as
// little-endian floats, 36 bytes a triangle.
struct PackageReading {
    ToolRun run;
    std::string corners;
};

PackageReading read_package(const ScratchFolder& folder, const std::string& name);

// The corners of a binary STL's records, as read_package gives a
// package's: 36 bytes a facet.
std::string binary_corners(const std::string& stl);

} // namespace tubewrap
