// The conversion with the plan, as a fast path with its fallbacks: a
// refined part from a file into an output that can be given up unseen is
// first bent whole while it is surveyed (the bet: a fine mesh, whose
// facets the plan does not cut, then needs no second pass); where the bet
// is lost, the survey pass makes the plan and the refined conversion
// follows it. An unrefined run is one pass.
#pragma once

#include "run/run_state.h"

namespace tubewrap::detail {

// false with the outcome's failure set; on success the output is open
// and the run's result says what was written.
bool convert_with_plan(Run& run);

} // namespace tubewrap::detail
