// Bends that would fold a part are refused before anything is written,
// with a radius that fits; the suggestion, typed back, goes through.
#include "end_to_end/flat_parts.h"
#include "end_to_end/refusal_checks.h"
#include "end_to_end/tool_run.h"
#include "reference/bent_mesh_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tubewrap {
namespace {

// The words after "-r " in a refusal, up to " fits".
std::string suggested_radius(const std::string& errors) {
    const std::size_t start = errors.find("; -r ");
    const std::size_t end = errors.find(" fits", start);
    if (start == std::string::npos || end == std::string::npos) {
        return "";
    }
    return errors.substr(start + 5, end - start - 5);
}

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
        {"wider than once around, bent whole",
         label,
         {"-r", "5", "-t", "0"},
         "tubewrap: part.stl: the part is 40 wide, more than once around a tube of radius 5 "
         "(31.4): it would overlap itself; -r 6.37 fits, or --fit closes it into a ring\n"},
        {"a diameter too small",
         label,
         {"-d", "10", "--binary"},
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
         "1.5): it would turn inside out; -r -2.01 fits\n"},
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

            const std::string radius = suggested_radius(refused.errors);
            ASSERT_FALSE(radius.empty());
            const ToolRun taken = run_command(scratch, {"-q", "-r", radius, "part.stl", "out.stl"});
            EXPECT_EQ(taken.exit_status, 0) << taken.errors;
            EXPECT_EQ(taken.errors, "");
            expect_sound(taken.folder.at("out.stl"));
        }
    }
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
