#include "app/command_line.h"

#include "app/exit_status.h"
#include "app/messages.h"
#include "app/progress.h"
#include "conversion/destination.h"
#include "conversion/run_conversion.h"
#include "number/number_reading.h"
#include "platform/os.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tubewrap {

namespace {

constexpr std::size_t errors_capacity = 4096;

struct CommandOptions {
    std::string radius_text;
    std::string diameter_text;
    std::string angle_text;
    bool fit = false;
    bool inside = false;
    bool center = false;
    bool on_surface = false;
    std::string axis = "y";
    std::string tolerance_text = "0.01";
    std::string max_facets_text = std::to_string(default_max_facets);
    bool ascii = false;
    bool binary = false;
    bool three_mf = false;
    bool keep_normals = false;
    bool quiet = false;
    std::string input;
    std::string output;
};

struct Command {
    CommandOptions options;
    TubeRequest tube;
    float tolerance = 0.0f; // 0: no refinement
    unsigned long long max_facets = default_max_facets;
    OutputChoice form = OutputChoice::as_input;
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

// A number that `check` accepts: "" or why not, with `what` ("the
// angle") named where it is beyond single precision.
template <class Check>
std::string checked_fault(const std::string& text, std::string_view what, Check check,
                          float& result) {
    float value = 0.0f;
    if (std::string why = number_fault(text, value); !why.empty()) {
        return why == "expected a number" ? why : std::string(what) + " is " + why;
    }
    if (std::string why = check(value); !why.empty()) {
        return why;
    }
    result = value;
    return "";
}

// A radius or a diameter: any sign (negative lines the inside), not 0.
std::string size_fault(const std::string& text, std::string_view what, float& size) {
    return checked_fault(
        text, "the tube " + std::string(what),
        [&](float value) {
            return value == 0.0f ? "a tube " + std::string(what) + " of 0 cannot bend the part"
                                 : std::string();
        },
        size);
}

std::string angle_fault(const std::string& text, float& degrees) {
    return checked_fault(
        text, "the angle",
        [](float value) {
            return value > 0.0f && value <= 360.0f
                       ? std::string()
                       : std::string("the angle must be above 0 and at most 360 degrees");
        },
        degrees);
}

std::string tolerance_fault(const std::string& text, float& tolerance) {
    return checked_fault(
        text, "the tolerance",
        [](float value) {
            return value < 0.0f ? std::string("a tolerance cannot be negative") : std::string();
        },
        tolerance);
}

// A whole number in decimal digits, with or without a point and an
// exponent ("10000000", "1e7", "2.5e7"): its digits, no leading zero ("0"
// for zero), or "" where the text is not one. Done on the digits, so that
// no fraction rounds away unseen.
std::string whole_number_digits(const std::string& text) {
    const std::size_t e = text.find_first_of("eE");
    long long exponent = 0;
    if (e != std::string::npos) {
        const char* first = text.data() + e + 1;
        const char* last = text.data() + text.size();
        first += first != last && *first == '+' ? 1 : 0;
        int read_exponent = 0;
        const auto read = std::from_chars(first, last, read_exponent);
        if (read.ec != std::errc{} || read.ptr != last) {
            return "";
        }
        exponent = read_exponent;
    }
    const std::string mantissa = text.substr(0, e);
    const std::size_t point = mantissa.find('.');
    std::string digits = mantissa.substr(0, point);
    // Where the point falls among the digits, once the exponent moved it.
    long long at = static_cast<long long>(digits.size()) + exponent;
    if (point != std::string::npos) {
        digits += mantissa.substr(point + 1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return "";
    }
    const std::size_t leading = std::min(digits.find_first_not_of('0'), digits.size());
    digits.erase(0, leading);
    at -= static_cast<long long>(leading);
    if (digits.empty()) {
        return "0";
    }
    if (at > 40) { // far beyond any count; the digits need not be spelled out
        return std::string(41, '9');
    }
    if (at <= 0 ||
        digits.find_first_not_of('0', static_cast<std::size_t>(at)) != std::string::npos) {
        return ""; // a fraction
    }
    digits.resize(static_cast<std::size_t>(at), '0');
    return digits;
}

std::string max_facets_fault(const std::string& text, unsigned long long& count) {
    const std::string digits = whole_number_digits(text);
    if (digits.empty() || digits == "0") {
        return "expected a whole number above 0";
    }
    const char* end = digits.data() + digits.size();
    const auto read = std::from_chars(digits.data(), end, count);
    return read.ec == std::errc{} ? "" : "too large";
}

// The tube from the size options, of which exactly one is given; "" or
// why not.
std::string tube_fault(const CommandOptions& o, TubeRequest& tube) {
    const int sizes = static_cast<int>(!o.radius_text.empty()) +
                      static_cast<int>(!o.diameter_text.empty()) +
                      static_cast<int>(!o.angle_text.empty()) + static_cast<int>(o.fit);
    if (sizes != 1) {
        return sizes == 0 ? "the tube's size is needed: one of -r, -d, --angle or --fit"
                          : "give the tube's size once: one of -r, -d, --angle or --fit";
    }
    std::string why;
    if (!o.radius_text.empty()) {
        tube.size = TubeSize::radius;
        why = size_fault(o.radius_text, "radius", tube.value);
        why = why.empty() ? why : "invalid radius \"" + o.radius_text + "\": " + why;
    } else if (!o.diameter_text.empty()) {
        tube.size = TubeSize::diameter;
        why = size_fault(o.diameter_text, "diameter", tube.value);
        why = why.empty() ? why : "invalid diameter \"" + o.diameter_text + "\": " + why;
    } else if (!o.angle_text.empty()) {
        tube.size = TubeSize::angle;
        why = angle_fault(o.angle_text, tube.value);
        why = why.empty() ? why : "invalid angle \"" + o.angle_text + "\": " + why;
    } else {
        tube.size = TubeSize::fit;
    }
    if (!why.empty()) {
        return why;
    }
    if (o.inside && tube.value < 0.0f) {
        return "--inside takes a positive size (a negative one already lines the inside)";
    }
    if (o.axis != "x" && o.axis != "y") {
        return "invalid axis \"" + o.axis + "\": expected x or y";
    }
    tube.inside = o.inside;
    tube.axis = o.axis == "x" ? TubeAxis::x : TubeAxis::y;
    tube.center = o.center;
    tube.on_surface = o.on_surface;
    return "";
}

// Whether the path ends in the extension (".3mf"), in any letter case.
bool has_extension(std::string_view path, std::string_view extension) {
    if (path.size() < extension.size()) {
        return false;
    }
    const std::string_view end = path.substr(path.size() - extension.size());
    return std::equal(end.begin(), end.end(), extension.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// The output's form: a flag, or the output's extension; "" or why not.
std::string form_fault(const CommandOptions& o, OutputChoice& form) {
    const bool named_3mf = o.output != standard_stream && has_extension(o.output, ".3mf");
    if (named_3mf && (o.ascii || o.binary)) {
        return std::string(o.ascii ? "--ascii" : "--binary") + " writes STL, but \"" + o.output +
               "\" is named for 3MF: name it .stl, or leave out " +
               (o.ascii ? "--ascii" : "--binary");
    }
    form = o.ascii                   ? OutputChoice::ascii
           : o.binary                ? OutputChoice::binary
           : o.three_mf || named_3mf ? OutputChoice::three_mf
           : o.output != standard_stream && has_extension(o.output, ".stl")
               ? OutputChoice::stl
               : OutputChoice::as_input;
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
    CLI::App app{"Bends a flat part onto a tube: reads a triangle mesh (STL, binary or ASCII, "
                 "or 3MF), "
                 "wraps it around a cylinder whose axis runs parallel to Y (or X), and writes "
                 "the bent mesh. The part lies flat with x around the tube, y along it and z "
                 "its height above the surface; outside the tube its top faces away from the "
                 "axis, inside (--inside, or a negative size) towards it. Without arguments, "
                 "runs the dialogue between test.stl and test3.stl.",
                 "tubewrap"};
    app.set_version_flag("--version", "tubewrap " TUBEWRAP_VERSION);
    // CLI11 takes "/name" for an option on Windows, but there it may be a
    // path from the drive's root.
    app.allow_windows_style_options(false);
    CLI::Option* radius =
        app.add_option("-r,--radius", o.radius_text, "Radius of the tube, in the part's units")
            ->type_name("RADIUS");
    CLI::Option* diameter =
        app.add_option("-d,--diameter", o.diameter_text, "Diameter of the tube (-r of half)")
            ->type_name("DIAMETER");
    CLI::Option* angle = app.add_option("--angle", o.angle_text,
                                        "The tube's radius such that the part's width covers "
                                        "this many degrees of it (above 0, at most 360)")
                             ->type_name("DEGREES");
    CLI::Option* fit = app.add_flag("--fit", o.fit,
                                    "The part's width once around the tube, its two ends "
                                    "joined into one closed ring");
    const std::vector<CLI::Option*> sizes = {radius, diameter, angle, fit};
    for (CLI::Option* size : sizes) {
        for (CLI::Option* other : sizes) {
            if (other != size) {
                size->excludes(other);
            }
        }
    }
    app.add_flag("--inside", o.inside,
                 "Line the inside of the tube: the part's top faces the axis (as a negative "
                 "radius does)");
    app.add_option("--axis", o.axis,
                   "The axis the tube runs along: y (x goes around) or x (y goes around)")
        ->type_name("x|y")
        ->default_str("y");
    app.add_flag("--center", o.center,
                 "Move the part along the bend so that its width is centred where it touches "
                 "the tube");
    app.add_flag("--on-surface", o.on_surface,
                 "Move the part up or down so that its lowest point rests on the tube");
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
    CLI::Option* three_mf =
        app.add_flag("--3mf", o.three_mf, "Write a 3MF package (as an OUTPUT ending in .3mf does)");
    const std::vector<CLI::Option*> forms = {ascii, binary, three_mf};
    for (CLI::Option* form : forms) {
        for (CLI::Option* other : forms) {
            if (other != form) {
                form->excludes(other);
            }
        }
    }
    app.add_flag("--keep-normals", o.keep_normals,
                 "Write the normals as read, instead of computing them from the bent vertices");
    app.add_flag("-q,--quiet", o.quiet, "No summary line or progress bar on standard error");
    app.add_option("INPUT", o.input,
                   "The part to bend (STL, binary or ASCII, or a 3MF package), or - for "
                   "standard input")
        ->required()
        ->type_name("");
    app.add_option("OUTPUT", o.output,
                   "Where the bent part goes, or - for standard output; may be INPUT")
        ->required()
        ->type_name("");
    app.footer("Exactly one of -r, -d, --angle and --fit gives the tube.\n"
               "The input's form is found from its bytes, whatever its name. The output is\n"
               "3MF where OUTPUT ends in .3mf or --3mf is given; otherwise STL in the input's\n"
               "form (binary for a 3MF input named .stl, 3MF for one written elsewhere)\n"
               "unless --ascii or --binary says which.\n"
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
    if (const std::string why = tube_fault(o, command.tube); !why.empty()) {
        return usage_error(why);
    }
    if (const std::string why = tolerance_fault(o.tolerance_text, command.tolerance);
        !why.empty()) {
        return usage_error("invalid tolerance \"" + o.tolerance_text + "\": " + why);
    }
    if (const std::string why = max_facets_fault(o.max_facets_text, command.max_facets);
        !why.empty()) {
        return usage_error("invalid facet limit \"" + o.max_facets_text + "\": " + why);
    }
    if (const std::string why = form_fault(o, command.form); !why.empty()) {
        return usage_error(why);
    }
    return -1;
}

// Shortest digits that read back as the value: "30", "25.5".
std::string_view float_text(float value, char (&digits)[32]) {
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    return {digits, static_cast<std::size_t>(written.ptr - digits)};
}

// "radius 30", or where the part sized the tube, how: "radius 9.549296
// (fit: 60 mm once around)", "radius 12.732395 (angle: 40 mm over 180
// degrees)".
void show_radius(ByteWriter& errors, const TubeRequest& tube, const RunOutcome& outcome) {
    char digits[32];
    show_text(errors, "radius ");
    show_text(errors, float_text(outcome.radius, digits));
    const bool fit = closes_ring(tube);
    if (fit || tube.size == TubeSize::angle) {
        show_text(errors, fit ? " (fit: " : " (angle: ");
        show_text(errors, float_text(static_cast<float>(outcome.width), digits));
        show_text(errors, fit ? " mm once around)" : " mm over ");
        if (!fit) {
            show_text(errors, float_text(tube.value, digits));
            show_text(errors, " degrees)");
        }
    }
}

void show_summary(ByteWriter& errors, const RunOutcome& outcome, const Command& command,
                  std::chrono::steady_clock::duration elapsed) {
    char digits[32];
    show_text(errors, "tubewrap: ");
    show_count(errors, outcome.facets_read);
    show_text(errors, outcome.facets_read == 1 ? " facet " : " facets ");
    if (outcome.solids > 1) {
        show_text(errors, "in ");
        show_count(errors, outcome.solids);
        show_text(errors, outcome.input_form == InputForm::three_mf ? " objects " : " solids ");
    }
    // STL in either form goes without saying; 3MF is named.
    show_text(errors, outcome.input_form == InputForm::three_mf ? "read from 3MF, " : "read, ");
    show_count(errors, outcome.facets_written);
    show_text(errors,
              outcome.output_form == OutputForm::three_mf ? " written as 3MF, " : " written, ");
    show_radius(errors, command.tube, outcome);
    if (outcome.refined && outcome.facets_written > 0) { // none written, none to stray
        show_text(errors, ", within ");
        show_real(errors, rounded_up(outcome.deviation, 3));
        show_text(errors, " of the exact bend");
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const auto written =
        std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 2);
    show_text(errors, ", ");
    show_text(errors, {digits, static_cast<std::size_t>(written.ptr - digits)});
    show_text(errors, " s\n");
}

// What went wrong, in the command's words.
void show_failure(ByteWriter& errors, const RunOutcome& outcome, const Command& command) {
    switch (outcome.failure) {
    case RunFailure::none:
        break;
    case RunFailure::no_memory:
        show_text(errors, "tubewrap: not enough memory to run\n");
        break;
    case RunFailure::input_fault:
        show_command_fault(errors, outcome.name, outcome.fault);
        break;
    case RunFailure::file_error:
        show_command_error(errors, outcome.name, error_text(outcome.error));
        break;
    case RunFailure::refinement_refused:
        show_refinement_refused(errors, outcome.name, command.tolerance, outcome.refusal);
        break;
    case RunFailure::ring_refused:
        show_ring_refused(errors, outcome.name, outcome.weld);
        break;
    case RunFailure::no_width:
        show_command_error(errors, outcome.name,
                           "the part has no width along the bend to size the tube by");
        break;
    case RunFailure::radius_out_of_range:
        show_command_error(errors, outcome.name,
                           "the tube's radius for this size is beyond single precision range");
        break;
    case RunFailure::bend_folds:
        show_fold_refused(errors, outcome.name, outcome.radius, outcome.fold);
        break;
    case RunFailure::too_many_for_binary:
        show_command_error(errors, outcome.name,
                           "more facets than binary STL can count; --ascii can hold them");
        break;
    case RunFailure::input_scratch_failed:
    case RunFailure::output_scratch_failed:
        show_scratch_failed(errors, outcome.failure == RunFailure::input_scratch_failed,
                            outcome.name, outcome.error);
        break;
    case RunFailure::output_is_folder:
        show_output_is_folder(errors, outcome.name);
        break;
    case RunFailure::output_folder_locked:
        show_output_folder_locked(errors, outcome.name, outcome.error, outcome.writable_in_place);
        break;
    }
}

// A refinement expected to write more than this is told before it starts.
constexpr double large_output_bytes = 1e9;

// What the command shows while the run goes on: the bar, on a terminal,
// and before a refinement that writes a great deal, how much.
struct RunWatch {
    ByteWriter& errors;
    const RunRequest& request;
    ProgressBar bar;
};

void report_run_progress(void* context, long long bytes_taken, unsigned long long facets_written) {
    report_progress(static_cast<RunWatch*>(context)->bar, bytes_taken, facets_written);
}

void start_run_pass(void* context, const PassStart& pass) {
    RunWatch& watch = *static_cast<RunWatch*>(context);
    if (pass.kind == PassKind::refined_conversion && pass.expected_bytes > large_output_bytes) {
        clear_progress(watch.bar);
        show_large_output(watch.errors, watch.request.input_name, watch.request.tolerance,
                          pass.expected_bytes, pass.expected_facets);
    }
    start_progress_pass(watch.bar, pass);
}

int run_command(const Command& command) {
    const auto start = std::chrono::steady_clock::now();
    const CommandOptions& o = command.options;
    char error_bytes[errors_capacity];
    ByteWriter errors = make_fd_writer(standard_error, error_bytes, errors_capacity);
    errors.flush_every_text = true;

    RunRequest request;
    request.input = o.input;
    request.output = o.output;
    request.input_name = o.input == standard_stream ? standard_input_name : o.input;
    request.output_name = o.output == standard_stream ? standard_output_name : o.output;
    request.tube = command.tube;
    request.tolerance = command.tolerance;
    request.max_facets = command.max_facets;
    request.form = command.form;
    request.normals = o.keep_normals ? NormalSource::as_read : NormalSource::from_bent_vertices;
    RunWatch watch{errors, request, {}};
    if (!o.quiet) {
        request.progress.context = &watch;
        request.pass_started = start_run_pass;
        if (is_terminal(standard_error)) {
            watch.bar.errors = &errors;
            watch.bar.columns = terminal_columns(standard_error);
            watch.bar.start = start;
            request.progress.report = report_run_progress;
        }
    }
    if (o.input != standard_stream) {
        prepare_view_fault_text(request.input_name);
    }

    const RunOutcome outcome = run_conversion(request);
    if (outcome.failure == RunFailure::none) {
        finish_progress(watch.bar);
    }
    clear_progress(watch.bar);
    if (outcome.failure != RunFailure::none) {
        show_failure(errors, outcome, command);
        return exit_failure;
    }
    if (!o.quiet) {
        if (outcome.fold.off_surface) {
            show_off_surface(errors, request.input_name, outcome.fold);
        }
        show_summary(errors, outcome, command, std::chrono::steady_clock::now() - start);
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
    return run_command(command);
}

} // namespace tubewrap
