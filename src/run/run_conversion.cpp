// The run as the list of its steps. Each step is a call that leaves what
// it made in the Run for the next, or its fault in the outcome; the
// fallback chain of the conversion (the one-pass bet, the survey, the two
// passes) reads in run_passes.cpp.
#include "platform/os.h"
#include "run/run.h"
#include "run/run_bend.h"
#include "run/run_input.h"
#include "run/run_output.h"
#include "run/run_passes.h"
#include "run/run_state.h"

#include <cstring>

namespace tubewrap {

using detail::Run;
using detail::RunStorage;

struct RunContext {
    RunStorage storage;
    bool used = false; // its memos hold an earlier run's
};

namespace detail {

bool fail_input(Run& run, const InputFault& fault) {
    run.outcome.fault = fault;
    return fail_run(run, RunFailure::input_fault);
}

bool fail_file(Run& run, std::string_view name, int error) {
    run.outcome.failure = RunFailure::file_error;
    run.outcome.name = name;
    run.outcome.error = error;
    return false;
}

bool fail_run(Run& run, RunFailure failure) {
    run.outcome.failure = failure;
    run.outcome.name = run.request.input_name;
    return false;
}

bool no_memory(Run& run) {
    run.outcome.failure = RunFailure::no_memory;
    return false;
}

void start_reading_pass(Run& run) {
    run.text_reading =
        make_buffered_text_state(run.storage.line_point_slots, line_point_memo_slots);
    run.pass.text_reading = &run.text_reading;
}

} // namespace detail

RunContext* create_run_context() {
    // Zero bytes from the system: empty memos, as each member starts.
    return static_cast<RunContext*>(reserve_run_memory(sizeof(RunContext)));
}

void free_run_context(RunContext* context) {
    if (context != nullptr) {
        release_run_memory(context, sizeof(RunContext));
    }
}

RunOutcome run_conversion(RunContext& context, const RunRequest& request) {
    if (context.used) { // a memo's entries hold for one radius and one input
        std::memset(static_cast<void*>(&context.storage), 0, sizeof context.storage);
    }
    context.used = true;
    if (request.output_bytes != nullptr) { // nothing of an earlier run stays
        request.output_bytes->clear();
    }
    Run run{request, context.storage};
    // 1. Open the input: a file, a stream, memory or the caller's reader.
    // 2. Plan the bend: from the request, or the part's extent and ends.
    // 3. Prepare the conversion: the output's form, the memos.
    // 4. Convert with the plan: the bet, the survey, the two passes.
    // 5. Finish the output: the checks, the count, the file put in place.
    if (detail::open_run_input(run) && detail::plan_run_bend(run) &&
        detail::prepare_conversion(run) && detail::convert_with_plan(run)) {
        detail::finish_run_output(run);
    }
    detail::close_run_input(run);
    return run.outcome;
}

RunOutcome run_conversion(const RunRequest& request) {
    RunContext* context = create_run_context();
    if (context == nullptr) {
        RunOutcome outcome;
        outcome.failure = RunFailure::no_memory;
        return outcome;
    }
    RunOutcome outcome = run_conversion(*context, request);
    free_run_context(context);
    return outcome;
}

} // namespace tubewrap
