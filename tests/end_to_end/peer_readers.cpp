/*
 * Runs outside programs against the tool's output and turns their text reports into values that
 * tests compare. admesh_unavailable, prusa_slicer_unavailable and python_missing each return ""
 * when their program runs, or else a reason to skip; the other functions expect that check to have
 * passed. admesh_figure searches admesh's report line by line, and expect_admesh_sound applies it
 * to a fixed set of figures. prusa_slicer_info splits the --info output into a map per file, which
 * prusa_slicer_repairs filters. read_package runs the embedded Python reader, whose corner bytes
 * have the same layout that binary_corners takes from a binary STL.
 */
#include "end_to_end/peer_readers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace tubewrap {

namespace {

// A program path counts as missing when it is empty or ends in "-NOTFOUND", the value CMake leaves
// for a program it could not find.
bool configured(const std::string& program) {
    return !program.empty() && !program.ends_with("-NOTFOUND");
}

// The second reader: the package's parts, content types, the relationship
// to the model, the model's unit and title, and for each object its
// repeated points and the directed edges not matched once by their
// reverse; each triangle's corners go, as little-endian floats, into the
// file named second. Where the package names its objects' parts as
// PrusaSlicer does, each part's triangle range, name and type follow.
const char* const package_reader = R"(
import struct, sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print('parts', sorted(z.namelist()))
types = {d.get('Extension'): d.get('ContentType') for d in ET.fromstring(z.read('[Content_Types].xml'))}
print('rels', types.get('rels'))
print('model', types.get('model'))
kind = 'http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel'
targets = [r.get('Target') for r in ET.fromstring(z.read('_rels/.rels')) if r.get('Type') == kind]
print('target', targets)
ns = {'m': 'http://schemas.microsoft.com/3dmanufacturing/core/2015/02'}
model = ET.fromstring(z.read(targets[0].lstrip('/')))
print('unit', model.get('unit'))
print('title', [m.text for m in model.findall('m:metadata', ns) if m.get('name') == 'Title'])
out = open(sys.argv[2], 'wb')
for o in model.findall('m:resources/m:object', ns):
    points = [struct.pack('<3f', *(float(v.get(a)) for a in 'xyz'))
              for v in o.findall('m:mesh/m:vertices/m:vertex', ns)]
    triangles = [tuple(int(t.get(a)) for a in ('v1', 'v2', 'v3'))
                 for t in o.findall('m:mesh/m:triangles/m:triangle', ns)]
    edges = {}
    for a, b, c in triangles:
        for e in ((a, b), (b, c), (c, a)):
            edges[e] = edges.get(e, 0) + 1
    unmatched = sum(1 for (a, b), n in edges.items() if n != 1 or edges.get((b, a)) != 1)
    print('object', o.get('id'), 'repeated', len(points) - len(set(points)), 'unmatched', unmatched)
    for t in triangles:
        for i in t:
            out.write(points[i])
print('build', [i.get('objectid') for i in model.findall('m:build/m:item', ns)])
if 'Metadata/Slic3r_PE_model.config' in z.namelist():
    config = ET.fromstring(z.read('Metadata/Slic3r_PE_model.config'))
    for o in config.findall('object'):
        print('parts of', o.get('id'), [m.get('value') for m in o.findall('metadata')
                                        if m.get('type') == 'object' and m.get('key') == 'name'])
        for v in o.findall('volume'):
            meta = {m.get('key'): m.get('value') for m in v.findall('metadata')}
            print('part', v.get('firstid'), v.get('lastid'), meta.get('name'), meta.get('volume_type'))
)";

} // namespace

std::string admesh_unavailable(const ScratchFolder& folder) {
    const std::string admesh = TUBEWRAP_ADMESH;
    // Short-circuit evaluation means admesh is started only when a path is configured; any nonzero
    // exit from --version makes it unavailable.
    if (!configured(admesh) || run_program(folder, {admesh, "--version"}).exit_status != 0) {
        return "admesh is not installed (Debian's admesh package)";
    }
    return "";
}

ToolRun admesh_report(const ScratchFolder& folder, const std::string& file) {
    return run_program(folder, {TUBEWRAP_ADMESH, file});
}

// Worked example: "   Edges fixed      :     0" with label "Edges fixed" skips the leading spaces,
// matches the label, skips the spaces after it, finds ':' and reads 0.
std::optional<long> admesh_figure(const std::string& report, const std::string& label) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        // Because the first character after the label must be ':' (after optional spaces), a
        // longer label that begins with the asked one never matches.
        if (start == std::string::npos || line.compare(start, label.size(), label) != 0) {
            continue;
        }
        const std::size_t colon = line.find_first_not_of(' ', start + label.size());
        if (colon == std::string::npos || line[colon] != ':') {
            continue;
        }
        std::istringstream rest(line.substr(colon + 1));
        long value = 0;
        // A line with the label and colon but no number falls through, and the search continues on
        // later lines.
        if (rest >> value) {
            return value;
        }
    }
    return std::nullopt;
}

