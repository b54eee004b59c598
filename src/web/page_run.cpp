#include "web/page_run.h"

#include "app/messages.h"
#include "io/byte_writer.h"

#include <chrono>

namespace tubewrap {

namespace {

constexpr std::size_t message_capacity = 4096;

// The command's words for a refused option: its usage error, without the
// usage, which names flags the page has fields for.
void refuse_option(PageRun& run, const std::string& why) {
    run.alert = "tubewrap: " + why + "\n";
}

} // namespace

void bend_in_page(const PageOptions& options, std::string_view input, ProgressHook progress,
                  void (*pass_started)(void* context, const PassStart& pass), PageRun& run) {
    const auto start = std::chrono::steady_clock::now();
    run.bent = false;
    run.status.clear();
    run.alert.clear();
    run.mesh.clear();
    run.radius = 0.0f;

    RunRequest request;
    if (const std::string why = tube_options_fault(options.tube, request.tube); !why.empty()) {
        return refuse_option(run, why);
    }
    if (const std::string why = tolerance_option_fault(options.tolerance, request.tolerance);
        !why.empty()) {
        return refuse_option(run, why);
    }
    if (const std::string why = max_facets_option_fault(options.max_facets, request.max_facets);
        !why.empty()) {
        return refuse_option(run, why);
    }
    request.input_name = options.input_name;
    request.output_name = options.output_name;
    request.input_in_memory = true;
    request.input_bytes = input;
    request.output_bytes = &run.mesh;
    request.form = options.three_mf ? OutputChoice::three_mf : OutputChoice::binary;
    request.progress = progress;
    request.pass_started = pass_started;
    const RunOutcome outcome = run_conversion(request);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    std::string& text = outcome.failure == RunFailure::none ? run.status : run.alert;
    ByteWriter out = make_capture_writer(text, message_capacity);
    if (outcome.failure != RunFailure::none) {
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

} // namespace tubewrap
