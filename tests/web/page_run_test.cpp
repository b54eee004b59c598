#include "web/page_run.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

const PageModel no_model; // the bends here are onto a tube

// A flat strip at z 0, `rows` cells 40 wide and 0.01 deep, two facets a
// cell, as binary STL: a fine refinement cuts each facet into thousands.
std::string strip(int rows) {
    std::string bytes(84, '\0');
    const auto put_u32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<char>(value >> (8 * i)));
        }
    };
    const auto put_float = [&](float value) { put_u32(std::bit_cast<std::uint32_t>(value)); };
    const std::uint32_t count = 2 * static_cast<std::uint32_t>(rows);
    std::memcpy(&bytes[80], &count, 4); // little-endian, as on every host the tests run on
    for (int j = 0; j < rows; ++j) {
        const float y0 = 0.01f * static_cast<float>(j);
        const float y1 = 0.01f * static_cast<float>(j + 1);
        const float corners[2][3][2] = {{{0, y0}, {40, y0}, {40, y1}},
                                        {{0, y0}, {40, y1}, {0, y1}}};
        for (const auto& facet : corners) {
            put_float(0);
            put_float(0);
            put_float(1);
            for (const auto& corner : facet) {
                put_float(corner[0]);
                put_float(corner[1]);
                put_float(0);
            }
            bytes.append(2, '\0');
        }
    }
    return bytes;
}

PageOptions strip_options(const char* tolerance) {
    PageOptions options;
    options.tube.radius = "10";
    options.tolerance = tolerance;
    options.max_facets = "1000000000";
    options.input_name = "strip.stl";
    return options;
}

// Whether the run refines the part at `tolerance` within `limit` facets:
// what the command's --max-facets holds it to, at most the facets it can
// write (not an estimate).
bool fits_within(const std::string& part, float tolerance, unsigned long long limit) {
    std::string mesh;
    RunRequest request;
    request.input_name = "strip.stl";
    request.tube.value = 10.0f;
    request.tolerance = tolerance;
    request.max_facets = limit;
    request.input_in_memory = true;
    request.input_bytes = part;
    request.output_bytes = &mesh;
    // Refused or not, before anything is written: the pass is not let start.
    request.pass_started = [](void*, const PassStart& pass) {
        return pass.kind != PassKind::refined_conversion;
    };
    const RunOutcome outcome = run_conversion(request);
    EXPECT_TRUE(outcome.failure == RunFailure::refinement_refused ||
                outcome.failure == RunFailure::pass_declined);
    return outcome.failure == RunFailure::pass_declined;
}

struct PassesSeen {
    std::vector<PassKind> kinds;
    unsigned long long reports = 0;
};

void note_report(void* context, long long /*bytes_taken*/, unsigned long long /*written*/) {
    ++static_cast<PassesSeen*>(context)->reports;
}

void note_pass(void* context, const PassStart& pass) {
    static_cast<PassesSeen*>(context)->kinds.push_back(pass.kind);
}

// 20000 facets that -t 3e-05 would cut into more than 50 million: the page
// refuses the refined pass before it starts, names what it would write
// and a tolerance whose refinement certainly fits, and is told of no
// refined pass.
TEST(PageRun, ARefinementBeyondThePagesMemoryIsRefusedBeforeItStarts) {
    const std::string part = strip(10000);
    PassesSeen seen;
    PageRun run;
    run.mesh = "an earlier mesh";
    bend_in_page(strip_options("3e-05"), no_model, part, {note_report, &seen}, note_pass, run);
    EXPECT_FALSE(run.bent);
    EXPECT_EQ(run.status, "");
    EXPECT_EQ(run.mesh, "");
    std::smatch said;
    ASSERT_TRUE(std::regex_match(
        run.alert, said,
        std::regex("tubewrap: strip\\.stl: refining to within 3e-05 would write about ([0-9]+) "
                   "million facets, more than the page's memory holds \\(20 million\\); -t "
                   "([0-9.e-]+) fits\n")))
        << run.alert;
    EXPECT_EQ(seen.kinds, (std::vector<PassKind>{PassKind::conversion, PassKind::survey}));
    EXPECT_GT(seen.reports, 0u);
    const float fitting = std::stof(said[2].str());
    EXPECT_GT(fitting, 3e-5f);
    EXPECT_TRUE(fits_within(part, fitting, page_most_facets));
    // At most what the command may write, and most of it: wide facets
    // are cut about as often as they can be.
    const unsigned long long about = std::stoull(said[1].str()) * 1'000'000;
    EXPECT_FALSE(fits_within(part, 3e-5f, about));
    EXPECT_TRUE(fits_within(part, 3e-5f, about * 5 / 4));
}

