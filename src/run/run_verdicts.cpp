#include "run/run_verdicts.h"

#include "conversion/facet_pass.h"
#include "conversion/fold_check.h"
#include "run/run_input.h"

#include <cmath>
#include <limits>

namespace tubewrap::detail {

namespace {

// Each placed facet's corners on the tube's axis, noted in the span.
struct AxisCornerTake {
    const Bend& bend;
    PartSpan& span;
    template <class Reader> void buffered(Reader& /*reader*/) {}
    void facet(const Facet& facet) { note_facet_span(span, bend, placed_facet(bend, facet)); }
};

// The survey gathers extremes alone; a part that reaches the axis has its
// corners there found in a pass of their own, rare as such parts are.
bool note_axis_corners(Run& run, PartSpan& span) {
    if (!restart_run_input(run)) {
        return false;
    }
    InputFault fault;
    if (!read_every_facet(*run.input, run.shape, fault, AxisCornerTake{run.bend, span})) {
        return fail_input(run, fault);
    }
    return restart_run_input(run);
}

unsigned long long saturating_sum(unsigned long long a, unsigned long long b) {
    return a > std::numeric_limits<unsigned long long>::max() - b
               ? std::numeric_limits<unsigned long long>::max()
               : a + b;
}

// Why the plan cannot be followed, with a tolerance or a radius that fits.
bool refuse_plan(Run& run, const PartSurvey& survey) {
    const RefinementPlan& plan = run.plan;
    RefinementRefusal& refusal = run.outcome.refusal;
    refusal.reason = !plan.radius_holds       ? RefusalReason::tube_too_large
                     : !plan.coordinates_hold ? RefusalReason::coordinates_too_fine
                     : !plan.resolvable       ? RefusalReason::cuts_too_fine
                                              : RefusalReason::too_many_facets;
    refusal.most_facets = plan.most_facets;
    refusal.limit = run.request.max_facets;
    if (refusal.reason == RefusalReason::tube_too_large) { // the suggestion rounded down
        const double radius = fitting_radius(survey);
        refusal.fitting_radius =
            static_cast<float>(std::copysign(rounded_down(std::fabs(radius), 2), radius));
    }
    const double fitting = fitting_tolerance(survey, refusal.limit);
    refusal.fitting = fitting > 0.0 && std::isfinite(fitting) ? rounded_up_float(fitting, 2)
                                                              : static_cast<float>(fitting);
    return fail_run(run, RunFailure::refinement_refused);
}

} // namespace

bool accept_span(Run& run, const PartSpan& span) {
    if (run.request.rules == RunRules::dialogue) {
        return true; // the dialogue bends whatever it is given
    }
    run.outcome.fold = check_fold(run.bend, span);
    return run.outcome.fold.kind == FoldKind::none || fail_run(run, RunFailure::bend_folds);
}

bool accept_plan(Run& run, const PartSurvey& survey) {
    PartSpan span = survey.span;
    if (touches_axis(run.bend, span) && !note_axis_corners(run, span)) {
        return false;
    }
    if (!accept_span(run, span)) {
        return false;
    }
    run.plan = plan_refinement(survey);
    if (run.bend.ring) { // each point a fan splits at adds a facet
        run.plan.most_facets = saturating_sum(run.plan.most_facets, run.weld.added_pieces);
        run.plan.expected_facets = saturating_sum(run.plan.expected_facets, run.weld.added_pieces);
    }
    const RefinementPlan& plan = run.plan;
    if (plan.coordinates_hold && plan.resolvable && plan.most_facets <= run.request.max_facets) {
        return true;
    }
    return refuse_plan(run, survey);
}

} // namespace tubewrap::detail
