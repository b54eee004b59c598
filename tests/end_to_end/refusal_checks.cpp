#include "end_to_end/refusal_checks.h"

#include "reference/bent_mesh_check.h"

#include <gtest/gtest.h>

namespace tubewrap {

ToolRun expect_refused(const ScratchFolder& scratch, const std::string& part,
                       const std::vector<std::string>& options) {
    const FolderContents before{{"part.stl", part}, {"out.stl", "an earlier result\n"}};
    write_folder(scratch, before);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"part.stl", "out.stl"});
    ToolRun refused = run_command(scratch, arguments);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.folder, before);
    return refused;
}

void expect_sound(const std::string& written) {
    const reference::MeshReading bent = reference::read_mesh(written);
    ASSERT_EQ(bent.fault, "");
    EXPECT_EQ(reference::unmatched_edge(bent.facets), "");
    EXPECT_GT(reference::signed_volume(bent.facets), 0.0);
}

} // namespace tubewrap
