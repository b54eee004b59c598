#include "conversion/run_conversion.h"

#include "conversion/destination.h"
#include "conversion/facet_pass.h"
#include "conversion/output_size.h"
#include "conversion/part_extent.h"
#include "conversion/part_survey.h"
#include "platform/os.h"
#include "refine/refinement_plan.h"
#include "stl/binary/binary_reader.h"
#include "stl/binary/binary_writer.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace tubewrap {

namespace {

constexpr unsigned long long binary_facets_max = 0xffff'ffff;

// Everything the run needs, reserved in one piece before it starts, so
// that no allocation can fail half-way through (see the dialogue's storage
// for why it is not static). The ring's outlines are the one thing held
// beside it, and only for --fit.
struct RunStorage {
    ReadStorage input;
    WriteStorage output;
    ReadLineSlot line_slots[read_line_memo_slots];
    PointLineSlot point_slots[point_line_memo_slots]; // for the passes before the conversion
    WrapSlot wrap_slots[wrap_memo_slots];
    BentLineSlot bent_line_slots[bent_line_memo_slots];
};

// Names the tool and the radius; never begins with "solid".
std::string binary_header_text(float radius) {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, radius);
    std::string header = "tubewrap " TUBEWRAP_VERSION ", bent onto a tube of radius ";
    header.append(digits, written.ptr);
    return header.substr(0, binary_header_size);
}

// A 3MF output's record and the bytes its triangles wait in, made only
// for such an output.
struct PackageStorage {
    PackageOutput package;
    char scratch[std::size_t{1} << 16];
};

// A run in progress: what each step leaves for the next.
struct Run {
    const RunRequest& request;
    RunStorage& storage;
    RunOutcome outcome;
    ByteReader input;
    InputShape shape{};
    Bend bend;
    EndOutlines outlines;
    RingWeld weld;
    RefinementPlan plan;
    bool refining = false;
    bool own_input = false;                // opened here, so closed here
    std::unique_ptr<PackageInput> package; // a 3MF input, opened
};

// Lets the input go before the output is put in place: the output may
// replace it, and a system may refuse to replace a file still open.
void close_input(Run& run) {
    if (run.package != nullptr) {
        close_package(*run.package);
        run.package.reset();
    }
    if (run.own_input) {
        close_reader(run.input);
        run.own_input = false;
    }
}

bool fail_input(Run& run, const InputFault& fault) {
    run.outcome.failure = RunFailure::input_fault;
    run.outcome.name = run.request.input_name;
    run.outcome.fault = fault;
    return false;
}

bool fail_package(Run& run, PackageFault&& package) {
    InputFault fault;
    fault.kind = FaultKind::package;
    fault.package = std::move(package);
    return fail_input(run, fault);
}

bool no_memory(Run& run) {
    run.outcome.failure = RunFailure::no_memory;
    return false;
}

bool fail_file(Run& run, std::string_view name, int error) {
    run.outcome.failure = RunFailure::file_error;
    run.outcome.name = name;
    run.outcome.error = error;
    return false;
}

// Whether the input is read more than once: to measure it, or to survey
// it before the conversion.
bool reads_twice(const RunRequest& request) {
    return request.tolerance > 0.0f || needs_extent(request.tube);
}

// 1. The input: the file, or standard input as it is. A run that reads
// its input twice first copies what cannot be read twice (standard input,
// a named pipe, a device) to an unnamed scratch file; memory stays flat
// whatever its size. Returns the descriptor, or -1 with the failure set.
int open_input(Run& run) {
    const RunRequest& request = run.request;
    int fd = standard_input;
    if (request.input != standard_stream) {
        fd = open_for_reading(std::string(request.input).c_str());
        if (fd < 0) {
            fail_file(run, request.input_name, -fd);
            return -1;
        }
        if (file_size(fd) >= 0) { // a regular file: read again from its start
            return fd;
        }
    }
    if (!reads_twice(request)) {
        return fd;
    }
    const int scratch = create_scratch_file();
    int error = scratch < 0 ? -scratch : 0;
    bool failed_reading = false;
    if (error == 0) {
        error = copy_stream(fd, scratch, run.storage.input.bytes, sizeof run.storage.input.bytes,
                            &failed_reading);
    }
    if (error == 0) {
        error = rewind_file(scratch);
    }
    if (fd != standard_input) {
        close_file(fd);
    }
    if (error == 0) {
        return scratch;
    }
    if (scratch >= 0) {
        close_file(scratch);
    }
    fail_file(run, request.input_name, error);
    if (!failed_reading) {
        run.outcome.failure = RunFailure::input_scratch_failed;
    }
    return -1;
}

