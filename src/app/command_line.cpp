/*
 * Reads tubewrap's command line with CLI11 into a Command and checks how the options combine. It
 * then runs one conversion and returns the exit status. run_command_line calls parse_command_line,
 * which returns -1 to go on or else a status to exit with. It then calls run_command. Option texts
 * become checked values through the *_fault functions: each returns "" or a message, and any
 * message becomes a usage error followed by the usage text. run_command builds a RunRequest, loads
 * the --onto model when one is given, and hooks the progress callbacks to a RunWatch unless
 * --quiet is set. It then reports either the failure or a summary on standard error.
 */
#include "app/command_line.h"

#include "app/exit_status.h"
#include "app/messages.h"
#include "app/onto_model.h"
#include "app/option_values.h"
#include "app/progress.h"
#include "platform/os.h"
#include "run/run.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tubewrap {

namespace {

// Size of the stack buffer that run_command gives its standard-error writer.
constexpr std::size_t errors_capacity = 4096;

// The options as given. Numbers stay as text here, so the checks after the parse can word their
// own messages.
struct CommandOptions {
    TubeOptionTexts tube;
    std::string tolerance_text = "0.01";
    std::string max_facets_text = std::to_string(default_max_facets);
    bool ascii = false;
    bool binary = false;
    bool three_mf = false;
    bool keep_normals = false;
    bool quiet = false;
    bool with_model = false; // the model goes into the package too (with --onto)
    std::string input;
    std::string output;
    OntoOptions onto;        // the model and its faces
    OntoOptionTexts placing; // where on the face the part goes
};

// The checked values that parse_command_line derives from the options and that run_command uses.
struct Command {
    CommandOptions options;
    TubeRequest tube;
    OntoRequest onto;
    float tolerance = 0.0f; // 0: no refinement
    unsigned long long max_facets = default_max_facets;
    OutputChoice form = OutputChoice::as_input;
};

// Writes straight to the standard-error descriptor with no ByteWriter, because usage errors come
// before run_command makes one.
void write_error_now(std::string_view text) {
    write_some(standard_error, text.data(), text.size());
}

// Whether the path ends in the extension (".3mf"), in any letter case.
bool has_extension(std::string_view path, std::string_view extension) {
    if (path.size() < extension.size()) {
        return false;
    }
    const std::string_view end = path.substr(path.size() - extension.size());
    // Only the path's letters are lowered, so the extension must be given in lower case;
    // "PART.3MF" matches ".3mf".
    return std::equal(end.begin(), end.end(), extension.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// The output's form: a flag, or the output's extension; "" or why not.
std::string form_fault(const CommandOptions& o, OutputChoice& form) {
    // The standard stream has no name, so only --3mf can make its output 3MF.
    const bool named_3mf = o.output != standard_stream && has_extension(o.output, ".3mf");
    if (named_3mf && (o.ascii || o.binary)) {
        return std::string(o.ascii ? "--ascii" : "--binary") + " writes STL, but \"" + o.output +
               "\" is named for 3MF: name it .stl, or leave out " +
               (o.ascii ? "--ascii" : "--binary");
    }
    // Precedence: --ascii, then --binary, then --3mf or a .3mf name, then a .stl name. For
    // example, "out.STL" with no flag gives stl, and "out.obj" gives as_input.
    form = o.ascii                   ? OutputChoice::ascii
           : o.binary                ? OutputChoice::binary
           : o.three_mf || named_3mf ? OutputChoice::three_mf
           : o.output != standard_stream && has_extension(o.output, ".stl")
               ? OutputChoice::stl
               : OutputChoice::as_input;
    return "";
}

// Prints the message, the usage text and a pointer to --help, then returns the usage status, 2 in
// the footer's words.
int usage_error(const std::string& what) {
    std::string text = "tubewrap: " + what + "\n";
    text += command_usage_text;
    text += "Try 'tubewrap --help' for more.\n";
    write_error_now(text);
    return exit_usage_error;
}

// Where on the model's face the part goes: options that need --onto.
void add_placing_options(CLI::App& app, OntoOptionTexts& o, CLI::Option* onto) {
    // Each placing option needs --onto, so the parser rejects it on its own.
    app.add_option("--at", o.at,
                   "With --onto: the part's centre this many degrees around the face, "
                   "counterclockwise seen from the end its axis points to (default 0; on an "
                   "arc, its middle)")
        ->type_name("DEGREES")
        ->needs(onto);
    app.add_option("--along", o.along,
                   "With --onto: the part's centre this far along the face's axis from the "
                   "middle of its length (default 0)")
        ->type_name("MM")
        ->needs(onto);
    app.add_option("--overlap", o.overlap,
                   "With --onto: how far the part's base goes into the model's material beyond "
                   "its facets (engraved, how far its top stands out of it)")
        ->type_name("MM")
        ->default_str("0.1")
        ->needs(onto);
    app.add_flag("--engrave", o.engrave,
                 "With --onto: the part goes into the wall instead, its top just out of the "
                 "material, to be cut from the model")
        ->needs(onto);
}

// The usage line of --help: INPUT and OUTPUT are needed but for --faces,
// which the parser cannot say.
class HelpFormatter : public CLI::Formatter {
  public:
    // The first line is the usual call and the second is the listing, which needs neither INPUT
    // nor OUTPUT.
    std::string make_usage(const CLI::App* /*app*/, std::string name) const override {
        return "Usage: " + name + " [OPTIONS] INPUT OUTPUT\n       " + name +
               " --onto MODEL --faces\n";
    }
};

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
    // TUBEWRAP_VERSION is a macro that comes from the build; it is joined to the text at compile
    // time.
    app.set_version_flag("--version", "tubewrap " TUBEWRAP_VERSION);
    app.formatter(std::make_shared<HelpFormatter>());
    // CLI11 takes "/name" for an option on Windows, but there it may be a
    // path from the drive's root.
    app.allow_windows_style_options(false);
    CLI::Option* radius =
        app.add_option("-r,--radius", o.tube.radius,
                       "Radius of the tube, in the part's units (millimetres for 3MF)")
            ->type_name("RADIUS");
    CLI::Option* diameter =
        app.add_option("-d,--diameter", o.tube.diameter, "Diameter of the tube (-r of half)")
            ->type_name("DIAMETER");
    CLI::Option* angle = app.add_option("--angle", o.tube.angle,
                                        "The tube's radius such that the part's width covers "
                                        "this many degrees of it (above 0, at most 360)")
                             ->type_name("DEGREES");
    CLI::Option* fit = app.add_flag("--fit", o.tube.fit,
                                    "The part's width once around the tube, its two ends "
                                    "joined into one closed ring");
    // Each pair of sizes excludes each other both ways, so the parser rejects any two given
    // together.
    const std::vector<CLI::Option*> sizes = {radius, diameter, angle, fit};
    for (CLI::Option* size : sizes) {
        for (CLI::Option* other : sizes) {
            if (other != size) {
                size->excludes(other);
            }
        }
    }
    app.add_flag("--inside", o.tube.inside,
                 "Line the inside of the tube: the part's top faces the axis (as a negative "
                 "radius does)");
    app.add_option("--axis", o.tube.axis,
                   "The axis the tube runs along: y (x goes around) or x (y goes around)")
        ->type_name("x|y")
        ->default_str("y");
    // The --axis option is fetched by name so that --onto can exclude it below.
    CLI::Option* tube_axis = app.get_option("--axis");
    app.add_flag("--center", o.tube.center,
                 "Move the part along the bend so that its width is centred where it touches "
                 "the tube");
    app.add_flag("--on-surface", o.tube.on_surface,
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
    CLI::Option* onto =
        app.add_option("--onto", o.onto.model,
                       "Bend the part onto the largest round face of this model (STL or 3MF), "
                       "in place on it, instead of onto a tube of a size given")
            ->type_name("MODEL");
    // --onto replaces the tube, so it excludes every tube size and every option that only shapes
    // or places a tube.
    for (CLI::Option* tube_option : sizes) {
        onto->excludes(tube_option);
    }
    for (const char* placing : {"--inside", "--center", "--on-surface"}) {
        onto->excludes(app.get_option(placing));
    }
    onto->excludes(tube_axis);
    app.add_flag("--faces", o.onto.list,
                 "List the model's round faces, largest first, and exit: INPUT and OUTPUT are "
                 "then not needed")
        ->needs(onto);
    app.add_option("--face", o.onto.face_text,
                   "Bend onto this face of the model, by its number in the --faces list")
        ->type_name("N")
        ->needs(onto);
    add_placing_options(app, o.placing, onto);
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
    app.add_flag("--with-model", o.with_model,
                 "With --onto, into a 3MF OUTPUT: the model and the part as one object of two "
                 "parts (the part cut from the model with --engrave)");
    app.add_flag("--keep-normals", o.keep_normals,
                 "Write the normals as read, instead of computing them from the bent vertices");
    app.add_flag("-q,--quiet", o.quiet, "No summary line or progress bar on standard error");
    // Required unless the faces are listed; said after the parse in the
    // parser's own words.
    CLI::Option* input = app.add_option("INPUT", o.input,
                                        "The part to bend (STL, binary or ASCII, or a 3MF "
                                        "package), or - for standard input")
                             ->type_name("");
    CLI::Option* output =
        app.add_option("OUTPUT", o.output,
                       "Where the bent part goes, or - for standard output; may be INPUT")
            ->type_name("");
    app.footer("Exactly one of -r, -d, --angle and --fit gives the tube, or --onto a\n"
               "model's round face (--faces lists them: radius, axis, length, angle).\n"
               "Lengths (-r, -d, -t) are in the part's units: STL has none, and slicers read\n"
               "it as millimetres; a 3MF part in any unit is bent and written in millimetres,\n"
               "so for 3MF they are millimetres.\n"
               "The input's form is found from its bytes, whatever its name. The output is\n"
               "3MF where OUTPUT ends in .3mf or --3mf is given; otherwise STL in the input's\n"
               "form (binary for a 3MF input named .stl, 3MF for one written elsewhere)\n"
               "unless --ascii or --binary says which.\n"
               "Exit status: 0 on success, 1 when the conversion fails (OUTPUT is then left\n"
               "as it was), 2 for a usage error.");
    // CLI11 reports --help and --version by throwing a ParseError with exit code 0. app.exit
    // prints their text and returns that code.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return app.exit(error); // --help or --version, on standard output
        }
        return usage_error(error.what());
    }
    // The parser cannot require INPUT and OUTPUT only without --faces, so that check is made here,
    // in CLI11's wording.
    if (!o.onto.list) {
        for (const CLI::Option* positional : {input, output}) {
            if (positional->count() == 0) {
                return usage_error(positional->get_name() + " is required");
            }
        }
    }
    if (o.with_model) { // before the tube's options, which --onto replaces
        // The form is worked out into a local variable only to learn whether the output is a
        // package. If the form is at fault, this only makes the package false, and the fault
        // itself is reported at the final form check.
        OutputChoice form = OutputChoice::as_input;
        const bool package = form_fault(o, form).empty() && form == OutputChoice::three_mf;
        if (const std::string why = with_model_option_fault(!o.onto.model.empty(), package);
            !why.empty()) {
            return usage_error(why);
        }
    }
    if (const std::string why = face_option_fault(o.onto); !why.empty()) {
        return usage_error(why);
    }
    // Without --onto the tube's sizes are checked; with it, the placing options are checked
    // instead.
    if (o.onto.model.empty()) {
        if (const std::string why = tube_options_fault(o.tube, command.tube); !why.empty()) {
            return usage_error(why);
        }
    } else if (const std::string why = onto_options_fault(o.placing, command.onto); !why.empty()) {
        return usage_error(why);
    }
    if (const std::string why = tolerance_option_fault(o.tolerance_text, command.tolerance);
        !why.empty()) {
        return usage_error(why);
    }
    if (const std::string why = max_facets_option_fault(o.max_facets_text, command.max_facets);
        !why.empty()) {
        return usage_error(why);
    }
    if (const std::string why = form_fault(o, command.form); !why.empty()) {
        return usage_error(why);
    }
    // -1 means that every check passed and the conversion should run.
    return -1;
}

// A refinement expected to write more than this is told before it starts.
constexpr double large_output_bytes = 1e9;

// What the command shows while the run goes on: the bar, on a terminal,
// and before a refinement that writes a great deal, how much.
struct RunWatch {
    // Both references point at run_command's locals, which outlive the run that calls back into
    // this struct.
    ByteWriter& errors;
    const RunRequest& request;
    ProgressBar bar;
};

// The context is the RunWatch that run_command stores in request.progress.context.
void report_run_progress(void* context, long long bytes_taken, unsigned long long facets_written) {
    report_progress(static_cast<RunWatch*>(context)->bar, bytes_taken, facets_written);
}

// Clears the bar before the large-output notice, so the two do not share a line. It returns true
// for every pass.
bool start_run_pass(void* context, const PassStart& pass) {
    RunWatch& watch = *static_cast<RunWatch*>(context);
    if (pass.kind == PassKind::refined_conversion && pass.expected_bytes > large_output_bytes) {
        clear_progress(watch.bar);
        show_large_output(watch.errors, watch.request.input_name, watch.request.tolerance,
                          pass.expected_bytes, pass.expected_facets);
    }
    start_progress_pass(watch.bar, pass);
    return true; // a file or stream holds whatever the pass writes
}

int run_command(const Command& command) {
    const auto start = std::chrono::steady_clock::now();
    const CommandOptions& o = command.options;
    // The buffer sits on the stack, so `errors` must not be used after run_command returns.
    char error_bytes[errors_capacity];
    ByteWriter errors = make_fd_writer(standard_error, error_bytes, errors_capacity);
    errors.flush_every_text = true;
    // Lives for the whole run, because with --with-model the request keeps a pointer to it.
    ModelMesh model;

    RunRequest request;
    request.input = o.input;
    request.output = o.output;
    request.input_name = o.input == standard_stream ? standard_input_name : o.input;
    request.output_name = o.output == standard_stream ? standard_output_name : o.output;
    request.tube = command.tube;
    request.onto = command.onto;
    if (!o.onto.model.empty()) {
        // prepare_onto uses the same convention as parse_command_line: a status of 0 or more ends
        // the command here.
        if (const int status = prepare_onto(o.onto, errors, model, request); status >= 0) {
            return status;
        }
        if (o.with_model) {
            request.onto.with_model = &model;
            request.onto.model_name = o.onto.model;
        }
    }
    request.tolerance = command.tolerance;
    request.max_facets = command.max_facets;
    request.form = command.form;
    request.normals = o.keep_normals ? NormalSource::as_read : NormalSource::from_bent_vertices;
    RunWatch watch{errors, request, {}};
    // With --quiet no callback is set at all. Otherwise the pass callback is always set, so the
    // large-output notice shows even off a terminal, while the bar itself is drawn only on a
    // terminal.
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
    // This is done only for a named input file, not for standard input.
    if (o.input != standard_stream) {
        prepare_view_fault_text(request.input_name);
    }

    const RunOutcome outcome = run_conversion(request);
    // The bar is finished only on success but cleared either way, so a failure message starts on a
    // clean line.
    if (outcome.failure == RunFailure::none) {
        finish_progress(watch.bar);
    }
    clear_progress(watch.bar);
    if (outcome.failure != RunFailure::none) {
        show_run_failure(errors, outcome, request);
        return exit_failure;
    }
    if (!o.quiet) {
        if (outcome.fold.off_surface) {
            show_off_surface(errors, request.input_name, outcome.fold);
        }
        // The elapsed time counts from the command's start, so loading the --onto model is
        // included.
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        show_run_summary(errors, outcome, request.tube, elapsed.count());
    }
    return exit_success;
}

} // namespace

int run_command_line(int argc, char** argv) {
    // A closed pipe or a file-size limit must show as a failed write, not
    // end the run half-way.
    ignore_write_signals();
    // When the parse returns a status of 0 or more, nothing is converted: that is --help,
    // --version, or a usage error.
    Command command;
    if (const int status = parse_command_line(argc, argv, command); status >= 0) {
        return status;
    }
    return run_command(command);
}

} // namespace tubewrap
