#include "app/command_line.h"

#include "app/exit_status.h"
#include "app/messages.h"
#include "app/progress.h"
#include "conversion/part_survey.h"
#include "conversion/stl_conversion.h"
#include "io/output_file.h"
#include "number/number_reading.h"
#include "platform/os.h"
#include "refine/refinement_plan.h"
#include "stl/binary/binary_reader.h"
#include "stl/binary/binary_writer.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

namespace tubewrap {

namespace {

constexpr std::string_view standard_stream = "-";

constexpr std::size_t errors_capacity = 4096;

constexpr unsigned long long default_max_facets = 100'000'000;
constexpr unsigned long long binary_facets_max = 0xffff'ffff;

struct CommandOptions {
    std::string radius_text;
    std::string tolerance_text = "0.01";
    std::string max_facets_text = std::to_string(default_max_facets);
    bool ascii = false;
    bool binary = false;
    bool keep_normals = false;
    bool quiet = false;
    std::string input;
    std::string output;
};

struct Command {
    CommandOptions options;
    float radius = 0.0f;
    float tolerance = 0.0f; // 0: no refinement
    unsigned long long max_facets = default_max_facets;
};

// Everything the run needs, reserved in one piece before it starts (see
// the dialogue's storage for why it is not static).
struct CommandStorage {
    char errors[errors_capacity];
    ReadStorage input;
    WriteStorage output;
    ReadLineSlot line_slots[read_line_memo_slots];
    WrapSlot wrap_slots[wrap_memo_slots];
    BentLineSlot vertex_line_slots[bent_line_memo_slots];
};

void write_error_now(std::string_view text) {
    write_some(standard_error, text.data(), text.size());
}

// A number by the typed radius's number rule, but the whole argument must
// be that number. Returns "" or why not.
std::string number_fault(const std::string& text, float& value) {
    ByteReader in = make_memory_reader(text);
    const NumberReading reading = read_number(in);
    const bool whole = !text.empty() && !is_whitespace(text.front()) && peek_byte(in) < 0;
    if (reading.status == NumberStatus::out_of_range && whole) {
        return "beyond single precision range";
    }
    if (reading.status != NumberStatus::number || !whole) {
        return "expected a number";
    }
    value = reading.value;
    return "";
}

std::string radius_fault(const std::string& text, float& radius) {
    float value = 0.0f;
    if (std::string why = number_fault(text, value); !why.empty()) {
        return why == "expected a number" ? why : "the tube radius is " + why;
    }
    if (value == 0.0f) {
        return "a tube radius of 0 cannot bend the part";
    }
    radius = value;
    return "";
}

std::string tolerance_fault(const std::string& text, float& tolerance) {
    float value = 0.0f;
    if (std::string why = number_fault(text, value); !why.empty()) {
        return why == "expected a number" ? why : "the tolerance is " + why;
    }
    if (value < 0.0f) {
        return "a tolerance cannot be negative";
    }
    tolerance = value;
    return "";
}

std::string max_facets_fault(const std::string& text, unsigned long long& count) {
    const char* end = text.data() + text.size();
    const auto read = std::from_chars(text.data(), end, count);
    if (read.ec == std::errc::result_out_of_range) {
        return "too large";
    }
    if (read.ec != std::errc{} || read.ptr != end || count == 0) {
        return "expected a whole number above 0";
    }
    return "";
}

int usage_error(const std::string& what) {
    std::string text = "tubewrap: " + what + "\n";
    text += command_usage_text;
    text += "Try 'tubewrap --help' for more.\n";
    write_error_now(text);
    return exit_usage_error;
}

// Fills `command`; returns -1 to go on, or the exit status (0 after
// --help or --version).
int parse_command_line(int argc, char** argv, Command& command) {
    CommandOptions& o = command.options;
    CLI::App app{"Bends a flat part onto a tube: reads a triangle mesh (STL, binary or ASCII), "
                 "wraps every vertex around a cylinder whose axis runs parallel to Y, and "
                 "writes the bent mesh. Without arguments, runs the dialogue between test.stl "
                 "and test3.stl.",
                 "tubewrap"};
    app.set_version_flag("--version", "tubewrap " TUBEWRAP_VERSION);
    // CLI11 takes "/name" for an option on Windows, but there it may be a
    // path from the drive's root.
    app.allow_windows_style_options(false);
    app.add_option("-r,--radius", o.radius_text, "Radius of the tube, in the part's units")
        ->required()
        ->type_name("RADIUS");
    app.add_option("-t,--tolerance", o.tolerance_text,
                   "Cut facets so that the bent part is within this distance of the exact "
                   "bend (0: bend each facet whole)")
        ->type_name("TOLERANCE")
        ->default_str(o.tolerance_text);
    app.add_option("--max-facets", o.max_facets_text,
                   "Refuse, before writing, a refinement that could write more facets")
        ->type_name("N")
        ->default_str(o.max_facets_text);
    CLI::Option* ascii = app.add_flag("--ascii", o.ascii, "Write ASCII STL");
    CLI::Option* binary = app.add_flag("--binary", o.binary, "Write binary STL");
    ascii->excludes(binary);
    binary->excludes(ascii);
    app.add_flag("--keep-normals", o.keep_normals,
                 "Write the normals as read, instead of computing them from the bent vertices");
    app.add_flag("-q,--quiet", o.quiet, "No summary line or progress bar on standard error");
    app.add_option("INPUT", o.input, "The part to bend, or - for standard input")
        ->required()
        ->type_name("");
    app.add_option("OUTPUT", o.output,
                   "Where the bent part goes, or - for standard output; may be INPUT")
        ->required()
        ->type_name("");
    app.footer("The output form is the input's unless --ascii or --binary says otherwise.\n"
               "Exit status: 0 on success, 1 when the conversion fails (OUTPUT is then left\n"
               "as it was), 2 for a usage error.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return app.exit(error); // --help or --version, on standard output
        }
        return usage_error(error.what());
    }
    if (const std::string why = radius_fault(o.radius_text, command.radius); !why.empty()) {
        return usage_error("invalid radius \"" + o.radius_text + "\": " + why);
    }
    if (const std::string why = tolerance_fault(o.tolerance_text, command.tolerance);
        !why.empty()) {
        return usage_error("invalid tolerance \"" + o.tolerance_text + "\": " + why);
    }
    if (const std::string why = max_facets_fault(o.max_facets_text, command.max_facets);
        !why.empty()) {
        return usage_error("invalid facet limit \"" + o.max_facets_text + "\": " + why);
    }
    return -1;
}

// Shortest digits that read back as the value: "30", "25.5".
std::string_view float_text(float value, char (&digits)[32]) {
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    return {digits, static_cast<std::size_t>(written.ptr - digits)};
}

// Names the tool and the radius; never begins with "solid".
std::string binary_header_text(float radius) {
    char digits[32];
    std::string header = "tubewrap " TUBEWRAP_VERSION ", bent onto a tube of radius ";
    header += float_text(radius, digits);
    return header.substr(0, binary_header_size);
}

// Where the mesh goes, and how its binary count is put right afterwards.
struct Destination {
    std::string_view name;
    bool streamed = false;   // standard output, or a device or pipe by its path
    int stream_fd = -1;      // that stream
    OutputFile file;         // a path replaced
    ByteWriter stream;       // the stream, or its scratch file
    int scratch = -1;        // binary text-to-pipe: the mesh waits here
    long long count_at = -1; // where the count is rewritten, -1 if never
    ByteWriter& writer() { return streamed ? stream : file.writer; }
};

// Whether the output is a file put in place once complete, which can be
// given up unseen; else it is a stream (standard output, /dev/null, a
// named pipe), written as it goes.
bool output_is_replaced(const std::string& output) {
    return output != standard_stream && !names_a_stream(output.c_str());
}

int open_destination(Destination& d, const Command& command, bool count_unknown,
                     CommandStorage& storage) {
    const std::string& output = command.options.output;
    if (output_is_replaced(output)) {
        d.name = output;
        const int error = create_output_file(d.file, output.c_str(), storage.output);
        d.count_at = count_unknown ? binary_count_offset : -1;
        return error;
    }
    d.streamed = true;
    if (output == standard_stream) {
        d.name = standard_output_name;
        d.stream_fd = standard_output;
    } else {
        // A device or pipe is written, never replaced: putting a new file
        // in the place of /dev/null would break what else uses it.
        d.name = output;
        d.stream_fd = open_stream_for_writing(output.c_str());
        if (d.stream_fd < 0) {
            return -d.stream_fd;
        }
    }
    int fd = d.stream_fd;
    if (count_unknown) {
        const long long position = rewritable_position(d.stream_fd);
        if (position >= 0) {
            d.count_at = position + binary_count_offset;
        } else {
            // A pipe cannot be rewound: the mesh waits in a scratch file
            // until its count is known.
            d.scratch = create_scratch_file();
            if (d.scratch < 0) {
                return -d.scratch;
            }
            fd = d.scratch;
            d.count_at = binary_count_offset;
        }
    }
    d.stream = make_fd_writer(fd, storage.output);
    return 0;
}

void abandon_destination(Destination& d) {
    if (!d.streamed) {
        discard_output_file(d.file);
        return;
    }
    if (d.scratch >= 0) {
        close_file(d.scratch);
    }
    if (d.stream_fd != standard_output) {
        close_file(d.stream_fd);
    }
}

int put_count(int fd, long long at, unsigned long long count) {
    char bytes[4];
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((count >> (8 * i)) & 0xff);
    }
    return write_all_at(fd, at, bytes, sizeof bytes);
}

