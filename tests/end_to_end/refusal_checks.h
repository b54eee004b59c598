// Checks shared by the tests of refusals: a refused run leaves the folder
// as it was, and the run its advice leads to gives a sound part.
#pragma once

#include "end_to_end/tool_run.h"

#include <string>
#include <vector>

namespace tubewrap {

// Runs the options with part.stl and out.stl in a folder holding the part
// and an earlier out.stl; expects exit status 1 and the folder unchanged.
ToolRun expect_refused(const ScratchFolder& scratch, const std::string& part,
                       const std::vector<std::string>& options);

// Expects a mesh that reads whole, closed by the bits of its edges, whose
// volume keeps its sign outside the tube and inside.
void expect_sound(const std::string& written);

} // namespace tubewrap
