#include "run/run_verdicts.h"

#include "conversion/facet_pass.h"
#include "conversion/fold_check.h"
#include "conversion/part_survey.h"
#include "run/run_input.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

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

// The facets a ring's weld adds: one for each point a fan splits at.
unsigned long long welded_pieces(const Run& run) {
    return run.bend.ring ? run.weld.added_pieces : 0;
}

// The plan for a survey, as the run would follow it.
RefinementPlan plan_of(const Run& run, const PartSurvey& survey) {
    RefinementPlan plan = plan_refinement(survey);
    plan.most_facets = saturating_sum(plan.most_facets, welded_pieces(run));
    plan.expected_facets = saturating_sum(plan.expected_facets, welded_pieces(run));
    return plan;
}

bool plan_fits(const Run& run, const RefinementPlan& plan) {
    return plan.coordinates_hold && plan.resolvable && plan.most_facets <= run.request.max_facets;
}

// Advice is checked on the part itself, so only an input that can be read
// again gets what needs a survey: a file (or the scratch copy of a
// stream), a package or memory, not a stream read once.
bool can_read_again(const Run& run) {
    return run.package != nullptr || run.shape.size >= 0;
}

// The part surveyed anew at another tolerance, with no progress told: the
// bar has shown the passes of the run itself. false where the input
// cannot be read again.
bool survey_at(Run& run, float tolerance, PartSurvey& survey) {
    if (!can_read_again(run) || !restart_run_input(run)) {
        return false;
    }
    const ProgressHook progress = run.pass.progress;
    run.pass.progress = {};
    start_reading_pass(run);
    survey = start_run_survey(run, tolerance);
    InputFault fault;
    const bool read = survey_part(*run.input, run.shape, run.bend, survey, fault, run.pass);
    run.pass.progress = progress;
    return read;
}

// A tolerance in few digits whose plan fits the facet limit: each
// estimate (the first from `surveyed`, a survey at another tolerance) is
// checked by a survey at it, and the next is that survey's estimate, or
// where it is hardly coarser, four times coarser: near the fewest facets
// any plan allows, the estimates creep, and only a tolerance far coarser
// fits. Negative where none can (even the coarsest plan needs more
// facets) or none is found.
float checked_fitting_tolerance(Run& run, const PartSurvey& surveyed) {
    const unsigned long long limit = run.request.max_facets;
    const unsigned long long welded = welded_pieces(run);
    if (saturating_sum(fewest_facets(surveyed), welded) > limit) {
        return -1.0f;
    }
    const unsigned long long room = limit - welded;
    double estimate = fitting_tolerance(surveyed, room);
    for (int tries = 0; tries < 10 && estimate > 0.0 && std::isfinite(estimate); ++tries) {
        const float typed = rounded_up_float(estimate, 2);
        PartSurvey survey;
        if (!std::isfinite(typed) || !survey_at(run, typed, survey)) {
            break;
        }
        if (plan_fits(run, plan_of(run, survey))) {
            return typed;
        }
        const double next = fitting_tolerance(survey, room);
        estimate =
            next >= 1.25 * static_cast<double>(typed) ? next : 4.0 * static_cast<double>(typed);
    }
    return -1.0f;
}

// The shortest value of `least_digits` or more significant digits, rounded
// up or down from `value`, that `fits` once it is typed (a float); 0
// where none does.
template <class Fits> float typed_value(double value, bool up, int least_digits, Fits fits) {
    for (int digits = least_digits; digits <= 9; ++digits) {
        const float typed =
            static_cast<float>(up ? rounded_up(value, digits) : rounded_down(value, digits));
        if (typed > 0.0f && std::isfinite(typed) && fits(typed)) {
            return typed;
        }
    }
    return 0.0f;
}

enum class RadiusBound { at_least, at_most };

