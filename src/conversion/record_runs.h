// Runs of facets surveyed for refinement: as one where the run's bound
// allows, else facet by facet. Binary records, which the survey pass and
// the one pass that converts as it surveys share, and facets read from
// text.
#pragma once

#include "refine/refinement_plan.h"
#include "stl/binary/binary_reader.h"

#include <cstddef>

namespace tubewrap {

// Takes the run's facets, gathered in `run`, into the survey; `facet(i)`
// gives the i-th.
template <class FacetAt>
void survey_gathered_run(PartSurvey& survey, const FacetRun& run, FacetAt&& facet) {
    const RunSurvey taken = survey_run(survey, run);
    for (std::size_t i = 0; taken != RunSurvey::taken && i < run.count; ++i) {
        if (taken == RunSurvey::not_taken) {
            survey_facet(survey, facet(i));
        } else {
            note_quick_bound(survey, facet(i));
        }
    }
}

// Takes the `run.count` records from `records`, gathered in `run`, into
// the survey.
inline void survey_record_run(PartSurvey& survey, const FacetRun& run, const char* records) {
    survey_gathered_run(survey, run, [records](std::size_t i) {
        return binary_record_facet(records + i * binary_record_size);
    });
}

// The same for `run.count` facets.
inline void survey_facet_run(PartSurvey& survey, const FacetRun& run, const Facet* facets) {
    survey_gathered_run(survey, run, [facets](std::size_t i) -> const Facet& { return facets[i]; });
}

} // namespace tubewrap
