// Every refusal the command makes and every warning it gives ends in
// advice; typed back as it is given, in the options the user typed, that
// advice must lead to a sound part within a few steps, and its numbers
// must be short enough to type.
#include "end_to_end/flat_parts.h"
#include "end_to_end/refusal_checks.h"
#include "end_to_end/tool_run.h"
#include "reference/bent_mesh_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

using reference::Mesh;

TEST(AdviceTest, ReadsTheWaysOutOfAMessage) {
    EXPECT_EQ(advice_of("tubewrap: p.stl: it would overlap itself; -r 6.37 fits, or --fit closes "
                        "it into a ring\n"),
              (std::vector<Way>{{"-r", "6.37"}, {"--fit"}}));
    EXPECT_EQ(advice_of("tubewrap: p.stl: refining to within 1e-04 would write up to 4809 facets, "
                        "more than the limit of 300; -t 0.03 fits, or --max-facets 4809 fits\n"),
              (std::vector<Way>{{"-t", "0.03"}, {"--max-facets", "4809"}}));
    EXPECT_EQ(advice_of("tubewrap: p.stl: refining ...; -t 0 bends each facet whole\n"),
              (std::vector<Way>{{"-t", "0"}}));
    EXPECT_EQ(advice_of("tubewrap: p.stl: a facet is 40 wide, ...: bent whole, it would cut "
                        "across the axis; -t 0.01 with --max-facets 1089 cuts it into pieces, "
                        "or --angle 179 fits\n"),
              (std::vector<Way>{{"-t", "0.01", "--max-facets", "1089"}, {"--angle", "179"}}));
    EXPECT_EQ(advice_of("tubewrap: p.stl: it would turn inside out; -r -6.37 fits\n"),
              (std::vector<Way>{{"-r", "-6.37"}}));
    EXPECT_EQ(advice_of("tubewrap: p.stl: it would overlap itself; say please\n"),
              (std::vector<Way>{{"unknown advice: say please"}}));
    EXPECT_EQ(with_advice({"-r", "5", "-t", "1", "p.stl", "o.stl"}, {"--fit"}),
              (std::vector<std::string>{"--fit", "-t", "1", "p.stl", "o.stl"}));
    EXPECT_EQ(with_advice({"-r", "5", "-t", "1", "p.stl", "o.stl"}, {"-t", "2"}),
              (std::vector<std::string>{"-t", "2", "-r", "5", "p.stl", "o.stl"}));
    EXPECT_EQ(with_advice({"--inside", "-d", "5", "p.stl", "o.stl"}, {"-d", "12.8"}),
              (std::vector<std::string>{"-d", "12.8", "--inside", "p.stl", "o.stl"}));
    EXPECT_EQ(with_advice({"--fit", "-t", "0", "--max-facets", "40", "p.stl", "o.stl"},
                          {"-t", "0.01", "--max-facets", "1089"}),
              (std::vector<std::string>{"-t", "0.01", "--max-facets", "1089", "--fit", "p.stl",
                                        "o.stl"}));
}

// A number typed in advice: at most three significant digits, as
// "6.37", "0.03", "4.3e-06" or "720000", or a facet count.
bool is_short_number(const std::string& text) {
    std::smatch match;
    if (!std::regex_match(text, match, std::regex("-?([0-9.]+)(e[-+][0-9]+)?"))) {
        return false;
    }
    std::string digits = match[1];
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    digits.erase(0, digits.find_first_not_of('0'));
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits.size() <= 3;
}

// Runs the arguments; where they are refused, takes each way the message
// offers in turn, `steps` more times at most. Every way must end in a
// sound part.
void expect_advice_leads_to_a_part(const ScratchFolder& scratch,
                                   const std::vector<std::string>& arguments, int steps) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const ToolRun run = run_command(scratch, arguments);
    if (run.exit_status == 0) {
        expect_sound(run.folder.at("out.stl"));
        return;
    }
    ASSERT_EQ(run.exit_status, 1) << run.errors;
    ASSERT_GT(steps, 0) << "still refused: " << run.errors;
    const std::vector<Way> ways = advice_of(run.errors);
    ASSERT_FALSE(ways.empty()) << "no advice: " << run.errors;
    for (const Way& way : ways) {
        for (std::size_t i = 1; i < way.size(); i += 2) {
            if (way[i - 1] != "--max-facets") {
                EXPECT_TRUE(is_short_number(way[i])) << way[i] << " in " << run.errors;
            }
        }
        expect_advice_leads_to_a_part(scratch, with_advice(arguments, way), steps - 1);
    }
}

struct AdviceCase {
    std::string name;
    Mesh part;
    std::vector<std::string> options;
    std::string opening; // how the message starts, after "tubewrap: part.stl: "
    std::size_t ways;    // how many ways out it offers
};

