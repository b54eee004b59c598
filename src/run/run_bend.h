// The run's second step: the bend, from the request alone, or from the
// part's extent found in a pass of its own (an angle, a ring, centring,
// resting on the surface), with a ring's outlines and its weld planned
// from them.
#pragma once

#include "run/run_state.h"

namespace tubewrap::detail {

// false with the outcome's failure set; leaves the input at its start.
bool plan_run_bend(Run& run);

} // namespace tubewrap::detail