// Why the output cannot be opened (`creating`) or put in place, in terms
// of what the user can change: the scratch folder, a folder for a file,
// a folder the new file cannot be made in.
bool fail_output(Run& run, const Destination& destination, int error, bool creating) {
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

// The output by the request: the file or stream it names, or the
// caller's memory. Returns 0 or the errno.
int open_run_output(Run& run, Destination& destination, bool count_unknown) {
    if (run.request.output_bytes != nullptr) {
        open_memory_destination(destination, *run.request.output_bytes, count_unknown,
                                run.storage.output);
        return 0;
    }
    return open_destination(destination, run.request.output, count_unknown, run.storage.output);
}

// Whether a new output can be given up unseen: a file put in place once
// complete, or memory.
bool output_given_up_unseen(const RunRequest& request) {
    return request.output_bytes != nullptr || output_is_replaced(request.output);
}

// The reading of text facets from the buffer for a pass before the
// conversion. Their memo may hold what an earlier pass kept: a line reads
// the same whatever the pass.
BufferedTextState buffered_text(Run& run) {
    return make_buffered_text_state(run.storage.point_slots, point_line_memo_slots);
}

// Starts the input again from its first byte, with its form found again;
// a package from its first facet.
bool restart_input(Run& run) {
    if (run.package != nullptr) {
        PackageFault fault;
        return restart_package(*run.package, fault) || fail_package(run, std::move(fault));
    }
    if (const int error = rewind_reader(run.input); error != 0) {
        return fail_file(run, run.request.input_name, error);
    }
    run.shape = detect_input_form(run.input, run.shape.size);
    return true;
}

// 2. The bend: from the request alone, or from the part's extent, found
// in a pass of its own, with a ring's outlines and the weld planned from
// them.
bool make_run_bend(Run& run) {
    const TubeRequest& tube = run.request.tube;
    PartExtent extent;
    if (needs_extent(tube)) {
        InputFault fault;
        BufferedTextState text = buffered_text(run);
        if (!measure_stl(run.input, run.shape, tube.axis, extent,
                         closes_ring(tube) ? &run.outlines : nullptr, fault, &text)) {
            return fail_input(run, fault);
        }
        if (!restart_input(run)) {
            return false;
        }
        if (!extent_is_finite(extent)) { // a record that is not finite: find it
            if (!check_stl(run.input, run.shape, fault)) {
                return fail_input(run, fault);
            }
            if (!restart_input(run)) {
                return false;
            }
        }
        run.outcome.width = part_width(extent);
    }
    run.bend = make_bend(tube, extent);
    if (run.bend.radius == 0.0f) {
        const bool sized_by_part = tube.size == TubeSize::angle || tube.size == TubeSize::fit;
        run.outcome.failure = sized_by_part && run.outcome.width == 0.0
                                  ? RunFailure::no_width
                                  : RunFailure::radius_out_of_range;
        run.outcome.name = run.request.input_name;
        return false;
    }
    if (run.bend.ring && !plan_ring_weld(run.outlines, run.weld, run.outcome.weld)) {
        run.outcome.failure = RunFailure::ring_refused;
        run.outcome.name = run.request.input_name;
        return false;
    }
    run.outcome.radius = run.bend.radius;
    return true;
}

// Whether the bend keeps the part sound, from the span of all its
// facets; false with the fold.
bool accept_span(Run& run, const PartSpan& span) {
    run.outcome.fold = check_fold(run.bend, span);
    if (run.outcome.fold.kind == FoldKind::none) {
        return true;
    }
    run.outcome.failure = RunFailure::bend_folds;
    run.outcome.name = run.request.input_name;
    return false;
}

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
    if (!restart_input(run)) {
        return false;
    }
    InputFault fault;
    if (!read_every_facet(run.input, run.shape, fault, AxisCornerTake{run.bend, span})) {
        return fail_input(run, fault);
    }
    return restart_input(run);
}

