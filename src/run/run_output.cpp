#include "run/run_output.h"

#include "platform/os.h"
#include "run/run_input.h"
#include "run/run_verdicts.h"
#include "stl/binary/binary_writer.h"

#include <cerrno>
#include <charconv>
#include <new>
#include <string>

namespace tubewrap::detail {

namespace {

constexpr unsigned long long binary_facets_max = 0xffff'ffff;

// Names the tool and the radius; never begins with "solid".
std::string binary_header_text(float radius) {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, radius);
    std::string header = "tubewrap " TUBEWRAP_VERSION ", bent onto a tube of radius ";
    header.append(digits, written.ptr);
    return header.substr(0, binary_header_size);
}

OutputForm output_form(const RunRequest& request, InputForm input) {
    switch (request.form) {
    case OutputChoice::ascii:
        return OutputForm::ascii;
    case OutputChoice::binary:
        return OutputForm::binary;
    case OutputChoice::three_mf:
        return OutputForm::three_mf;
    case OutputChoice::as_input:
        if (input == InputForm::three_mf) {
            return OutputForm::three_mf;
        }
        break;
    case OutputChoice::stl:
        break;
    }
    return input == InputForm::ascii ? OutputForm::ascii : OutputForm::binary;
}

// A path's last name, without its folders.
std::string_view file_name(std::string_view path) {
    if (const std::size_t slash = path.find_last_of("/\\"); slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
    }
    return path;
}

// The input's file name, or "" for standard input.
std::string_view input_file_name(const RunRequest& request) {
    if (!request.input_in_memory && request.input == standard_stream) {
        return "";
    }
    return file_name(request.input_in_memory ? request.input_name : request.input);
}

// The title a 3MF output's model is given: the input file's name, without
// its folders or its extension.
std::string_view model_title(const RunRequest& request) {
    std::string_view name = input_file_name(request);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return name.empty() ? "part" : name;
}

// A package beside the model names its two parts by their files' names,
// as a slicer names the parts of files it loads.
ObjectParts object_parts(const RunRequest& request) {
    const std::string_view model = file_name(request.onto.model_name);
    const std::string_view part = input_file_name(request);
    return {request.onto.with_model, model.empty() ? "model" : model, part.empty() ? "part" : part,
            request.onto.engrave};
}

// A binary count unknown until the end is put right afterwards.
bool count_unknown(const Run& run) {
    return run.settings.output == OutputForm::binary &&
           (run.shape.form != InputForm::binary || run.refining || run.bend.ring);
}

} // namespace

bool prepare_conversion(Run& run) {
    const RunRequest& request = run.request;
    RunStorage& storage = run.storage;
    ConversionSettings& settings = run.settings;
    settings.bend = run.bend;
    settings.output = output_form(request, run.shape.form);
    settings.normals = request.normals;
    settings.path = FacetPath::buffered_where_possible;
    if (settings.output == OutputForm::binary) {
        run.binary_header = binary_header_text(run.bend.radius);
        settings.binary_header = run.binary_header;
    }
    settings.every_solid = request.rules == RunRules::command;
    settings.unit = model_unit_name(ModelUnit::millimeter); // a package's facets come scaled
    settings.title = model_title(request);

    run.fused_text = make_fused_text_state(storage.line_text_slots, line_text_memo_slots);
    run.x_angle_memo =
        make_x_angle_memo(storage.x_angle_slots, x_angle_memo_slots, run.bend.radius);
    run.point_text_memo = make_point_text_memo(storage.point_text_slots, point_text_memo_slots);
    PassContext& pass = run.pass;
    pass.fused_text = &run.fused_text;
    pass.x_angle_memo = &run.x_angle_memo;
    // The dialogue's few facets off the fused path are written without
    // this memo, which keeps its memory to what it needs.
    pass.point_text_memo = request.rules == RunRules::command ? &run.point_text_memo : nullptr;
    pass.weld = run.bend.ring ? &run.weld : nullptr;
    pass.echo = request.echo;
    pass.progress = request.progress;
    if (settings.output == OutputForm::three_mf) {
        run.package_output.reset(new (std::nothrow) PackageStorage);
        if (run.package_output == nullptr) {
            return no_memory(run);
        }
        pass.package = {&run.package_output->package, run.package_output->scratch,
                        sizeof run.package_output->scratch, request.output_bytes != nullptr};
        if (request.onto.with_model != nullptr) {
            run.package_output->package.parts = object_parts(request);
        }
    }
    return true;
}

// In terms of what the user can change: the scratch folder, a folder for
// a file, a folder the new file cannot be made in.
bool fail_output(Run& run, int error, bool creating) {
    const Destination& destination = run.destination;
    fail_file(run, destination.name, error);
    if (destination.scratch_failed) {
        run.outcome.failure = RunFailure::output_scratch_failed;
    } else if (!destination.streamed && error == EISDIR) {
        run.outcome.failure = RunFailure::output_is_folder;
    } else if (!destination.streamed && creating && error == EACCES) {
        run.outcome.failure = RunFailure::output_folder_locked;
        run.outcome.writable_in_place = can_write_in_place(std::string(run.request.output).c_str());
    }
    return false;
}

bool output_given_up_unseen(const RunRequest& request) {
    return request.output_bytes != nullptr || output_is_replaced(request.output);
}

int open_run_output(Run& run) {
    const RunRequest& request = run.request;
    Destination& destination = run.destination;
    destination = {};
    destination.name = request.output_name;
    if (request.output_writer != nullptr) {
        open_caller_destination(destination, *request.output_writer, count_unknown(run));
        return 0;
    }
    if (request.output_bytes != nullptr) {
        open_memory_destination(destination, *request.output_bytes, count_unknown(run),
                                run.storage.output);
        return 0;
    }
    return open_destination(destination, request.output, count_unknown(run), run.storage.output);
}

bool finish_run_output(Run& run) {
    const ConversionResult& result = run.result;
    run.outcome.facets_read = result.facets_read;
    run.outcome.facets_written = result.facets_written;
    run.outcome.solids = result.solids;
    run.outcome.input_form = run.shape.form;
    run.outcome.output_form = run.settings.output;
    if (result.outcome == ConversionOutcome::input_error) {
        abandon_destination(run.destination);
        return fail_input(run, result.fault);
    }
    // Bent whole, with no survey before; its advice may read the input
    // again, which is closed only then, before the output replaces it.
    if (!accept_span(run, result.span)) {
        abandon_destination(run.destination);
        return false;
    }
    close_run_input(run);
    if (run.settings.output == OutputForm::binary && result.facets_written > binary_facets_max) {
        abandon_destination(run.destination);
        run.outcome.failure = RunFailure::too_many_for_binary;
        run.outcome.name = run.destination.name;
        return false;
    }
    if (const int error =
            finish_destination(run.destination, result.facets_written, run.storage.input.bytes,
                               sizeof run.storage.input.bytes);
        error != 0) {
        return fail_output(run, error, false);
    }
    run.outcome.refined = run.refining;
    run.outcome.deviation = run.plan.deviation;
    if (run.package_output != nullptr && run.package_output->package.parts.model != nullptr) {
        const PackageOutput& package = run.package_output->package;
        run.outcome.model_facets_written = package.model.held_triangles_written;
        run.outcome.part_cuts_model = package.parts.part_cuts;
    }
    return true;
}

} // namespace tubewrap::detail
