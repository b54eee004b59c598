// Bends that would fold a part are refused before anything is written,
// with a size that fits, in the option the size was given in; the
// suggestion, typed back with the other options, goes through.
#include "end_to_end/flat_parts.h"
#include "end_to_end/refusal_checks.h"
#include "end_to_end/tool_run.h"
#include "reference/bent_mesh_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tubewrap {
namespace {

TEST(FoldTest, FoldingBendsAreRefusedWithARadiusThatFits) {
    struct Case {
        std::string name;
        reference::Mesh part;
        std::vector<std::string> options;
        std::string message;
    };
    const reference::Mesh label = box({-20, 0, 0}, {20, 10, 2});
    const Case cases[] = {
        {"wider than once around",
         label,
         {"-r", "5"},
         "tubewrap: part.stl: the part is 40 wide, more than once around a tube of radius 5 "
         "(31.4): it would overlap itself; -r 6.37 fits, or --fit closes it into a ring\n"},
        // Bent whole, its facets 40 wide must be within half a turn too:
        // 40 / pi = 12.73.
        {"wider than once around, bent whole",
         label,
         {"-r", "5", "-t", "0"},
         "tubewrap: part.stl: the part is 40 wide, more than once around a tube of radius 5 "
         "(31.4): it would overlap itself; -r 12.8 fits, or --fit closes it into a ring\n"},
        {"a diameter too small",
         label,
         {"-d", "10", "--binary"},
         "tubewrap: part.stl: the part is 40 wide, more than once around a tube of radius 5 "
         "(31.4): it would overlap itself; -d 12.8 fits, or --fit closes it into a ring\n"},
        {"a radius too small --inside",
         label,
         {"--inside", "-r", "5"},
         "tubewrap: part.stl: the part is 40 wide, more than once around a tube of radius 5 "
         "(31.4): it would overlap itself; -r 6.37 fits, or --fit closes it into a ring\n"},
        {"sunk past the axis",
         box({-20, 0, -20}, {20, 10, -18}),
         {"-r", "10"},
         "tubewrap: part.stl: the part reaches 20 below the surface, past the tube's axis "
         "(radius 10): it would turn inside out; -r 20.1 fits, or --on-surface sets it on the "
         "surface\n"},
        {"sunk past the axis, bent whole",
         box({-20, 0, -20}, {20, 10, -18}),
         {"-r", "10", "-t", "0"},
         "tubewrap: part.stl: the part reaches 20 below the surface, past the tube's axis "
         "(radius 10): it would turn inside out; -r 20.1 fits, or --on-surface sets it on the "
         "surface\n"},
        {"lying along the axis",
         box({-5, -5, -5}, {5, 5, 5}),
         {"-r", "5"},
         "tubewrap: part.stl: the part lies on the tube's axis (radius 5) along its width: it "
         "would collapse there; -r 5.01 fits, or --on-surface sets it on the surface\n"},
        {"lying along the axis, bent whole",
         box({-5, -5, -5}, {5, 5, 5}),
         {"-r", "5", "-t", "0"},
         "tubewrap: part.stl: the part lies on the tube's axis (radius 5) along its width: it "
         "would collapse there; -r 5.01 fits, or --on-surface sets it on the surface\n"},
        {"inside, taller than the radius",
         label,
         {"-r", "-1"},
         "tubewrap: part.stl: the part reaches 2 above the surface, past the tube's axis (radius "
         "1): it would turn inside out; -r -6.37 fits\n"},
        {"inside, taller than the radius, bent whole",
         box({-1, 0, 0}, {1, 10, 2}),
         {"--inside", "-r", "1.5", "-t", "0"},
         "tubewrap: part.stl: the part reaches 2 above the surface, past the tube's axis (radius "
         "1.5): it would turn inside out; -r 2.01 fits\n"},
        // The axis beyond 2 by a thousandth: 2 wide over 2 / 2.002 rad,
        // 57.24 degrees, rounded down.
        {"inside, taller than the angle's radius",
         box({-1, 0, 0}, {1, 10, 2}),
         {"--inside", "--angle", "90"},
         "tubewrap: part.stl: the part reaches 2 above the surface, past the tube's axis (radius "
         "1.2732395): it would turn inside out; --angle 57.2 fits\n"},
    };
    for (const Case& c : cases) {
        for (const bool text : {false, true}) {
            SCOPED_TRACE(c.name + (text ? ", text" : ", binary"));
            ScratchFolder scratch;
            const ToolRun refused = expect_refused(scratch,
                                                   text ? reference::text_mesh_bytes(c.part)
                                                        : reference::binary_mesh_bytes(c.part),
                                                   c.options);
            EXPECT_EQ(refused.errors, c.message);

            const std::vector<Way> ways = advice_of(refused.errors);
            ASSERT_FALSE(ways.empty());
            std::vector<std::string> arguments = c.options;
            arguments.insert(arguments.end(), {"-q", "part.stl", "out.stl"});
            const ToolRun taken = run_command(scratch, with_advice(arguments, ways.front()));
            EXPECT_EQ(taken.exit_status, 0) << taken.errors;
            EXPECT_EQ(taken.errors, "");
            expect_sound(taken.folder.at("out.stl"));
        }
    }
}

// Bent whole (-t 0), a facet whose corners span half a turn or more is a
// chord through the axis, and the part turns inside out: refused, with
// the tolerance that cuts it and a size that keeps it within half a turn,
// beside a near twin that goes through. Text and binary take different
// paths through the conversion; each must see the facet.
TEST(FoldTest, FacetsBentWholeAcrossHalfATurnAreRefused) {
    struct Case {
        std::string name;
        std::vector<std::string> options;
        std::string message;
        std::vector<std::string> twin; // the options of a run that goes through
    };
    const std::string start = "tubewrap: part.stl: a facet is 40 wide, half a turn or more of a "
                              "tube of radius ";
    const std::string whole = "): bent whole, it would cut across the axis; ";
    // 40 / pi = 12.73 is the least radius; a thousandth more, rounded up.
    const Case cases[] = {
        {"a radius",
         {"-r", "12", "-t", "0"},
         start + "12 (37.7" + whole + "-t 0.01 cuts it into pieces, or -r 12.8 fits\n",
         {"-r", "12.8", "-t", "0"}},
        {"a diameter",
         {"-d", "24", "-t", "0"},
         start + "12 (37.7" + whole + "-t 0.01 cuts it into pieces, or -d 25.5 fits\n",
         {"-d", "25.5", "-t", "0"}},
        {"--inside",
         {"--inside", "-r", "12", "-t", "0"},
         start + "12 (37.7" + whole + "-t 0.01 cuts it into pieces, or -r 12.8 fits\n",
         {"--inside", "-r", "12.8", "-t", "0"}},
        {"an angle past half a turn",
         {"--angle", "270", "-t", "0"},
         start + "8.488264 (26.7" + whole + "-t 0.01 cuts it into pieces, or --angle 179 fits\n",
         {"--angle", "179", "-t", "0"}},
        {"an angle of half a turn",
         {"--angle", "180", "-t", "0"},
         start + "12.732395 (40" + whole + "-t 0.01 cuts it into pieces, or --angle 179 fits\n",
         {"--angle", "180"}},
        {"a ring",
         {"--fit", "-t", "0"},
         start + "6.3661976 (20" + whole + "-t 0.01 cuts it into pieces\n",
         {"--fit", "-t", "0.01"}},
        {"a ring by its angle",
         {"--angle", "360", "-t", "0"},
         start + "6.3661976 (20" + whole + "-t 0.01 cuts it into pieces\n",
         {"--angle", "360"}},
        // No plan is within 60: a quarter turn apart, the planes give at
        // least 2 * 320 / 10 + 3 * 12 = 100; the default's writes 1089.
        {"a ring within a facet limit",
         {"--fit", "-t", "0", "--max-facets", "60"},
         start + "6.3661976 (20" + whole + "-t 0.01 with --max-facets 1089 cuts it into pieces\n",
         {"--fit", "-t", "0.01", "--max-facets", "1089"}},
    };
    const reference::Mesh label = box({-20, 0, 0}, {20, 10, 2});
    for (const Case& c : cases) {
        for (const bool text : {false, true}) {
            SCOPED_TRACE(c.name + (text ? ", text" : ", binary"));
            ScratchFolder scratch;
            const std::string part =
                text ? reference::text_mesh_bytes(label) : reference::binary_mesh_bytes(label);
            const ToolRun refused = expect_refused(scratch, part, c.options);
            EXPECT_EQ(refused.errors, c.message);
            EXPECT_EQ(refused.console, "");
            std::vector<std::string> twin = c.twin;
            twin.insert(twin.end(), {"-q", "part.stl", "out.stl"});
            const ToolRun taken = run_command(scratch, twin);
            EXPECT_EQ(taken.exit_status, 0) << taken.errors;
            EXPECT_EQ(taken.errors, "");
            expect_sound(taken.folder.at("out.stl"));
        }
    }
}

// The facet that turns over need not be the part's widest feature: a
// strip of narrow facets goes through, and with a sliver along its bottom
// edge (as exports leave them) is refused. From a pipe, which is read
// once, no tolerance can be checked on the part, so none is offered.
TEST(FoldTest, OneWideFacetAmongNarrowOnesIsRefused) {
    ReliefSlab strip{-20, 40, 8, 0, 10, 1, 0, {}};
    set_heights(strip, [](int /*i*/, int /*j*/) { return 2.0; });
    const reference::Mesh narrow = relief_slab(strip);
    ScratchFolder scratch;
    write_folder(scratch, {{"part.stl", reference::binary_mesh_bytes(narrow)}});
    const ToolRun sound = run_command(scratch, {"-q", "-r", "7", "-t", "0", "part.stl", "o.stl"});
    EXPECT_EQ(sound.exit_status, 0) << sound.errors;
    expect_sound(sound.folder.at("o.stl"));

    reference::Mesh wide = narrow;
    wide.push_back(facet_of({-20, 0, 0}, {20, 0, 0}, {-20, 0, 0}));
    const std::string bytes = reference::binary_mesh_bytes(wide);
    ScratchFolder other;
    const ToolRun refused = expect_refused(other, bytes, {"-r", "7", "-t", "0"});
    EXPECT_EQ(refused.errors, "tubewrap: part.stl: a facet is 40 wide, half a turn or more of a "
                              "tube of radius 7 (22): bent whole, it would cut across the "
                              "axis; -t 0.01 cuts it into pieces, or -r 12.8 fits\n");
    const ToolRun piped = run_program(
        other,
        {"sh", "-c", "cat part.stl | '" + tool_path(RunAs::current_user) + "' -r 7 -t 0 - -"});
    EXPECT_EQ(piped.exit_status, 1);
    EXPECT_EQ(piped.errors, "tubewrap: (standard input): a facet is 40 wide, half a turn or "
                            "more of a tube of radius 7 (22): bent whole, it would cut across "
                            "the axis; -r 12.8 fits\n");
    EXPECT_EQ(piped.console, "");
}

TEST(FoldTest, APartOffTheSurfaceIsBentWithAWarning) {
    const reference::Mesh raised = box({-20, 0, 5}, {20, 10, 7});
    ScratchFolder scratch;
    write_folder(scratch, {{"part.stl", reference::binary_mesh_bytes(raised)}});
    const ToolRun warned = run_command(scratch, {"-r", "30", "part.stl", "out.stl"});
    EXPECT_EQ(warned.exit_status, 0);
    EXPECT_TRUE(warned.errors.starts_with(
        "tubewrap: part.stl: warning: the part's lowest point is at z 5, not on the tube's "
        "surface (z 0); --on-surface sets it there\ntubewrap: 12 facets read, "))
        << warned.errors;
    const ToolRun quiet = run_command(scratch, {"-q", "-r", "30", "part.stl", "out.stl"});
    EXPECT_EQ(quiet.exit_status, 0);
    EXPECT_EQ(quiet.errors, "");
    const ToolRun placed = run_command(scratch, {"--on-surface", "-r", "30", "part.stl", "o.stl"});
    EXPECT_EQ(placed.exit_status, 0);
    EXPECT_EQ(placed.errors.find("warning"), std::string::npos) << placed.errors;
}

} // namespace
} // namespace tubewrap
