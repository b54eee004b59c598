// The survey pass of a refined run: every facet of the input read, in the
// form found, placed as the bend places it, and surveyed for the plan;
// nothing bent or written. Reports
// the same faults the conversion would, so a bad file fails before any
// output exists.
#pragma once

#include "conversion/bend.h"
#include "conversion/pass_context.h"
#include "io/byte_reader.h"
#include "refine/refinement_plan.h"
#include "source/facet_source.h"
#include "source/input_fault.h"

namespace tubewrap {

// false, with the fault, where the input is unusable. Text facets are
// read straight from the buffer where they can be through the context's
// text_reading memo, if any, else all step by step: the survey is the
// same either way. The context's progress is told with no facet written.
bool survey_part(ByteReader& in, const InputShape& shape, const Bend& bend, PartSurvey& survey,
                 InputFault& fault, PassContext& context);

} // namespace tubewrap
