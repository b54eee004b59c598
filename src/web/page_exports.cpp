// What the page's worker calls in the WebAssembly module: a model read
// from the bytes it copied in, its faces and triangles; one bend of the
// part's bytes, and the texts and mesh it left; the words for a bend that
// ran out of memory. The run's progress goes to the worker's
// Module.onProgress as it is made.
#include "web/page_run.h"

#include <emscripten.h>
#include <emscripten/bind.h>

#include <cstddef>
#include <cstdint>
#include <vector>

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
tubewrap::PageModel model;
// The model's triangles for the view, nine floats each (its corners).
std::vector<float> model_corners;

// The model as the worker copied it in, named `name` in messages: whether
// it was read; tubewrap_model_faces lists its faces, tubewrap_model_alert
// says why it cannot be bent onto. The worker may free the bytes then.
bool read_model(const std::string& name, std::uintptr_t bytes, std::size_t size) {
    tubewrap::read_page_model(name, {reinterpret_cast<const char*>(bytes), size}, model);
    model_corners.clear();
    model_corners.reserve(model.mesh.triangles.size() * 9);
    for (const auto& triangle : model.mesh.triangles) {
        for (const std::uint32_t corner : triangle) {
            const tubewrap::Point& point = model.mesh.points[corner];
            model_corners.insert(model_corners.end(), {point.x, point.y, point.z});
        }
    }
    return model.read;
}

// The part as the worker copied it in: its address in the module's memory
// (a number to JavaScript) and its size. Returns whether it was bent; where
// not, tubewrap_alert says why.
bool bend(const tubewrap::PageOptions& options, std::uintptr_t input, std::size_t input_size) {
    Watch watch;
    const std::string_view bytes{reinterpret_cast<const char*>(input), input_size};
    tubewrap::bend_in_page(options, model, bytes, {report, &watch}, start_pass, last_run);
    return last_run.bent;
}

// After a bend that ran out of memory, in a module of its own (the one
// that ran short aborted): the part as the worker copied it in again, the
// pass under way then (a PassKind) and the facets it had written. Leaves
// the words in tubewrap_alert.
void explain_memory_short(const tubewrap::PageOptions& options, std::uintptr_t input,
                          std::size_t input_size, int pass, double facets_written) {
    const std::string_view bytes{reinterpret_cast<const char*>(input), input_size};
    tubewrap::explain_memory_short(
        options, model, bytes,
        {static_cast<tubewrap::PassKind>(pass), static_cast<unsigned long long>(facets_written)},
        last_run);
}

} // namespace

// The options as one JavaScript object, each field required (embind throws
// a TypeError naming a missing one), the texts as the command line has them:
//   { tube: { radius, diameter, angle, fit, inside, axis, center, onSurface },
//     tolerance, maxFacets, inputName, outputName, threeMf,
//     onto, face, placing: { at, along, overlap, engrave }, withModel }
EMSCRIPTEN_BINDINGS(tubewrap_page) {
    using tubewrap::OntoOptionTexts;
    using tubewrap::PageOptions;
    using tubewrap::TubeOptionTexts;
    emscripten::value_object<TubeOptionTexts>("TubeOptions")
        .field("radius", &TubeOptionTexts::radius)
        .field("diameter", &TubeOptionTexts::diameter)
        .field("angle", &TubeOptionTexts::angle)
        .field("fit", &TubeOptionTexts::fit)
        .field("inside", &TubeOptionTexts::inside)
        .field("axis", &TubeOptionTexts::axis)
        .field("center", &TubeOptionTexts::center)
        .field("onSurface", &TubeOptionTexts::on_surface);
    emscripten::value_object<OntoOptionTexts>("OntoOptions")
        .field("at", &OntoOptionTexts::at)
        .field("along", &OntoOptionTexts::along)
        .field("overlap", &OntoOptionTexts::overlap)
        .field("engrave", &OntoOptionTexts::engrave);
    emscripten::value_object<PageOptions>("PageOptions")
        .field("tube", &PageOptions::tube)
        .field("tolerance", &PageOptions::tolerance)
        .field("maxFacets", &PageOptions::max_facets)
        .field("inputName", &PageOptions::input_name)
        .field("outputName", &PageOptions::output_name)
        .field("threeMf", &PageOptions::three_mf)
        .field("onto", &PageOptions::onto)
        .field("face", &PageOptions::face)
        .field("placing", &PageOptions::placing)
        .field("withModel", &PageOptions::with_model);
    emscripten::function("readModel", &read_model);
    emscripten::function("bend", &bend);
    emscripten::function("explainMemoryShort", &explain_memory_short);
}

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* tubewrap_model_faces() {
    return model.faces_text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* tubewrap_model_alert() {
    return model.alert.c_str();
}

EMSCRIPTEN_KEEPALIVE const float* tubewrap_model_corners() {
    return model_corners.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t tubewrap_model_corner_count() {
    return model_corners.size();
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
