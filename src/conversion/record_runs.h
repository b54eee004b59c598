// Runs of binary records surveyed for refinement: as one where the run's
// bound allows, else facet by facet; the survey pass and the one pass that
// converts as it surveys share it.
#pragma once

#include "refine/refinement_plan.h"
#include "stl/binary/binary_reader.h"

#include <cstddef>

namespace tubewrap {

// Takes the `run.count` records from `records`, gathered in `run`, into
// the survey.
inline void survey_record_run(PartSurvey& survey, const FacetRun& run, const char* records) {
    const RunSurvey taken = survey_run(survey, run);
    for (std::size_t i = 0; taken != RunSurvey::taken && i < run.count; ++i) {
        const Facet facet = binary_record_facet(records + i * binary_record_size);
        if (taken == RunSurvey::not_taken) {
            survey_facet(survey, facet);
        } else {
            note_quick_bound(survey, facet);
        }
    }
}

} // namespace tubewrap
