// The survey pass of a refined run: every facet of the input read, in the
// form found, placed as the bend places it, and surveyed for the plan;
// nothing bent or written. Reports
// the same faults the conversion would, so a bad file fails before any
// output exists.
#pragma once

#include "conversion/bend.h"
#include "conversion/fused_text/facet_from_buffer.h"
#include "conversion/stl_conversion.h"
#include "io/byte_reader.h"
#include "refine/refinement_plan.h"
#include "stl/input_fault.h"

namespace tubewrap {

// false, with the fault, where the input is unusable. Text facets are
// read straight from the buffer where they can be through `text`, if
// given, else all step by step: the survey is the same either way.
// Progress is told with no facet written.
bool survey_stl(ByteReader& in, const InputShape& shape, const Bend& bend, PartSurvey& survey,
                InputFault& fault, BufferedTextState* text = nullptr, ProgressHook progress = {});

} // namespace tubewrap
