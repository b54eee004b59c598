// The placement options of --onto on the command line: the face sets the
// tube and where it lies, so the tube's own options go with it as usage
// errors, and the placement's need it; each case beside one that passes
// the parser.
#include "end_to_end/tool_run.h"
#include "end_to_end/worked_example.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tubewrap {
namespace {

struct UsageCase {
    const char* what;
    std::vector<std::string> arguments;
    const char* said; // in the first line
};

TEST(OntoOptionsTest, TubeOptionsAndBadPlacesAreUsageErrors) {
    const std::vector<UsageCase> cases = {
        {"-r", {"--onto", "mug.stl", "-r", "40", "part.stl", "out.stl"}, "excludes"},
        {"-d", {"--onto", "mug.stl", "-d", "80", "part.stl", "out.stl"}, "excludes"},
        {"--angle", {"--onto", "mug.stl", "--angle", "90", "part.stl", "out.stl"}, "excludes"},
        {"--fit", {"--fit", "--onto", "mug.stl", "part.stl", "out.stl"}, "excludes"},
        {"--inside", {"--onto", "mug.stl", "--inside", "part.stl", "out.stl"}, "excludes"},
        {"--axis", {"--onto", "mug.stl", "--axis", "y", "part.stl", "out.stl"}, "excludes"},
        {"--center", {"--onto", "mug.stl", "--center", "part.stl", "out.stl"}, "excludes"},
        {"--on-surface", {"--on-surface", "--onto", "mug.stl", "part.stl", "out.stl"}, "excludes"},
        {"--at without --onto", {"-r", "40", "--at", "90", "part.stl", "out.stl"}, "--onto"},
        {"--along without --onto", {"-r", "40", "--along", "5", "part.stl", "out.stl"}, "--onto"},
        {"--overlap without --onto",
         {"-r", "40", "--overlap", "0.2", "part.stl", "out.stl"},
         "--onto"},
        {"--engrave without --onto", {"-r", "40", "--engrave", "part.stl", "out.stl"}, "--onto"},
        {"--at not a number",
         {"--onto", "mug.stl", "--at", "north", "part.stl", "out.stl"},
         "invalid angle \"north\" for --at: expected a number"},
        {"--along beyond floats",
         {"--onto", "mug.stl", "--along", "1e39", "part.stl", "out.stl"},
         "invalid length \"1e39\" for --along"},
        {"negative overlap",
         {"--onto", "mug.stl", "--overlap", "-0.1", "part.stl", "out.stl"},
         "invalid overlap \"-0.1\": an overlap cannot be negative"},
    };
    const FolderContents before{{"part.stl", two_facets_input}, {"out.stl", earlier_output}};
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        write_folder(scratch, before);
        const ToolRun run = run_command(scratch, c.arguments);
        EXPECT_EQ(run.exit_status, 2);
        const std::string first_line = run.errors.substr(0, run.errors.find('\n'));
        EXPECT_NE(first_line.find(c.said), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("Usage:"), std::string::npos) << run.errors;
        EXPECT_EQ(run.folder, before);
    }
}

// Their twins the parser takes: the placement options with --onto, and a
// size without it. (What the run then says of the model is the face
// finder's; here it is no usage error.)
TEST(OntoOptionsTest, PlacementOptionsWithOntoPassTheParser) {
    const std::vector<std::vector<std::string>> accepted = {
        {"--onto", "mug.stl", "--at", "-90", "--along", "5", "--overlap", "0", "--engrave",
         "part.stl", "out.stl"},
        {"--onto", "mug.stl", "--overlap", "0.2", "-t", "0.005", "part.stl", "out.stl"},
    };
    for (const std::vector<std::string>& arguments : accepted) {
        ScratchFolder scratch;
        write_folder(scratch, {{"part.stl", two_facets_input}, {"out.stl", earlier_output}});
        const ToolRun run = run_command(scratch, arguments);
        EXPECT_NE(run.exit_status, 2) << run.errors;
        EXPECT_EQ(run.errors.find("Usage:"), std::string::npos) << run.errors;
    }
}

} // namespace
} // namespace tubewrap
