// Every refusal the command makes and every warning it gives ends in
// advice; typed back as it is given, that advice must go through and give
// a sound part, and its numbers must be short enough to type.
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

// The options that size the tube: a suggested one takes the place of the
// one given.
bool sizes_the_tube(const std::string& option) {
    return option == "-r" || option == "-d" || option == "--angle" || option == "--fit";
}

// The arguments with the advice's options put in: an option given before
// takes its new value, a size replaces the size.
std::vector<std::string> with_advice(std::vector<std::string> arguments,
                                     const std::vector<std::string>& advice) {
    const std::string& option = advice.front();
    for (std::size_t i = 0; i < arguments.size();) {
        const std::string& given = arguments[i];
        if (given == option || (sizes_the_tube(option) && sizes_the_tube(given))) {
            const std::size_t words = given == "--fit" ? 1 : 2;
            arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                            arguments.begin() + static_cast<std::ptrdiff_t>(i + words));
        } else {
            ++i;
        }
    }
    arguments.insert(arguments.begin(), advice.begin(), advice.end());
    return arguments;
}

// Each way out that a message offers after its "; ", as options: "-r
// 6.37 fits, or --fit closes it into a ring" gives {-r, 6.37} and {--fit};
// "raise the limit with --max-facets" takes the count the message names.
std::vector<std::vector<std::string>> advice_of(const std::string& message) {
    std::vector<std::vector<std::string>> advice;
    const std::size_t start = message.rfind("; ");
    if (start == std::string::npos) {
        return advice;
    }
    std::string rest = message.substr(start + 2);
    rest.erase(rest.find_last_not_of('\n') + 1);
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = rest.find(", or ", from);
        const std::string way = rest.substr(from, end == std::string::npos ? end : end - from);
        std::smatch match;
        if (std::regex_match(way, match, std::regex("(-[a-z]) (\\S+) (fits|bends .*)"))) {
            advice.push_back({match[1], match[2]});
        } else if (std::regex_match(way, match, std::regex("(--[a-z-]+) .*"))) {
            advice.push_back({match[1]});
        } else if (std::regex_search(message, match, std::regex("up to (\\d+) facets")) &&
                   way == "raise the limit with --max-facets") {
            advice.push_back({"--max-facets", match[1]});
        } else {
            advice.push_back({"unknown advice: " + way});
        }
        if (end == std::string::npos) {
            return advice;
        }
        from = end + 5;
    }
}

TEST(AdviceTest, ReadsTheWaysOutOfAMessage) {
    EXPECT_EQ(advice_of("tubewrap: p.stl: it would overlap itself; -r 6.37 fits, or --fit closes "
                        "it into a ring\n"),
              (std::vector<std::vector<std::string>>{{"-r", "6.37"}, {"--fit"}}));
    EXPECT_EQ(advice_of("tubewrap: p.stl: refining to within 1e-04 would write up to 4809 facets, "
                        "more than the limit of 300; -t 0.03 fits, or raise the limit with "
                        "--max-facets\n"),
              (std::vector<std::vector<std::string>>{{"-t", "0.03"}, {"--max-facets", "4809"}}));
    EXPECT_EQ(advice_of("tubewrap: p.stl: refining ...; -t 0 bends each facet whole\n"),
              (std::vector<std::vector<std::string>>{{"-t", "0"}}));
    EXPECT_EQ(with_advice({"-r", "5", "-t", "1", "p.stl", "o.stl"}, {"--fit"}),
              (std::vector<std::string>{"--fit", "-t", "1", "p.stl", "o.stl"}));
    EXPECT_EQ(with_advice({"-r", "5", "-t", "1", "p.stl", "o.stl"}, {"-t", "2"}),
              (std::vector<std::string>{"-t", "2", "-r", "5", "p.stl", "o.stl"}));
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

struct AdviceCase {
    std::string name;
    Mesh part;
    std::vector<std::string> options;
    std::string opening; // how the message starts, after "tubewrap: part.stl: "
    std::size_t ways;    // how many ways out it offers
};

TEST(AdviceTest, EveryRefusalsAdviceGoesThrough) {
    const Mesh label = box({-20, 0, 0}, {20, 10, 2});
    // A pyramid whose tip alone reaches the axis at radius 10: sound bent
    // whole, though no tolerance can be met at the tip.
    const reference::Point tip{0, 5, -10};
    const reference::Point base[4] = {{-5, 0, 0}, {5, 0, 0}, {5, 10, 0}, {-5, 10, 0}};
    const Mesh pyramid = {facet_of(base[1], base[0], tip),     facet_of(base[2], base[1], tip),
                          facet_of(base[3], base[2], tip),     facet_of(base[0], base[3], tip),
                          facet_of(base[0], base[1], base[2]), facet_of(base[0], base[2], base[3])};
    const AdviceCase cases[] = {
        {"wider than once around", label, {"-r", "5"}, "the part is 40 wide", 2},
        {"wider than once around, inside", label, {"-r", "-3"}, "the part is 40 wide", 2},
        {"sunk past the axis",
         box({-20, 0, -20}, {20, 10, -18}),
         {"-r", "10"},
         "the part reaches",
         2},
        {"sunk past the axis, bent whole",
         box({-2, 0, -20}, {2, 10, -18}),
         {"-r", "10", "-t", "0"},
         "the part reaches",
         2},
        {"taller than an inside radius", label, {"-r", "-1"}, "the part reaches", 1},
        {"lying along the axis", box({-5, -5, -5}, {5, 5, 5}), {"-r", "5"}, "the part lies", 2},
        {"lying along the axis, bent whole",
         box({-5, -5, -5}, {5, 5, 5}),
         {"-r", "5", "-t", "0"},
         "the part lies",
         2},
        {"more facets than allowed",
         label,
         {"-r", "30", "-t", "1e-4", "--max-facets", "300"},
         "refining to within 1e-04 would write",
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
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"part.stl", "out.stl"});
        const std::vector<std::vector<std::string>> ways = advice_of(refused.errors);
        EXPECT_EQ(ways.size(), c.ways) << refused.errors;
        for (const std::vector<std::string>& way : ways) {
            SCOPED_TRACE(way.front());
            if (way.size() == 2 && way.front() != "--max-facets") {
                EXPECT_TRUE(is_short_number(way[1])) << way[1];
            }
            const ToolRun taken = run_command(scratch, with_advice(arguments, way));
            ASSERT_EQ(taken.exit_status, 0) << taken.errors;
            expect_sound(taken.folder.at("out.stl"));
        }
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
    const std::vector<std::vector<std::string>> ways = advice_of(warning);
    ASSERT_EQ(ways, (std::vector<std::vector<std::string>>{{"--on-surface"}})) << warning;
    const ToolRun taken = run_command(scratch, with_advice(arguments, ways.front()));
    EXPECT_EQ(taken.exit_status, 0);
    EXPECT_TRUE(taken.errors.starts_with("tubewrap: 12 facets read, ")) << taken.errors;
}

} // namespace
} // namespace tubewrap