unsigned long long saturating_sum(unsigned long long a, unsigned long long b) {
    return a > std::numeric_limits<unsigned long long>::max() - b
               ? std::numeric_limits<unsigned long long>::max()
               : a + b;
}

void tell_pass(const Run& run, const PassStart& pass) {
    if (run.request.pass_started != nullptr) {
        run.request.pass_started(run.request.progress.context, pass);
    }
}

// The plan from the whole part's survey, or false with the refusal. A
// fold is told first: no tolerance mends it.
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
    const unsigned long long limit = run.request.max_facets;
    if (plan.coordinates_hold && plan.resolvable && plan.most_facets <= limit) {
        return true;
    }
    RefinementRefusal& refusal = run.outcome.refusal;
    refusal.reason = !plan.radius_holds       ? RefusalReason::tube_too_large
                     : !plan.coordinates_hold ? RefusalReason::coordinates_too_fine
                     : !plan.resolvable       ? RefusalReason::cuts_too_fine
                                              : RefusalReason::too_many_facets;
    refusal.most_facets = plan.most_facets;
    refusal.limit = limit;
    if (refusal.reason == RefusalReason::tube_too_large) { // the suggestion rounded down
        const double radius = fitting_radius(survey);
        refusal.fitting_radius =
            static_cast<float>(std::copysign(rounded_down(std::fabs(radius), 2), radius));
    }
    const double fitting = fitting_tolerance(survey, limit);
    refusal.fitting = fitting > 0.0 && std::isfinite(fitting) ? rounded_up_float(fitting, 2)
                                                              : static_cast<float>(fitting);
    run.outcome.failure = RunFailure::refinement_refused;
    run.outcome.name = run.request.input_name;
    return false;
}

// The survey pass of a refined run: the plan, or false with the fault or
// the refusal. Leaves the input restarted.
bool plan_run(Run& run) {
    tell_pass(run, {PassKind::survey, run.shape.size, 0, 0.0});
    PartSurvey survey = start_survey(run.bend.radius, run.request.tolerance);
    InputFault fault;
    BufferedTextState text = buffered_text(run);
    if (!survey_stl(run.input, run.shape, run.bend, survey, fault, &text, run.request.progress)) {
        return fail_input(run, fault);
    }
    return accept_plan(run, survey) && restart_input(run);
}

enum class OnePass {
    converted, // the part is bent and written, and the plan cuts no facet
    failed,    // the outcome says why
    two_passes_needed,
};