// The size to type, as the request gives it, for a radius at least (or
// at most) `radius`, unsigned; 0 where the size is the part's width's (a
// ring) or a model's face (--onto). -r and -d keep a sign typed with
// them; --inside takes a positive size.
float typed_size(const Run& run, double radius, RadiusBound bound) {
    if (run.request.onto.active) {
        return 0.0f;
    }
    const TubeRequest& tube = run.request.tube;
    const bool at_least = bound == RadiusBound::at_least;
    const int digits = at_least ? 3 : 2; // a least radius has a margin to spare
    const auto fits = [radius, at_least](double typed_radius) {
        return at_least ? typed_radius >= radius : typed_radius <= radius;
    };
    const float sign = run.bend.radius < 0.0f && !tube.inside ? -1.0f : 1.0f;
    switch (tube.size) {
    case TubeSize::radius: // halving is exact: a diameter is as a radius
    case TubeSize::diameter: {
        const double per_radius = tube.size == TubeSize::diameter ? 2.0 : 1.0;
        return sign * (at_least ? rounded_up_float(per_radius * radius)
                                : typed_value(per_radius * radius, false, digits,
                                              [&fits, per_radius](float typed) {
                                                  return fits(typed / per_radius);
                                              }));
    }
    case TubeSize::angle: {
        if (closes_ring(tube)) {
            return 0.0f;
        }
        // The smaller the angle, the larger the radius.
        const double width = run.outcome.width;
        const double degrees = width / radius * (180.0 / std::numbers::pi);
        return typed_value(degrees, !at_least, digits, [&fits, width](float angle) {
            return angle < 360.0f && fits(angle_radius(width, angle));
        });
    }
    case TubeSize::fit:
        break;
    }
    return 0.0f;
}

// Bent whole, a facet turns over; cut, it follows the tube. The default
// tolerance where its plan fits, else the finest that fits, else the
// default with the facet limit it needs.
void advise_cutting(Run& run) {
    PartSurvey survey;
    if (!survey_at(run, default_tolerance, survey)) {
        return;
    }
    RunAdvice& advice = run.outcome.advice;
    const RefinementPlan plan = plan_of(run, survey);
    if (plan_fits(run, plan)) {
        advice.tolerance = default_tolerance;
        return;
    }
    advice.tolerance = checked_fitting_tolerance(run, survey);
    if (advice.tolerance < 0.0f && plan.coordinates_hold && plan.resolvable) {
        advice.tolerance = default_tolerance;
        advice.max_facets = plan.most_facets;
    }
}

// Why the plan cannot be followed, and what does fit: a tolerance, a
// facet limit, the part bent whole, or for a tube too large, a size.
bool refuse_plan(Run& run, const PartSurvey& survey, const PartSpan& span) {
    const RefinementPlan& plan = run.plan;
    RefinementRefusal& refusal = run.outcome.refusal;
    RunAdvice& advice = run.outcome.advice;
    refusal.reason = !plan.radius_holds       ? RefusalReason::tube_too_large
                     : !plan.coordinates_hold ? RefusalReason::coordinates_too_fine
                     : !plan.resolvable       ? RefusalReason::cuts_too_fine
                                              : RefusalReason::too_many_facets;
    refusal.most_facets = plan.most_facets;
    refusal.limit = run.request.max_facets;
    refusal.fewest_facets = saturating_sum(fewest_facets(survey), welded_pieces(run));
    advice.whole_facets = check_fold(run.bend, span, true).kind == FoldKind::none;
    if (refusal.reason == RefusalReason::tube_too_large) {
        advice.size = typed_size(run, std::fabs(fitting_radius(survey)), RadiusBound::at_most);
    }
    if (refusal.reason == RefusalReason::too_many_facets) {
        advice.max_facets = plan.most_facets;
    }
    if (advice.size == 0.0f) {
        advice.tolerance = checked_fitting_tolerance(run, survey);
    }
    return fail_run(run, RunFailure::refinement_refused);
}

} // namespace

bool accept_span(Run& run, const PartSpan& span) {
    if (run.request.rules == RunRules::dialogue) {
        return true; // the dialogue bends whatever it is given
    }
    FoldCheck& fold = run.outcome.fold = check_fold(run.bend, span, !run.refining);
    if (run.request.onto.active) {
        fold.off_surface = false; // the placement sinks or raises it on purpose
    }
    if (fold.kind == FoldKind::none) {
        return true;
    }
    if (!run.bend.ring) {
        run.outcome.advice.size = typed_size(run, fold.least_radius, RadiusBound::at_least);
    }
    if (fold.kind == FoldKind::turns_over) {
        advise_cutting(run);
    }
    return fail_run(run, RunFailure::bend_folds);
}

bool accept_plan(Run& run, const PartSurvey& survey) {
    PartSpan span = survey.span;
    if (touches_axis(run.bend, span) && !note_axis_corners(run, span)) {
        return false;
    }
    if (!accept_span(run, span)) {
        return false;
    }
    run.plan = plan_of(run, survey);
    if (plan_fits(run, run.plan)) {
        return true;
    }
    return refuse_plan(run, survey, span);
}

} // namespace tubewrap::detail
