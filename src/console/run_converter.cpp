#include "console/banner.h"
#include "console/converter_run.h"
#include "console/output_file.h"
#include "stl/facet_conversion.h"
#include "stl/number_reading.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace tubewrap {

namespace {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;

// Reads the radius typed at the prompt. Text that forms no number keeps
// the default. Returns false, having said why, for a radius that cannot
// bend anything.
bool read_radius(ByteWriter& console, float& radius) {
    ByteReader typed = make_fd_reader(STDIN_FILENO, 4096);
    typed.read_ahead = false; // a terminal gives a line at a time: wait for no more

    NumberReading reading = read_number(typed);
    if (reading.status == NumberStatus::out_of_range) {
        show_text(console, "Radius error: the tube radius is beyond single precision range\n");
        return false;
    }
    if (reading.status == NumberStatus::number) {
        if (reading.value == 0.0f) {
            show_text(console, "Radius error: a tube radius of 0 cannot bend the part\n");
            return false;
        }
        radius = reading.value;
    }
    return true;
}

std::string output_error_text(int error) {
    return std::string("Output error: could not write \"") + output_path +
           "\": " + std::strerror(error) + "\n";
}

int finish(ByteWriter& console, int status) {
    show_text(console, finish_text);
    flush_writer(console);
    return status;
}

} // namespace

int run_converter() {
    ByteWriter console = make_fd_writer(STDOUT_FILENO, 64 * 1024);
    console.flush_every_text = ::isatty(STDOUT_FILENO) != 0;
    float radius = default_tube_radius;

    show_text(console, banner_text());
    show_text(console, prompt_text);
    flush_writer(console); // the prompt must be visible before the wait
    if (!read_radius(console, radius)) {
        return finish(console, exit_failure);
    }

    OutputFile output;
    if (!create_output_file(output, output_path)) {
        show_text(console, output_not_opened_text);
        return finish(console, exit_failure);
    }
    show_text(console, output_opened_text);

    ByteReader input = open_file_reader(input_path);
    if (input.fd < 0) {
        show_text(console, input_not_opened_text);
        discard_output_file(output);
        return finish(console, exit_failure);
    }
    show_text(console, input_opened_text);

    ConversionOutcome outcome = convert_facets(input, output.writer, console, radius);
    close_reader(input);
    if (outcome == ConversionOutcome::input_error) {
        discard_output_file(output);
        return finish(console, exit_failure);
    }
    int error = outcome == ConversionOutcome::output_error ? output.writer.error : 0;
    if (error != 0) {
        discard_output_file(output);
    } else {
        error = commit_output_file(output);
    }
    if (error != 0) {
        show_text(console, output_error_text(error));
        return finish(console, exit_failure);
    }
    return finish(console, exit_success);
}

} // namespace tubewrap
