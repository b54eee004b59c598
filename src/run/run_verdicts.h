// What the run refuses before it puts an output in place: a bend that
// folds the part (from the span of all its facets), and a refinement that
// would write too much or cannot be made in floats, each with the advice
// that fits.
#pragma once

#include "run/run_state.h"

namespace tubewrap::detail {

// Whether the bend keeps the part sound; false with the fold.
bool accept_span(Run& run, const PartSpan& span);

// The plan from the whole part's survey, or false with the refusal. A
// fold is told first: no tolerance mends it.
bool accept_plan(Run& run, const PartSurvey& survey);

} // namespace tubewrap::detail