// Copies what is left of `from` to `to` through `buffer`.
int copy_stream(int from, int to, char* buffer, std::size_t capacity) {
    for (;;) {
        const long n = read_some(from, buffer, capacity);
        if (n < 0) {
            return static_cast<int>(-n);
        }
        if (n == 0) {
            return 0;
        }
        for (long done = 0; done < n;) {
            const long w = write_some(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                return static_cast<int>(-w);
            }
            done += w;
        }
    }
}

// Copies the scratch file to the stream through `buffer`.
int copy_scratch(int scratch, int to, char* buffer, std::size_t capacity) {
    if (const int error = rewind_file(scratch); error != 0) {
        return error;
    }
    return copy_stream(scratch, to, buffer, capacity);
}

// Puts the complete mesh in place; returns 0 or the errno.
int finish_destination(Destination& d, unsigned long long count, CommandStorage& storage) {
    ByteWriter& writer = d.writer();
    if (!flush_writer(writer)) {
        abandon_destination(d);
        return writer.error;
    }
    if (d.count_at >= 0) {
        if (const int error = put_count(writer.fd, d.count_at, count); error != 0) {
            abandon_destination(d);
            return error;
        }
    }
    if (!d.streamed) {
        return commit_output_file(d.file);
    }
    int error = 0;
    if (d.scratch >= 0) {
        error =
            copy_scratch(d.scratch, d.stream_fd, storage.input.bytes, sizeof storage.input.bytes);
        close_file(d.scratch);
    }
    if (d.stream_fd != standard_output) {
        const int closed = close_file(d.stream_fd);
        error = error != 0 ? error : closed;
    }
    return error;
}

