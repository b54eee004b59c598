// Checks shared by the tests of refusals: a refused run leaves the folder
// as it was, the advice of its message read as options to type, and the
// run that advice leads to gives a sound part.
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

// A way out of a refusal: the options to type, each followed by its
// value where it takes one ({"-r", "6.37"}, {"--fit"}).
using Way = std::vector<std::string>;

// Each way out that a message offers after its "; ", as options: "-r
// 6.37 fits, or --fit closes it into a ring" gives {-r, 6.37} and {--fit};
// "-t 0.01 with --max-facets 1089 cuts it into pieces" gives {-t, 0.01,
// --max-facets, 1089}. A way it cannot read is {"unknown advice: ..."}.
std::vector<Way> advice_of(const std::string& message);

// The arguments with the way's options put in, first: an option given
// before takes its new value, a size (-r, -d, --angle, --fit) replaces
// the size given.
std::vector<std::string> with_advice(std::vector<std::string> arguments, const Way& way);

} // namespace tubewrap