// A refined part from a file into a file, bent whole while it is
// surveyed: a fine mesh, whose facets the plan does not cut, then needs
// no second pass. Where the plan cuts a facet, or the output fails (so
// that a fault further on in the input is still reported first), the new
// file is given up and the input restarted for the two passes.
OnePass convert_in_one_pass(Run& run, ConversionSettings& settings, Destination& destination,
                            ConversionResult& result) {
    SpeculativeSurvey speculation{start_survey(run.bend.radius, run.request.tolerance)};
    settings.speculation = &speculation;
    result = convert_stl(run.input, run.shape, destination_writer(destination), settings);
    settings.speculation = nullptr;
    if (result.outcome == ConversionOutcome::input_error) {
        abandon_destination(destination);
        fail_input(run, result.fault);
        return OnePass::failed;
    }
    if (result.outcome == ConversionOutcome::completed) {
        if (!accept_plan(run, speculation.survey)) {
            abandon_destination(destination);
            return OnePass::failed;
        }
        if (speculation_won(speculation, run.plan)) {
            return OnePass::converted;
        }
    }
    abandon_destination(destination);
    return restart_input(run) ? OnePass::two_passes_needed : OnePass::failed;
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

// The title a 3MF output's model is given: the input file's name, without
// its folders or its extension.
std::string_view model_title(const RunRequest& request) {
    if (!request.input_in_memory && request.input == standard_stream) {
        return "part";
    }
    std::string_view name = request.input_in_memory ? request.input_name : request.input;
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return name.empty() ? "part" : name;
}

// 3. The conversion, in one pass or two, into the output put in place.
bool convert(Run& run) {
    const RunRequest& request = run.request;
    RunStorage& storage = run.storage;
    const OutputForm form = output_form(request, run.shape.form);
    const bool count_unknown = form == OutputForm::binary && (run.shape.form != InputForm::binary ||
                                                              run.refining || run.bend.ring);

    FusedTextState fused = make_fused_text_state(storage.line_slots, read_line_memo_slots);
    WrapMemo wraps = make_wrap_memo(storage.wrap_slots, wrap_memo_slots, run.bend.radius);
    BentLineMemo bent_lines = make_bent_line_memo(storage.bent_line_slots, bent_line_memo_slots);
    const std::string header = binary_header_text(run.bend.radius);
    ConversionSettings settings;
    settings.bend = run.bend;
    settings.output = form;
    settings.normals = request.normals;
    settings.path = FacetPath::buffered_where_possible;
    settings.memo = &fused;
    settings.wraps = &wraps;
    settings.vertex_lines = &bent_lines;
    settings.binary_header = header;
    settings.weld = run.bend.ring ? &run.weld : nullptr;
    std::unique_ptr<PackageStorage> package;
    if (form == OutputForm::three_mf) {
        package.reset(new (std::nothrow) PackageStorage);
        if (package == nullptr) {
            return no_memory(run);
        }
        settings.package = {&package->package,
                            run.package != nullptr
                                ? std::string_view(run.package->model.structure.unit)
                                : std::string_view("millimeter"),
                            model_title(request),
                            package->scratch,
                            sizeof package->scratch,
                            request.output_bytes != nullptr};
    }
    settings.progress = request.progress;
    settings.every_solid = true; // as the passes read them
    const PassStart whole{PassKind::conversion, run.shape.size, 0, 0.0};

    ConversionResult result;
    Destination one_pass;
    Destination two_passes;
    one_pass.name = two_passes.name = request.output_name;
    Destination* destination = &two_passes;
    OnePass first = OnePass::two_passes_needed;
    // Only a file can be read again, and only a new file given up unseen.
    if (run.refining && run.shape.size >= 0 && output_given_up_unseen(request) &&
        open_run_output(run, one_pass, count_unknown) == 0) {
        tell_pass(run, whole);
        first = convert_in_one_pass(run, settings, one_pass, result);
        if (first == OnePass::failed) {
            return false;
        }
        if (first == OnePass::converted) {
            destination = &one_pass;
        }
    }
    if (first == OnePass::two_passes_needed) {
        if (run.refining && !plan_run(run)) {
            return false;
        }
        if (const int error = open_run_output(run, two_passes, count_unknown); error != 0) {
            return fail_output(run, two_passes, error, true);
        }
        const unsigned long long expected = run.plan.expected_facets;
        tell_pass(run, run.refining ? PassStart{PassKind::refined_conversion, run.shape.size,
                                                expected, expected_output_bytes(form, expected)}
                                    : whole);
        settings.cuts = run.refining ? &run.plan.planes : nullptr;
        result = convert_stl(run.input, run.shape, destination_writer(two_passes), settings);
    }
    close_input(run);
    run.outcome.facets_read = result.facets_read;
    run.outcome.facets_written = result.facets_written;
    run.outcome.solids = result.solids;
    run.outcome.input_form = run.shape.form;
    run.outcome.output_form = form;
    if (result.outcome == ConversionOutcome::input_error) {
        abandon_destination(*destination);
        return fail_input(run, result.fault);
    }
    if (!accept_span(run, result.span)) { // bent whole, with no survey before
        abandon_destination(*destination);
        return false;
    }
    if (form == OutputForm::binary && result.facets_written > binary_facets_max) {
        abandon_destination(*destination);
        run.outcome.failure = RunFailure::too_many_for_binary;
        run.outcome.name = destination->name;
        return false;
    }
    if (const int error = finish_destination(*destination, result.facets_written,
                                             storage.input.bytes, sizeof storage.input.bytes);
        error != 0) {
        return fail_output(run, *destination, error, false);
    }
    run.outcome.refined = run.refining;
    run.outcome.deviation = run.plan.deviation;
    return true;
}

// A package is read at offsets, so one from a stream is first copied to a
// scratch file: the bytes already buffered, then the rest.
bool keep_package_in_file(Run& run) {
    const int scratch = create_scratch_file();
    int error = scratch < 0 ? -scratch : 0;
    bool failed_reading = false;
    if (error == 0) {
        error = write_all_at(scratch, 0, run.input.buffer + run.input.pos,
                             run.input.end - run.input.pos);
    }
    if (error == 0) {
        error = seek_file(scratch, static_cast<long long>(run.input.end - run.input.pos));
    }
    if (error == 0) {
        error = copy_stream(run.input.fd, scratch, run.storage.input.bytes,
                            sizeof run.storage.input.bytes, &failed_reading);
    }
    close_input(run);
    if (error != 0) {
        if (scratch >= 0) {
            close_file(scratch);
        }
        fail_file(run, run.request.input_name, error);
        if (!failed_reading) {
            run.outcome.failure = RunFailure::input_scratch_failed;
        }
        return false;
    }
    run.input = make_fd_reader(scratch, run.storage.input);
    run.own_input = true;
    run.shape.size = file_size(scratch);
    return true;
}

// A 3MF input: its package opened, its model's structure read.
bool open_package_input(Run& run) {
    const RunRequest& request = run.request;
    if (!request.input_in_memory && run.shape.size < 0 && !keep_package_in_file(run)) {
        return false;
    }
    run.package.reset(new (std::nothrow) PackageInput);
    if (run.package == nullptr) {
        return no_memory(run);
    }
    PackageFault fault;
    if (!(request.input_in_memory ? open_package_memory(*run.package, request.input_bytes, fault)
                                  : open_package(*run.package, run.input.fd, fault))) {
        close_package(*run.package);
        run.package.reset();
        return fail_package(run, std::move(fault));
    }
    run.shape.package = run.package.get();
    return true;
}

void run_in(Run& run) {
    const RunRequest& request = run.request;
    long long size = static_cast<long long>(request.input_bytes.size());
    if (request.output_bytes != nullptr) { // nothing of an earlier run stays
        request.output_bytes->clear();
    }
    if (request.input_in_memory) { // read again from its start as a file is
        run.input = make_memory_reader(request.input_bytes, run.storage.input);
    } else {
        const int fd = open_input(run);
        if (fd < 0) {
            return;
        }
        run.own_input = fd != standard_input;
        run.input = make_fd_reader(fd, run.storage.input);
        size = file_size(fd);
        if (run.own_input && size >= 0) { // opened here, so at its start
            read_through_views(run.input, size);
        }
    }
    run.shape = detect_input_form(run.input, size);
    if (run.shape.form == InputForm::three_mf && !open_package_input(run)) {
        // the outcome says why
    } else if (run.shape.form == InputForm::damaged_binary) {
        InputFault fault;
        describe_damaged_binary({run.input.buffer + run.input.pos, run.input.end - run.input.pos},
                                size, fault);
        fail_input(run, fault);
    } else if (make_run_bend(run)) {
        run.refining = request.tolerance > 0.0f;
        convert(run);
    }
    close_input(run);
}

} // namespace

RunOutcome run_conversion(const RunRequest& request) {
    void* reserved = reserve_run_memory(sizeof(RunStorage));
    if (reserved == nullptr) {
        RunOutcome outcome;
        outcome.failure = RunFailure::no_memory;
        return outcome;
    }
    RunOutcome outcome;
    {
        Run run{
            request, *static_cast<RunStorage*>(reserved), {}, {}, {}, {}, {}, {}, {}, false, false,
            nullptr};
        run_in(run);
        outcome = run.outcome;
    }
    release_run_memory(reserved, sizeof(RunStorage));
    return outcome;
}

} // namespace tubewrap
