#include "web/page_run.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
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

} // namespace
} // namespace tubewrap