void show_summary(ByteWriter& errors, const ConversionResult& result, const Command& command,
                  const RefinementPlan* plan, std::chrono::steady_clock::duration elapsed) {
    char digits[32];
    show_text(errors, "tubewrap: ");
    show_count(errors, result.facets_read);
    show_text(errors, " facets read, ");
    show_count(errors, result.facets_written);
    show_text(errors, " written, radius ");
    show_text(errors, float_text(command.radius, digits));
    if (plan != nullptr) {
        show_text(errors, ", within ");
        show_real(errors, rounded_up(plan->deviation, 3));
        show_text(errors, " of the exact bend");
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const auto written =
        std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 2);
    show_text(errors, ", ");
    show_text(errors, {digits, static_cast<std::size_t>(written.ptr - digits)});
    show_text(errors, " s\n");
}

// The input's descriptor: the file, or standard input as it is. A refined
// run reads its input twice, so standard input is first copied to an
// unnamed scratch file; memory stays flat whatever its size. Returns the
// descriptor or -errno.
int open_input(const Command& command, bool from_standard_input, CommandStorage& storage) {
    if (!from_standard_input) {
        return open_for_reading(command.options.input.c_str());
    }
    if (command.tolerance == 0.0f) {
        return standard_input;
    }
    const int scratch = create_scratch_file();
    if (scratch < 0) {
        return scratch;
    }
    int error =
        copy_stream(standard_input, scratch, storage.input.bytes, sizeof storage.input.bytes);
    if (error == 0) {
        error = rewind_file(scratch);
    }
    if (error != 0) {
        close_file(scratch);
        return -error;
    }
    return scratch;
}

