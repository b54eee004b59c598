#include "app/dialogue.h"

#include "app/banner.h"
#include "app/console_echo.h"
#include "app/exit_status.h"
#include "app/messages.h"
#include "io/output_file.h"
#include "number/number_reading.h"
#include "platform/os.h"
#include "run/run.h"

#include <cstddef>
#include <string_view>

namespace tubewrap {

namespace {

constexpr std::size_t console_capacity = std::size_t{64} << 10;
constexpr std::size_t typed_capacity = 4096;

// The dialogue's own buffers, reserved with the run's context before
// anything is shown, so that no allocation can fail half-way through. Not
// static: a program that large cannot be loaded under a tight memory
// limit, and the kernel then kills it at start with no word; reserved at
// run time, the lack of memory can be told.
struct DialogueStorage {
    char console[console_capacity];
    char typed[typed_capacity + read_padding];
    ReadStorage input;
    WriteStorage output;
};

// Reads the radius typed at the prompt. Text that forms no number keeps
// the default. Returns false, having said why, for a radius that cannot
// bend anything.
bool read_radius(ByteWriter& console, DialogueStorage& storage, float& radius) {
    ByteReader typed = make_fd_reader(standard_input, storage.typed, typed_capacity);
    typed.read_ahead = false; // a terminal gives a line at a time: wait for no more

    NumberReading reading = read_number(typed);
    if (reading.status == NumberStatus::out_of_range) {
        show_text(console, radius_out_of_range_text);
        return false;
    }
    if (reading.status == NumberStatus::number) {
        if (reading.value == 0.0f) {
            show_text(console, radius_zero_text);
            return false;
        }
        radius = reading.value;
    }
    return true;
}

// Converts the input in whichever form it is, the text of either form,
// with the dialogue's echo, through the one run; says why where it fails.
bool convert_input(RunContext& context, ByteReader& input, OutputFile& output, ByteWriter& console,
                   float radius) {
    RunRequest request;
    request.input_name = input_path;
    request.output_name = output_path;
    request.tube.value = radius;
    request.tolerance = 0.0f; // each facet bent whole
    request.form = OutputChoice::ascii;
    request.normals = NormalSource::as_read;
    request.rules = RunRules::dialogue;
    request.echo = console_echo(console);
    request.input_reader = &input;
    request.output_writer = &output.writer;
    const RunOutcome outcome = run_conversion(context, request);
    show_dialogue_failure(console, outcome);
    return outcome.failure == RunFailure::none;
}

int finish(ByteWriter& console, int status) {
    show_text(console, finish_text);
    flush_writer(console);
    return status;
}

} // namespace

int run_dialogue() {
    // A console that is gone, or a file-size limit, must show as a failed
    // write (the console's is ignored), not end the run half-way.
    ignore_write_signals();
    void* reserved = reserve_run_memory(sizeof(DialogueStorage));
    RunContext* context = reserved != nullptr ? create_run_context() : nullptr;
    if (context == nullptr) {
        if (reserved != nullptr) {
            release_run_memory(reserved, sizeof(DialogueStorage));
        }
        write_some(standard_output, no_run_memory_text.data(), no_run_memory_text.size());
        return exit_failure;
    }
    DialogueStorage& storage = *static_cast<DialogueStorage*>(reserved);
    ByteWriter console = make_fd_writer(standard_output, storage.console, console_capacity);
    console.flush_every_text = is_terminal(standard_output);
    float radius = default_tube_radius;

    show_text(console, banner_text());
    show_text(console, prompt_text);
    flush_writer(console); // the prompt must be visible before the wait
    if (!read_radius(console, storage, radius)) {
        return finish(console, exit_failure);
    }

    OutputFile output;
    if (const int error = create_output_file(output, output_path, storage.output); error != 0) {
        show_text(console, output_not_opened_text);
        show_file_reason(console, output_path, error);
        return finish(console, exit_failure);
    }
    show_text(console, output_opened_text);

    ByteReader input = open_file_reader(input_path, storage.input);
    if (input.fd < 0) {
        show_text(console, input_not_opened_text);
        show_file_reason(console, input_path, input.error);
        discard_output_file(output);
        return finish(console, exit_failure);
    }
    show_text(console, input_opened_text);
    if (const long long size = file_size(input.fd); size >= 0) {
        prepare_view_fault_text(input_path);
        read_through_views(input, size);
    }

    const bool converted = convert_input(*context, input, output, console, radius);
    close_reader(input);
    free_run_context(context);
    if (!converted) {
        discard_output_file(output);
        return finish(console, exit_failure);
    }
    const int error = commit_output_file(output);
    if (error != 0) {
        show_output_error(console, output_path, error);
        return finish(console, exit_failure);
    }
    return finish(console, exit_success);
}

} // namespace tubewrap