void expect_admesh_sound(const ToolRun& report, std::size_t facets,
                         const std::vector<std::string>& also_zero) {
    // A failed ASSERT returns from this function, so no figure is checked against a run that
    // failed.
    ASSERT_EQ(report.exit_status, 0) << report.console << report.errors;
    struct Figure {
        std::string label;
        long wanted;
    };
    std::vector<Figure> figures = {
        {"Number of facets", static_cast<long>(facets)},
        {"Total disconnected facets", 0},
        {"Number of parts", 1},
        {"Degenerate facets", 0},
        {"Edges fixed", 0},
        {"Backwards edges", 0},
        {"Facets reversed", 0},
        {"Normals fixed", 0},
    };
    for (const std::string& label : also_zero) {
        figures.push_back({label, 0});
    }
    for (const Figure& figure : figures) {
        // A figure absent from the report yields nullopt, which never equals a wanted number, so a
        // label admesh no longer prints fails rather than passes.
        EXPECT_EQ(admesh_figure(report.console, figure.label), figure.wanted)
            << figure.label << " in\n"
            << report.console;
    }
}

std::string prusa_slicer_unavailable(const ScratchFolder& folder) {
    const std::string prusa_slicer = TUBEWRAP_PRUSA_SLICER;
    if (!configured(prusa_slicer)) {
        return "prusa-slicer is not installed (Debian's prusa-slicer package)";
    }
    // Run with no files, the probe only has to start and exit 0; its standard error becomes the
    // reason for skipping.
    const PrusaSlicerInfo probe = prusa_slicer_info(folder, {});
    if (probe.run.exit_status != 0) {
        return "prusa-slicer does not run here: " + probe.run.errors;
    }
    return "";
}

PrusaSlicerInfo prusa_slicer_info(const ScratchFolder& folder,
                                  const std::vector<std::string>& files) {
    // A home of its own, in case it wants to keep settings: without a
    // display and as root it then still reads and reports.
    const ScratchFolder home;
    std::vector<std::string> command = {"env", "HOME=" + home.path, TUBEWRAP_PRUSA_SLICER,
                                        "--info"};
    command.insert(command.end(), files.begin(), files.end());
    // files starts empty and is filled only from the console text parsed below.
    PrusaSlicerInfo info{run_program(folder, command), {}};
    // "[name]" opens a file's report, then a "figure = value" a line; other
    // lines (its log) are neither.
    std::istringstream lines(info.run.console);
    // Stays null until the first "[name]" line, so figure-like lines before any header are
    // dropped.
    PrusaSlicerFigures* figures = nullptr;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            // For example, "[part.stl]" selects the map for "part.stl", and later lines fill it;
            // the size > 2 test rejects "[]". Pointers to std::map elements stay valid when other
            // keys are inserted.
            figures = &info.files[line.substr(1, line.size() - 2)];
            continue;
        }
        const std::size_t equals = line.find(" = ");
        // The first space or '[' must be the one that starts " = ", so "manifold = yes" gives key
        // "manifold", while a log line with words before " = " is skipped.
        if (figures == nullptr || equals == std::string::npos ||
            line.find_first_of(" [") < equals) {
            continue;
        }
        const std::size_t value = line.find_first_not_of(' ', equals + 3);
        (*figures)[line.substr(0, equals)] = value == std::string::npos ? "" : line.substr(value);
    }
    return info;
}

std::string prusa_slicer_repairs(const PrusaSlicerFigures& figures) {
    std::string repairs;
    // The figures are checked in this fixed order; a figure missing from the map counts as nothing
    // to repair, and values are compared as text against "0".
    for (const char* figure : {"open_edges", "edges_fixed", "degenerate_facets", "facets_removed",
                               "facets_reversed", "backwards_edges"}) {
        const auto found = figures.find(figure);
        if (found != figures.end() && found->second != "0") {
            repairs += std::string(figure) + " = " + found->second + "\n";
        }
    }
    return repairs;
}

std::string python_missing(const ScratchFolder& folder) {
    const std::string python = TUBEWRAP_PYTHON;
    // Importing zipfile also proves that the standard library is present, not just the
    // interpreter.
    if (!configured(python) ||
        run_program(folder, {python, "-c", "import zipfile"}).exit_status != 0) {
        return "python3 is not installed";
    }
    return "";
}

PackageReading read_package(const ScratchFolder& folder, const std::string& name) {
    PackageReading reading;
    // The script writes corners into the run's folder; if it stops before opening that file, the
    // run's folder snapshot has no entry and corners stay "".
    reading.run = run_program(folder, {TUBEWRAP_PYTHON, "-c", package_reader, name, "corners"});
    reading.corners = reading.run.folder.count("corners") ? reading.run.folder.at("corners") : "";
    // Removing the side file leaves the scratch folder as it was for later runs and snapshots.
    std::remove((folder.path + "/corners").c_str());
    return reading;
}

std::string binary_corners(const std::string& stl) {

    std::string corners;
    // A binary STL has an 84-byte header with the facet count, then 50-byte records: a 12-byte
    // normal, 36 bytes of corners and 2 attribute bytes. Example: 184 bytes give records at 84 and
    // 134, so 72 corner bytes. A trailing partial record is dropped, and the count field is never
    // read.
    for (std::size_t at = 84; at + 50 <= stl.size(); at += 50) {
        corners.append(stl, at + 12, 36);
    }
    return corners;
}

} // namespace tubewrap
