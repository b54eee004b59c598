// What the page's worker calls in the WebAssembly module: one bend of the
// bytes it copied in, and the texts and mesh it left. The run's progress
// goes to the worker's Module.onProgress as it is made.
#include "web/page_run.h"

#include <emscripten.h>

#include <cstddef>

namespace {

// The worker's handler, if it set one. Counts as doubles: JavaScript's
// numbers, which hold them exactly this side of 2^53.
EM_JS(void, tell_progress, (int pass, double bytes_taken, double input_size, double written), {
    if (Module["onProgress"]) {
        Module["onProgress"](pass, bytes_taken, input_size, written);
    }
});

struct Watch {
    int pass = 0;
    double input_size = -1.0;
};

void report(void* context, long long bytes_taken, unsigned long long facets_written) {
    const Watch& watch = *static_cast<Watch*>(context);
    tell_progress(watch.pass, static_cast<double>(bytes_taken), watch.input_size,
                  static_cast<double>(facets_written));
}

void start_pass(void* context, const tubewrap::PassStart& pass) {
    Watch& watch = *static_cast<Watch*>(context);
    watch.pass = static_cast<int>(pass.kind);
    watch.input_size = static_cast<double>(pass.input_size);
    tell_progress(watch.pass, 0.0, watch.input_size, 0.0);
}

tubewrap::PageRun last_run;

const char* text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

extern "C" {

// Returns 1 where the part was bent, 0 where tubewrap_alert says why not.
EMSCRIPTEN_KEEPALIVE int tubewrap_bend(const char* radius, const char* diameter, const char* angle,
                                       int fit, int inside, const char* axis, int center,
                                       int on_surface, const char* tolerance,
                                       const char* max_facets, const char* input_name,
                                       const char* output_name, const char* input,
                                       std::size_t input_size, int three_mf) {
    tubewrap::PageOptions options;
    options.tube.radius = text_or_empty(radius);
    options.tube.diameter = text_or_empty(diameter);
    options.tube.angle = text_or_empty(angle);
    options.tube.fit = fit != 0;
    options.tube.inside = inside != 0;
    options.tube.axis = text_or_empty(axis);
    options.tube.center = center != 0;
    options.tube.on_surface = on_surface != 0;
    options.tolerance = text_or_empty(tolerance);
    options.max_facets = text_or_empty(max_facets);
    options.input_name = text_or_empty(input_name);
    options.output_name = text_or_empty(output_name);
    options.three_mf = three_mf != 0;
    Watch watch;
    tubewrap::bend_in_page(options, {input, input_size}, {report, &watch}, start_pass, last_run);
    return last_run.bent ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* tubewrap_status() {
    return last_run.status.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* tubewrap_alert() {
    return last_run.alert.c_str();
}

EMSCRIPTEN_KEEPALIVE float tubewrap_radius() {
    return last_run.radius;
}

EMSCRIPTEN_KEEPALIVE const char* tubewrap_mesh() {
    return last_run.mesh.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t tubewrap_mesh_size() {
    return last_run.mesh.size();
}

// Gives the mesh's memory back once the worker has its copy.
EMSCRIPTEN_KEEPALIVE void tubewrap_release_mesh() {
    std::string().swap(last_run.mesh);
}
}