// Within the page's memory, a refined pass runs as the command's does,
// its start told to the page's own watch.
TEST(PageRun, ARefinementWithinThePagesMemoryRuns) {
    const std::string part = strip(10);
    PassesSeen seen;
    PageRun run;
    bend_in_page(strip_options("0.0005"), no_model, part, {note_report, &seen}, note_pass, run);
    ASSERT_TRUE(run.bent) << run.alert;
    EXPECT_EQ(run.alert, "");
    EXPECT_EQ(seen.kinds, (std::vector<PassKind>{PassKind::conversion, PassKind::survey,
                                                 PassKind::refined_conversion}));
    EXPECT_TRUE(run.status.starts_with("tubewrap: 20 facets read, ")) << run.status;
    EXPECT_EQ((run.mesh.size() - 84) % 50, 0u);
    EXPECT_GT(run.mesh.size(), 84u + 50u * 20u);
}

// After the browser's memory ran short: in a refined pass, a facet limit
// of half what it had written and a tolerance that fits within it; else
// (a bend of each facet whole, or nothing yet written) the command line.
TEST(PageRun, MemoryShortIsToldWithWhatFits) {
    const std::string part = strip(1000);
    PageRun run;
    explain_memory_short(strip_options("1e-04"), no_model, part,
                         {PassKind::refined_conversion, 655360}, run);
    EXPECT_FALSE(run.bent);
    EXPECT_EQ(run.mesh, "");
    std::smatch said;
    ASSERT_TRUE(std::regex_match(
        run.alert, said,
        std::regex("tubewrap: strip\\.stl: the browser's memory ran short after 655360 facets, "
                   "refining to within 1e-04; -t ([0-9.e-]+) fits, or a facet limit of 320000 "
                   "refuses such bends before they start\n")))
        << run.alert;
    const float fitting = std::stof(said[1].str());
    EXPECT_TRUE(fits_within(part, fitting, 320000));
    EXPECT_FALSE(fits_within(part, 1e-4f, 320000));

    const char* command_line = "tubewrap: strip.stl: the browser's memory ran short for this part "
                               "in the page; the command line bends it in constant memory\n";
    struct Case {
        const char* what;
        const char* tolerance;
        MemoryShortfall shortfall;
    };
    const std::vector<Case> cases = {
        {"each facet whole", "0", {PassKind::conversion, 1'000'000}},
        {"the one pass of the bet", "1e-04", {PassKind::conversion, 1'000'000}},
        {"nothing written yet", "1e-04", {PassKind::refined_conversion, 0}},
        // Too few for even three pieces a facet.
        {"no tolerance fits", "1e-04", {PassKind::refined_conversion, 4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        explain_memory_short(strip_options(c.tolerance), no_model, part, c.shortfall, run);
        EXPECT_EQ(run.alert, command_line);
    }
    // An option the command refuses is refused as before.
    PageOptions wrong = strip_options("1e-04");
    wrong.tube.radius = "25.5mm";
    explain_memory_short(wrong, no_model, part, {PassKind::refined_conversion, 655360}, run);
    EXPECT_EQ(run.alert, "tubewrap: invalid radius \"25.5mm\": expected a number\n");
}

// STL text of triangles given by their corners.
std::string stl_text(const std::vector<std::array<std::array<double, 3>, 3>>& triangles) {
    std::string text = "solid model\n";
    char line[128];
    for (const auto& triangle : triangles) {
        text += " facet normal 0 0 0\n  outer loop\n";
        for (const auto& [x, y, z] : triangle) {
            std::snprintf(line, sizeof line, "   vertex %.9g %.9g %.9g\n", x, y, z);
            text += line;
        }
        text += "  endloop\n endfacet\n";
    }
    return text + "endsolid model\n";
}

// A closed cylinder of radius 30 and height 40 standing on z = 0, 48
// sides: one round face, its wall.
std::string cylinder_model() {
    const double pi = 3.14159265358979323846;
    const auto at = [&](int i, double z) {
        return std::array<double, 3>{30 * std::cos(2 * pi * i / 48), 30 * std::sin(2 * pi * i / 48),
                                     z};
    };
    std::vector<std::array<std::array<double, 3>, 3>> triangles;
    for (int i = 0; i < 48; ++i) {
        triangles.push_back({at(i, 0), at(i + 1, 0), at(i + 1, 40)});
        triangles.push_back({at(i, 0), at(i + 1, 40), at(i, 40)});
        triangles.push_back({{{0, 0, 40}, at(i, 40), at(i + 1, 40)}});
        triangles.push_back({{{0, 0, 0}, at(i + 1, 0), at(i, 0)}});
    }
    return stl_text(triangles);
}

// A cube of side 20: flat faces only.
std::string cube_model() {
    std::vector<std::array<std::array<double, 3>, 3>> triangles;
    const double a = 0;
    const double b = 20;
    const std::array<std::array<std::array<double, 3>, 4>, 6> sides = {{
        {{{a, a, a}, {a, b, a}, {b, b, a}, {b, a, a}}},
        {{{a, a, b}, {b, a, b}, {b, b, b}, {a, b, b}}},
        {{{a, a, a}, {b, a, a}, {b, a, b}, {a, a, b}}},
        {{{a, b, a}, {a, b, b}, {b, b, b}, {b, b, a}}},
        {{{a, a, a}, {a, a, b}, {a, b, b}, {a, b, a}}},
        {{{b, a, a}, {b, b, a}, {b, b, b}, {b, a, b}}},
    }};
    for (const auto& side : sides) {
        triangles.push_back({side[0], side[1], side[2]});
        triangles.push_back({side[0], side[2], side[3]});
    }
    return stl_text(triangles);
}

PageOptions onto_options() {
    PageOptions options;
    options.tube = {}; // the face sets the tube
    options.input_name = "strip.stl";
    options.onto = true;
    return options;
}

TEST(PageRun, AModelsFacesAreListedAsTheCommandListsThemAndTheLargestBentOnto) {
    PageModel model;
    read_page_model("cylinder.stl", cylinder_model(), model);
    ASSERT_TRUE(model.read) << model.alert;
    EXPECT_EQ(model.faces_text, "1: outside, radius 30, axis through 0 0 20 along 0 0 1, length "
                                "40, full turn\n");
    EXPECT_EQ(model.alert, "");

    PageRun run;
    bend_in_page(onto_options(), model, strip(1), {}, nullptr, run);
    ASSERT_TRUE(run.bent) << run.alert;
    EXPECT_NE(run.status.find(", onto face 1, outside, radius 30, at 0 degrees, "),
              std::string::npos)
        << run.status;
    // Binary STL, whole: its header's count of records.
    ASSERT_GE(run.mesh.size(), 84u);
    std::uint32_t count = 0;
    std::memcpy(&count, run.mesh.data() + 80, 4);
    EXPECT_EQ(run.mesh.size(), 84 + 50 * std::size_t{count});

    // The package with the model: one 3MF, larger than the part's alone.
    PageOptions package = onto_options();
    package.three_mf = true;
    bend_in_page(package, model, strip(1), {}, nullptr, run);
    ASSERT_TRUE(run.bent) << run.alert;
    const std::size_t alone = run.mesh.size();
    package.with_model = true;
    bend_in_page(package, model, strip(1), {}, nullptr, run);
    ASSERT_TRUE(run.bent) << run.alert;
    EXPECT_EQ(run.mesh.compare(0, 4, "PK\x03\x04"), 0);
    EXPECT_GT(run.mesh.size(), alone);
}

TEST(PageRun, AModelThatCannotBeBentOntoIsRefusedInTheCommandsWords) {
    struct Case {
        const char* name;
        std::string model;
        unsigned face;
        bool with_model;
        const char* alert;
    };
    const std::vector<Case> cases = {
        {"bad.stl", "solid x\n", 0, false,
         "tubewrap: the model bad.stl:2: the input ends before the end marker \"endsolid\"\n"},
        {"cube.stl", cube_model(), 0, false,
         "tubewrap: cube.stl: no round face: the faces found are listed with --faces\n"},
        {"cylinder.stl", cylinder_model(), 2, false,
         "tubewrap: cylinder.stl: there is no face 2: the model has 1 round face, listed with "
         "--faces\n"},
        {"cylinder.stl", cylinder_model(), 0, true,
         "tubewrap: --with-model writes the model and the part as one 3MF package: name OUTPUT "
         ".3mf, or give --3mf\n"},
    };
    PageRun run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageModel model;
        read_page_model(c.name, c.model, model);
        PageOptions options = onto_options();
        options.face = c.face;
        options.with_model = c.with_model;
        bend_in_page(options, model, strip(1), {}, nullptr, run);
        EXPECT_FALSE(run.bent);
        EXPECT_EQ(run.alert, c.alert);
        EXPECT_TRUE(run.mesh.empty());
    }
}

} // namespace
} // namespace tubewrap
