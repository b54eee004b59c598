#include "console/banner.h"
#include "console/converter_run.h"
#include "console/output_file.h"
#include "platform/os.h"
#include "stl/binary_conversion.h"
#include "stl/buffered_facet.h"
#include "stl/facet_conversion.h"
#include "stl/number_reading.h"
#include "stl/stl_form.h"

#include <algorithm>

#include <cstddef>
#include <string_view>

namespace tubewrap {

namespace {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int standard_input = 0;
constexpr int standard_output = 1;

constexpr std::size_t console_capacity = std::size_t{64} << 10;
constexpr std::size_t typed_capacity = 4096;

// Everything the run needs (1.5 MiB), reserved in one piece before it
// starts, so that no allocation can fail half-way through. Not static:
// a program that large cannot be loaded under a tight memory limit, and
// the kernel then kills it at start with no word; reserved at run time,
// the lack of memory can be told. Zero bytes are each member's starting
// value (empty memo slots), and an aggregate of aggregates begins its life
// in zeroed memory as it is.
struct RunStorage {
    char console[console_capacity];
    char typed[typed_capacity + read_padding];
    ReadStorage input;
    WriteStorage output;
    CachedLine line_slots[line_cache_slots];
};

// Reads the radius typed at the prompt. Text that forms no number keeps
// the default. Returns false, having said why, for a radius that cannot
// bend anything.
bool read_radius(ByteWriter& console, RunStorage& storage, float& radius) {
    ByteReader typed = make_fd_reader(standard_input, storage.typed, typed_capacity);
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

// The line after a file's message: which file, and the system's reason.
void show_reason(ByteWriter& console, const char* path, int error) {
    show_text(console, path);
    show_text(console, ": ");
    show_text(console, error_text(error));
    show_text(console, "\n");
}

void show_output_error(ByteWriter& console, int error) {
    start_line(console);
    show_text(console, "Output error: could not write \"");
    show_text(console, output_path);
    show_text(console, "\": ");
    show_text(console, error_text(error));
    show_text(console, "\n");
}

// Converts the input in whichever form it is.
ConversionOutcome convert_input(ByteReader& input, ByteWriter& output, ByteWriter& console,
                                float radius, RunStorage& storage) {
    const std::size_t buffered = ensure_available(input, binary_head_size);
    const std::string_view head{input.buffer + input.pos, std::min(buffered, binary_head_size)};
    const long long size = file_size(input.fd);
    switch (detect_stl_form(head, size)) {
    case StlForm::ascii: {
        FacetMemo memo = make_facet_memo(storage.line_slots, line_cache_slots);
        const ConversionOptions options{FacetPath::buffered_where_possible, &memo};
        return convert_facets(input, output, console, radius, options).outcome;
    }
    case StlForm::binary:
        return convert_binary_facets(input, output, console, radius).outcome;
    case StlForm::damaged_binary:
        break;
    }
    report_damaged_binary(console, head, size);
    return ConversionOutcome::input_error;
}

int finish(ByteWriter& console, int status) {
    show_text(console, finish_text);
    flush_writer(console);
    return status;
}

} // namespace

int run_converter() {
    // A console that is gone, or a file-size limit, must show as a failed
    // write (the console's is ignored), not end the run half-way.
    ignore_write_signals();
    void* reserved = reserve_run_memory(sizeof(RunStorage));
    if (reserved == nullptr) {
        constexpr std::string_view no_memory = "Memory error: not enough memory to run\nFINISH!\n";
        write_some(standard_output, no_memory.data(), no_memory.size());
        return exit_failure;
    }
    RunStorage& storage = *static_cast<RunStorage*>(reserved);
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
        show_reason(console, output_path, error);
        return finish(console, exit_failure);
    }
    show_text(console, output_opened_text);

    ByteReader input = open_file_reader(input_path, storage.input);
    if (input.fd < 0) {
        show_text(console, input_not_opened_text);
        show_reason(console, input_path, input.error);
        discard_output_file(output);
        return finish(console, exit_failure);
    }
    show_text(console, input_opened_text);

    const ConversionOutcome outcome = convert_input(input, output.writer, console, radius, storage);
    close_reader(input);
    if (outcome == ConversionOutcome::input_error) {
        discard_output_file(output);
        return finish(console, exit_failure);
    }
    const int error = commit_output_file(output);
    if (error != 0) {
        show_output_error(console, error);
        return finish(console, exit_failure);
    }
    return finish(console, exit_success);
}

} // namespace tubewrap