TEST(AdviceTest, EveryRefusalsAdviceLeadsToAPart) {
    const Mesh label = box({-20, 0, 0}, {20, 10, 2});
    const Mesh sunk = box({-20, 0, -20}, {20, 10, -18});
    // A pyramid whose tip alone reaches the axis at radius 10: sound bent
    // whole, though no tolerance can be met at the tip.
    const reference::Point tip{0, 5, -10};
    const reference::Point base[4] = {{-5, 0, 0}, {5, 0, 0}, {5, 10, 0}, {-5, 10, 0}};
    const Mesh pyramid = {facet_of(base[1], base[0], tip),     facet_of(base[2], base[1], tip),
                          facet_of(base[3], base[2], tip),     facet_of(base[0], base[3], tip),
                          facet_of(base[0], base[1], base[2]), facet_of(base[0], base[2], base[3])};
    const std::string wide_facet = "a facet is 40 wide, half a turn or more";
    const AdviceCase cases[] = {
        {"wider than once around", label, {"-r", "5"}, "the part is 40 wide", 2},
        {"wider than once around, inside", label, {"-r", "-3"}, "the part is 40 wide", 2},
        {"wider than once around, --inside",
         label,
         {"--inside", "-r", "2.5"},
         "the part is 40 wide",
         2},
        {"wider than once around, a diameter", label, {"-d", "10"}, "the part is 40 wide", 2},
        {"wider than once around, bent whole",
         label,
         {"-r", "5", "-t", "0"},
         "the part is 40 wide",
         2},
        {"sunk past the axis", sunk, {"-r", "10"}, "the part reaches", 2},
        {"sunk past the axis, an angle", sunk, {"--angle", "180"}, "the part reaches", 2},
        {"sunk past the axis, bent whole",
         box({-2, 0, -20}, {2, 10, -18}),
         {"-r", "10", "-t", "0"},
         "the part reaches",
         2},
        {"taller than an inside radius", label, {"-r", "-1"}, "the part reaches", 1},
        {"taller than a radius --inside", label, {"--inside", "-d", "2"}, "the part reaches", 1},
        {"lying along the axis", box({-5, -5, -5}, {5, 5, 5}), {"-r", "5"}, "the part lies", 2},
        {"lying along the axis, bent whole",
         box({-5, -5, -5}, {5, 5, 5}),
         {"-r", "5", "-t", "0"},
         "the part lies",
         2},
        {"a facet past half a turn, bent whole", label, {"-r", "10", "-t", "0"}, wide_facet, 2},
        {"a facet past half a turn, a diameter", label, {"-d", "20", "-t", "0"}, wide_facet, 2},
        {"a facet past half a turn, --inside",
         label,
         {"--inside", "-r", "10", "-t", "0"},
         wide_facet,
         2},
        {"a facet past half a turn, an angle", label, {"--angle", "270", "-t", "0"}, wide_facet, 2},
        {"a facet of half a turn, an angle", label, {"--angle", "180", "-t", "0"}, wide_facet, 2},
        {"a ring of whole facets", label, {"--fit", "-t", "0"}, wide_facet, 1},
        {"a ring of whole facets within a small facet limit",
         label,
         {"--angle", "360", "-t", "0", "--max-facets", "40"},
         wide_facet,
         1},
        {"more facets than allowed",
         label,
         {"-r", "30", "-t", "1e-4", "--max-facets", "300"},
         "refining to within 1e-04 would write",
         2},
        {"more facets than any tolerance allows",
         label,
         {"-r", "30", "--max-facets", "40"},
         "refining to within 0.01 would write up to 473 facets, more than the limit of 40, as "
         "would any tolerance",
         2},
        // The fewest any tolerance allows is 49: only a coarse one fits,
        // far beyond what the first estimate gives.
        {"more facets than all but a coarse tolerance allows",
         label,
         {"-r", "30", "--max-facets", "49"},
         "refining to within 0.01 would write up to 473 facets, more than the limit of 49;",
         2},
        {"more facets than allowed in a ring",
         label,
         {"--fit", "--max-facets", "300"},
         "refining to within 0.01 would write",
         2},
        {"finer than floats hold",
         label,
         {"-r", "30", "-t", "1e-9"},
         "refining to within 1e-09",
         1},
        {"a tube so large that floats hold no more at the default tolerance",
         label,
         {"-r", "1e20"},
         "refining to within 0.01 needs a smaller tube",
         1},
        {"a tube so large, a diameter",
         label,
         {"-d", "1e20"},
         "refining to within 0.01 needs a smaller tube",
         1},
        {"a tube so large, an angle",
         label,
         {"--angle", "1e-17"},
         "refining to within 0.01 needs a smaller tube",
         1},
        {"a tube so large, --inside",
         label,
         {"--inside", "-r", "1e20"},
         "refining to within 0.01 needs a smaller tube",
         1},
        {"a tube so large that floats hold no more at a fine tolerance",
         label,
         {"-r", "1e9", "-t", "1e-6"},
         "refining to within 1e-06 is finer",
         1},
        {"a tip on the axis", pyramid, {"-r", "10"}, "refining to within 0.01 needs cuts", 1},
    };
    for (const AdviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const ToolRun refused =
            expect_refused(scratch, reference::binary_mesh_bytes(c.part), c.options);
        EXPECT_TRUE(refused.errors.starts_with("tubewrap: part.stl: " + c.opening))
            << refused.errors;
        EXPECT_EQ(advice_of(refused.errors).size(), c.ways) << refused.errors;
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"part.stl", "out.stl"});
        expect_advice_leads_to_a_part(scratch, arguments, 3);
    }
}

// The warning for a part off the surface names the option that mends it;
// with it the part is bent with no warning.
TEST(AdviceTest, TheOffSurfaceWarningsAdviceGoesThrough) {
    ScratchFolder scratch;
    write_folder(scratch,
                 {{"part.stl", reference::binary_mesh_bytes(box({-20, 0, 5}, {20, 10, 7}))}});
    const std::vector<std::string> arguments = {"-r", "30", "part.stl", "out.stl"};
    const ToolRun warned = run_command(scratch, arguments);
    ASSERT_EQ(warned.exit_status, 0);
    const std::string warning = warned.errors.substr(0, warned.errors.find('\n') + 1);
    const std::vector<Way> ways = advice_of(warning);
    ASSERT_EQ(ways, (std::vector<Way>{{"--on-surface"}})) << warning;
    const ToolRun taken = run_command(scratch, with_advice(arguments, ways.front()));
    EXPECT_EQ(taken.exit_status, 0);
    EXPECT_TRUE(taken.errors.starts_with("tubewrap: 12 facets read, ")) << taken.errors;
}

} // namespace
} // namespace tubewrap