// The plan from the whole part's survey, or false once the refusal is
// shown.
bool accept_plan(const Command& command, const PartSurvey& survey, std::string_view input_name,
                 ByteWriter& errors, RefinementPlan& plan) {
    plan = plan_refinement(survey);
    if (!plan.coordinates_hold || !plan.resolvable || plan.most_facets > command.max_facets) {
        RefinementRefusal refusal;
        refusal.reason = !plan.coordinates_hold ? RefusalReason::coordinates_too_fine
                         : !plan.resolvable     ? RefusalReason::cuts_too_fine
                                                : RefusalReason::too_many_facets;
        refusal.most_facets = plan.most_facets;
        refusal.limit = command.max_facets;
        refusal.fitting = fitting_tolerance(survey, command.max_facets);
        show_refinement_refused(errors, input_name, command.tolerance, refusal);
        return false;
    }
    return true;
}

// Starts the input again from its first byte, with its form found again;
// false once the failure is shown.
bool restart_input(ByteReader& input, InputShape& shape, std::string_view input_name,
                   ByteWriter& errors) {
    if (const int error = rewind_reader(input); error != 0) {
        show_command_error(errors, input_name, error_text(error));
        return false;
    }
    shape = detect_input_form(input, shape.size);
    return true;
}

// The first pass of a refined run: the plan, or false once the fault or
// the refusal is shown. Leaves the input restarted.
bool plan_run(const Command& command, ByteReader& input, InputShape& shape,
              std::string_view input_name, ByteWriter& errors, RefinementPlan& plan) {
    PartSurvey survey = start_survey(command.radius, command.tolerance);
    InputFault fault;
    if (!survey_stl(input, shape, survey, fault)) {
        show_command_fault(errors, input_name, fault);
        return false;
    }
    return accept_plan(command, survey, input_name, errors, plan) &&
           restart_input(input, shape, input_name, errors);
}

enum class OnePass {
    converted, // the part is bent and written, and the plan cuts no facet
    failed,    // the fault or refusal is shown
    two_passes_needed,
};

// A refined binary part from a file into a file, bent whole while it is
// surveyed: a fine mesh, whose facets the plan does not cut, then needs
// no second pass. Where the plan cuts a facet, or the output fails (so
// that a fault further on in the input is still reported first), the new
// file is given up and the input restarted for the two passes.
OnePass convert_in_one_pass(const Command& command, ByteReader& input, InputShape& shape,
                            std::string_view input_name, ByteWriter& errors,
                            ConversionSettings& settings, Destination& destination,
                            ConversionResult& result, RefinementPlan& plan) {
    SpeculativeSurvey speculation{start_survey(command.radius, command.tolerance)};
    settings.speculation = &speculation;
    result = convert_stl(input, shape, destination.writer(), settings);
    settings.speculation = nullptr;
    if (result.outcome == ConversionOutcome::input_error) {
        abandon_destination(destination);
        show_command_fault(errors, input_name, result.fault);
        return OnePass::failed;
    }
    if (result.outcome == ConversionOutcome::completed) {
        if (!accept_plan(command, speculation.survey, input_name, errors, plan)) {
            abandon_destination(destination);
            return OnePass::failed;
        }
        if (speculation_won(speculation, plan)) {
            return OnePass::converted;
        }
    }
    abandon_destination(destination);
    return restart_input(input, shape, input_name, errors) ? OnePass::two_passes_needed
                                                           : OnePass::failed;
}

