#include "run/run_passes.h"

#include "conversion/part_survey.h"
#include "run/output_size.h"
#include "run/run_input.h"
#include "run/run_output.h"
#include "run/run_verdicts.h"

namespace tubewrap::detail {

namespace {

enum class Bet {
    won,    // the part is bent and written, and the plan cuts no facet
    lost,   // the input restarted for the two passes
    failed, // the outcome says why
};

// Whether the front end lets the pass start; where it does not, the run
// fails before the pass, its output not yet written.
bool tell_pass(Run& run, PassKind kind) {
    if (run.request.pass_started == nullptr) {
        return true;
    }
    PassStart pass{kind, run.shape.size, 0, 0.0};
    if (kind == PassKind::refined_conversion) {
        pass.expected_facets = run.plan.expected_facets;
        pass.expected_bytes = expected_output_bytes(run.settings.output, pass.expected_facets);
    }
    return run.request.pass_started(run.request.progress.context, pass) ||
           fail_run(run, RunFailure::pass_declined);
}

// Only a file can be read again, and only a new file given up unseen; an
// output that fails to open is left to the two passes, which report it
// after any fault further on in the input.
bool may_bet(Run& run) {
    return run.refining && run.shape.size >= 0 && output_given_up_unseen(run.request) &&
           open_run_output(run) == 0;
}

// The first pass of the bet: every facet bent whole while it is surveyed.
// Where the plan cuts a facet, or the output fails, the new output is
// given up and the input restarted.
Bet bet_on_one_pass(Run& run) {
    if (!tell_pass(run, PassKind::conversion)) {
        abandon_destination(run.destination);
        return Bet::failed;
    }
    SpeculativeSurvey bet{start_run_survey(run, run.request.tolerance)};
    run.result = convert_part(*run.input, run.shape, destination_writer(run.destination),
                              run.settings, run.pass, &bet);
    if (run.result.outcome == ConversionOutcome::input_error) {
        abandon_destination(run.destination);
        fail_input(run, run.result.fault);
        return Bet::failed;
    }
    if (run.result.outcome == ConversionOutcome::completed) {
        if (!accept_plan(run, bet.survey)) {
            abandon_destination(run.destination);
            return Bet::failed;
        }
        if (speculation_won(bet, run.plan)) {
            return Bet::won;
        }
    }
    abandon_destination(run.destination);
    return restart_run_input(run) ? Bet::lost : Bet::failed;
}

// The survey pass: the plan, or false with the fault or the refusal.
// Leaves the input restarted.
bool survey_and_plan(Run& run) {
    if (!tell_pass(run, PassKind::survey)) {
        return false;
    }
    start_reading_pass(run);
    PartSurvey survey = start_run_survey(run, run.request.tolerance);
    InputFault fault;
    if (!survey_part(*run.input, run.shape, run.bend, survey, fault, run.pass)) {
        return fail_input(run, fault);
    }
    return accept_plan(run, survey) && restart_run_input(run);
}

// The conversion that writes the output: refined by the plan's cuts, or
// every facet bent whole.
bool convert_in_full(Run& run) {
    if (const int error = open_run_output(run); error != 0) {
        return fail_output(run, error, true);
    }
    if (!tell_pass(run, run.refining ? PassKind::refined_conversion : PassKind::conversion)) {
        abandon_destination(run.destination);
        return false;
    }
    run.pass.cuts = run.refining ? &run.plan.planes : nullptr;
    run.result = convert_part(*run.input, run.shape, destination_writer(run.destination),
                              run.settings, run.pass);
    return true;
}

} // namespace

bool convert_with_plan(Run& run) {
    if (may_bet(run)) {
        switch (bet_on_one_pass(run)) {
        case Bet::won:
            return true;
        case Bet::failed:
            return false;
        case Bet::lost:
            break;
        }
    }
    if (run.refining && !survey_and_plan(run)) {
        return false;
    }
    return convert_in_full(run);
}

} // namespace tubewrap::detail
