#include "web/page_run.h"

#include "app/face_choice.h"
#include "app/messages.h"
#include "io/byte_writer.h"
#include "model/model_reading.h"
#include "model/round_faces.h"
#include "refine/refinement_plan.h"

#include <chrono>

namespace tubewrap {

namespace {

constexpr std::size_t message_capacity = 4096;

// Nothing of the last run stays; the mesh keeps its storage.
void start_over(PageRun& run) {
    run.bent = false;
    run.status.clear();
    run.alert.clear();
    run.mesh.clear();
    run.radius = 0.0f;
}

// The request for the fields' values, or false with the command's words
// for a refused option: its usage error, without the usage, which names
// flags the page has fields for; or for a model it cannot bend onto.
bool make_request(const PageOptions& options, const PageModel& model, std::string_view input,
                  RunRequest& request, PageRun& run) {
    std::string why;
    if (options.with_model) {
        why = with_model_option_fault(options.onto, options.three_mf);
    }
    if (why.empty()) {
        why = options.onto ? onto_options_fault(options.placing, request.onto)
                           : tube_options_fault(options.tube, request.tube);
    }
    if (why.empty()) {
        why = tolerance_option_fault(options.tolerance, request.tolerance);
    }
    if (why.empty()) {
        why = max_facets_option_fault(options.max_facets, request.max_facets);
    }
    if (!why.empty()) {
        run.alert = "tubewrap: " + why + "\n";
        return false;
    }
    if (options.onto) {
        if (!model.read) {
            run.alert = model.alert;
            return false;
        }
        ByteWriter out = make_capture_writer(run.alert, message_capacity);
        const bool chosen = choose_round_face(options.face, model.name, model.faces, out, request);
        flush_writer(out);
        if (!chosen) {
            return false;
        }
        if (options.with_model) {
            request.onto.with_model = &model.mesh;
            request.onto.model_name = model.name;
        }
    }
    request.input_name = options.input_name;
    request.output_name = options.output_name;
    request.input_in_memory = true;
    request.input_bytes = input;
    request.output_bytes = &run.mesh;
    request.form = options.three_mf ? OutputChoice::three_mf : OutputChoice::binary;
    return true;
}

// The caller's observers, and the facets of a refined pass held back.
struct PageWatch {
    ProgressHook caller;
    void (*pass_started)(void* context, const PassStart& pass) = nullptr;
    unsigned long long held_back = 0;
};

void report_progress(void* context, long long bytes_taken, unsigned long long facets_written) {
    const PageWatch& watch = *static_cast<const PageWatch*>(context);
    watch.caller.report(watch.caller.context, bytes_taken, facets_written);
}

// A refined pass expected to write more than the page holds never starts.
bool start_pass(void* context, const PassStart& pass) {
    PageWatch& watch = *static_cast<PageWatch*>(context);
    if (pass.kind == PassKind::refined_conversion && pass.expected_facets > page_most_facets) {
        watch.held_back = pass.expected_facets;
        return false;
    }
    if (watch.pass_started != nullptr) {
        watch.pass_started(watch.caller.context, pass);
    }
    return true;
}

// The tolerance at which the part's refinement writes at most `facets`, as
// the run's own refusal at that limit names it (a bound, not an estimate),
// or negative where none does. One more pass over the part.
float fitting_tolerance(const RunRequest& asked, unsigned long long facets, PageRun& run) {
    RunRequest request = asked;
    request.max_facets = facets;
    request.progress = {};
    request.pass_started = nullptr;
    const RunOutcome outcome = run_conversion(request);
    run.mesh.clear();
    return outcome.failure == RunFailure::refinement_refused ? outcome.advice.tolerance : -1.0f;
}

} // namespace

void read_page_model(std::string_view name, std::string_view bytes, PageModel& model) {
    model.name = name;
    model.faces.clear();
    model.faces_text.clear();
    model.alert.clear();
    ModelReadFault fault;
    model.read = read_model_bytes(bytes, model.mesh, fault);
    ByteWriter out = make_capture_writer(model.alert, message_capacity);
    if (!model.read) {
        show_model_read_failure(out, model.name, fault);
    } else {
        model.faces = find_round_faces(model.mesh);
        if (model.faces.empty()) {
            show_no_round_face(out, model.name);
        }
        ByteWriter list = make_capture_writer(model.faces_text, message_capacity);
        show_round_faces(list, model.faces);
        flush_writer(list);
    }
    flush_writer(out);
}

void bend_in_page(const PageOptions& options, const PageModel& model, std::string_view input,
                  ProgressHook progress, void (*pass_started)(void* context, const PassStart& pass),
                  PageRun& run) {
    const auto start = std::chrono::steady_clock::now();
    start_over(run);

    RunRequest request;
    if (!make_request(options, model, input, request, run)) {
        return;
    }
    PageWatch watch{progress, pass_started};
    request.progress = {progress.report != nullptr ? report_progress : nullptr, &watch};
    request.pass_started = start_pass;
    const RunOutcome outcome = run_conversion(request);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    std::string& text = outcome.failure == RunFailure::none ? run.status : run.alert;
    ByteWriter out = make_capture_writer(text, message_capacity);
    if (outcome.failure == RunFailure::pass_declined) {
        show_page_memory_refused(out, request.input_name, request.tolerance, watch.held_back,
                                 page_most_facets,
                                 fitting_tolerance(request, page_most_facets, run));
    } else if (outcome.failure != RunFailure::none) {
        show_run_failure(out, outcome, request);
    } else {
        if (outcome.fold.off_surface) {
            show_off_surface(out, request.input_name, outcome.fold);
        }
        show_run_summary(out, outcome, request.tube, elapsed.count());
        run.bent = true;
        run.radius = outcome.radius;
    }
    flush_writer(out);
}

void explain_memory_short(const PageOptions& options, const PageModel& model,
                          std::string_view input, const MemoryShortfall& shortfall, PageRun& run) {
    start_over(run);
    RunRequest request;
    if (!make_request(options, model, input, request, run)) {
        return;
    }
    // Half what was written when it ran short: room for the mesh's copies
    // on its way out of the module as well.
    const unsigned long long limit = static_cast<unsigned long long>(
        rounded_down(static_cast<double>(shortfall.facets_written) / 2, 2));
    const float fitting = shortfall.pass == PassKind::refined_conversion && limit > 0
                              ? fitting_tolerance(request, limit, run)
                              : -1.0f;
    ByteWriter out = make_capture_writer(run.alert, message_capacity);
    show_page_memory_short(out, request.input_name, request.tolerance, shortfall.facets_written,
                           fitting, limit);
    flush_writer(out);
}

} // namespace tubewrap
