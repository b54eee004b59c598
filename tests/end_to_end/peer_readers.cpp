#include "end_to_end/peer_readers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tubewrap {

namespace {

bool configured(const std::string& program) {
    return !program.empty() && !program.ends_with("-NOTFOUND");
}

} // namespace

std::string admesh_unavailable(const ScratchFolder& folder) {
    const std::string admesh = TUBEWRAP_ADMESH;
    if (!configured(admesh) || run_program(folder, {admesh, "--version"}).exit_status != 0) {
        return "admesh is not installed (Debian's admesh package)";
    }
    return "";
}

ToolRun admesh_report(const ScratchFolder& folder, const std::string& file) {
    return run_program(folder, {TUBEWRAP_ADMESH, file});
}

std::optional<long> admesh_figure(const std::string& report, const std::string& label) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line.compare(start, label.size(), label) != 0) {
            continue;
        }
        const std::size_t colon = line.find_first_not_of(' ', start + label.size());
        if (colon == std::string::npos || line[colon] != ':') {
            continue;
        }
        std::istringstream rest(line.substr(colon + 1));
        long value = 0;
        if (rest >> value) {
            return value;
        }
    }
    return std::nullopt;
}

void expect_admesh_sound(const ToolRun& report, std::size_t facets,
                         const std::vector<std::string>& also_zero) {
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
    PrusaSlicerInfo info{run_program(folder, command), {}};
    // "[name]" opens a file's report, then a "figure = value" a line; other
    // lines (its log) are neither.
    std::istringstream lines(info.run.console);
    PrusaSlicerFigures* figures = nullptr;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            figures = &info.files[line.substr(1, line.size() - 2)];
            continue;
        }
        const std::size_t equals = line.find(" = ");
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
    for (const char* figure : {"open_edges", "edges_fixed", "degenerate_facets", "facets_removed",
                               "facets_reversed", "backwards_edges"}) {
        const auto found = figures.find(figure);
        if (found != figures.end() && found->second != "0") {
            repairs += std::string(figure) + " = " + found->second + "\n";
        }
    }
    return repairs;
}

} // namespace tubewrap