int run_command(const Command& command, CommandStorage& storage) {
    const auto start = std::chrono::steady_clock::now();
    const CommandOptions& o = command.options;
    ByteWriter errors = make_fd_writer(standard_error, storage.errors, errors_capacity);
    errors.flush_every_text = true;

    const bool from_standard_input = o.input == standard_stream;
    const std::string_view input_name = from_standard_input ? standard_input_name : o.input;
    const int fd = open_input(command, from_standard_input, storage);
    if (fd < 0) {
        show_command_error(errors, input_name, error_text(-fd));
        return exit_failure;
    }
    const bool own_input = fd != standard_input;
    ByteReader input = make_fd_reader(fd, storage.input);
    const long long size = file_size(fd);
    if (own_input && size >= 0) { // opened here, so at its start
        prepare_view_fault_text(input_name);
        read_through_views(input, size);
    }
    InputShape shape = detect_input_form(input, size);
    if (shape.form == StlForm::damaged_binary) {
        InputFault fault;
        describe_damaged_binary({input.buffer + input.pos, input.end - input.pos}, size, fault);
        show_command_fault(errors, input_name, fault);
        return exit_failure;
    }
    const bool refining = command.tolerance > 0.0f;
    const OutputForm form = o.ascii                         ? OutputForm::ascii
                            : o.binary                      ? OutputForm::binary
                            : shape.form == StlForm::binary ? OutputForm::binary
                                                            : OutputForm::ascii;
    const bool count_unknown =
        form == OutputForm::binary && (shape.form == StlForm::ascii || refining);

    FusedTextState memo = make_fused_text_state(storage.line_slots, read_line_memo_slots);
    WrapMemo wraps = make_wrap_memo(storage.wrap_slots, wrap_memo_slots, command.radius);
    BentLineMemo vertex_lines =
        make_bent_line_memo(storage.vertex_line_slots, bent_line_memo_slots);
    const std::string header = binary_header_text(command.radius);
    ProgressBar bar{&errors, size, -1};
    ConversionSettings settings;
    settings.radius = command.radius;
    settings.output = form;
    settings.normals = o.keep_normals ? NormalSource::as_read : NormalSource::from_bent_vertices;
    settings.path = FacetPath::buffered_where_possible;
    settings.memo = &memo;
    settings.wraps = &wraps;
    settings.vertex_lines = &vertex_lines;
    settings.binary_header = header;
    if (!o.quiet && is_terminal(standard_error) && size >= progress_bar_threshold) {
        settings.progress = {draw_progress, &bar};
    }

    RefinementPlan plan;
    ConversionResult result;
    Destination one_pass;
    Destination two_passes;
    Destination* destination = &two_passes;
    OnePass first = OnePass::two_passes_needed;
    // Only a file can be read again, and only a new file given up unseen.
    if (refining && shape.form == StlForm::binary && size >= 0 && output_is_replaced(o.output) &&
        open_destination(one_pass, command, count_unknown, storage) == 0) {
        first = convert_in_one_pass(command, input, shape, input_name, errors, settings, one_pass,
                                    result, plan);
        clear_progress(bar);
        if (first == OnePass::failed) {
            return exit_failure;
        }
        if (first == OnePass::converted) {
            destination = &one_pass;
        }
    }
    if (first == OnePass::two_passes_needed) {
        if (refining && !plan_run(command, input, shape, input_name, errors, plan)) {
            return exit_failure;
        }
        if (const int error = open_destination(two_passes, command, count_unknown, storage);
            error != 0) {
            show_command_error(errors, o.output, error_text(error));
            return exit_failure;
        }
        settings.cuts = refining ? &plan.planes : nullptr;
        result = convert_stl(input, shape, two_passes.writer(), settings);
        clear_progress(bar);
    }
    if (own_input) {
        close_reader(input);
    }
    if (result.outcome == ConversionOutcome::input_error) {
        abandon_destination(*destination);
        show_command_fault(errors, input_name, result.fault);
        return exit_failure;
    }
    if (form == OutputForm::binary && result.facets_written > binary_facets_max) {
        abandon_destination(*destination);
        show_command_error(errors, destination->name,
                           "more facets than binary STL can count; --ascii can hold them");
        return exit_failure;
    }
    if (const int error = finish_destination(*destination, result.facets_written, storage);
        error != 0) {
        show_command_error(errors, destination->name, error_text(error));
        return exit_failure;
    }
    if (!o.quiet) {
        show_summary(errors, result, command, refining ? &plan : nullptr,
                     std::chrono::steady_clock::now() - start);
    }
    return exit_success;
}

} // namespace

int run_command_line(int argc, char** argv) {
    // A closed pipe or a file-size limit must show as a failed write, not
    // end the run half-way.
    ignore_write_signals();
    Command command;
    if (const int status = parse_command_line(argc, argv, command); status >= 0) {
        return status;
    }
    void* reserved = reserve_run_memory(sizeof(CommandStorage));
    if (reserved == nullptr) {
        write_error_now("tubewrap: not enough memory to run\n");
        return exit_failure;
    }
    return run_command(command, *static_cast<CommandStorage*>(reserved));
}

} // namespace tubewrap
