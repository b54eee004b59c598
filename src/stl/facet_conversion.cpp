#include "stl/facet_conversion.h"

#include "geometry/tube_wrap.h"
#include "platform/os.h"
#include "stl/buffered_facet.h"
#include "stl/facet_text.h"
#include "stl/number_format.h"
#include "stl/number_reading.h"
#include "stl/shown_text.h"
#include "stl/token_reading.h"

#include <cassert>
#include <charconv>
#include <string_view>

namespace tubewrap {

namespace {

struct ConversionState {
    ByteReader& input;
    ByteWriter& output;
    ByteWriter& console;
    float radius;
    FacetMemo* memo; // null: step by step only
    Token token;
    Token second_token;
    FacetNormal normal{0.0f, 0.0f, 0.0f};
    ConversionStats stats;
};

// "Input error at line N: ", on a line of its own; the caller adds what
// went wrong and the line end.
void start_input_error(ConversionState& state) {
    char number[24];
    const auto written = std::to_chars(number, number + sizeof number, state.input.line);
    start_line(state.console);
    show_text(state.console, "Input error at line ");
    show_text(state.console, {number, static_cast<std::size_t>(written.ptr - number)});
    show_text(state.console, ": ");
}

void report_input_error(ConversionState& state, std::string_view what) {
    start_input_error(state);
    show_text(state.console, what);
    show_text(state.console, "\n");
}

// The input ran out (or could not be read) where more was expected.
void report_missing_input(ConversionState& state) {
    if (state.input.error != 0) {
        start_input_error(state);
        show_text(state.console, "the input file could not be read (");
        show_text(state.console, error_text(state.input.error));
        show_text(state.console, ")\n");
        return;
    }
    report_input_error(state, "the input ends before the end marker \"endsolid\"");
}

bool read_field_token(ConversionState& state, Token& token) {
    if (read_token(state.input, token)) {
        return true;
    }
    report_missing_input(state);
    return false;
}

bool skip_field_token(ConversionState& state) {
    if (skip_token(state.input)) {
        return true;
    }
    report_missing_input(state);
    return false;
}

// Says what stood where a number belonged.
[[gnu::noinline]] bool report_bad_number(ConversionState& state, NumberStatus status) {
    if (status == NumberStatus::out_of_range) {
        report_input_error(state, "a number is beyond single precision range");
        return false;
    }
    Token found;
    if (!read_token(state.input, found)) {
        report_missing_input(state);
        return false;
    }
    start_input_error(state);
    show_text(state.console, "expected a number, found \"");
    show_input_text(state.console, token_text(found));
    show_text(state.console, "\"\n");
    return false;
}

bool read_field_number(ConversionState& state, float& field) {
    NumberReading reading = read_number(state.input);
    if (reading.status == NumberStatus::number) [[likely]] {
        field = reading.value;
        return true;
    }
    return report_bad_number(state, reading.status);
}

bool convert_vertex(ConversionState& state) {
    Vertex v{};
    if (!skip_field_token(state) || !read_field_number(state, v.x) ||
        !read_field_number(state, v.y) || !read_field_number(state, v.z)) {
        return false;
    }
    WrapResult bent = wrap_onto_tube(v.x, v.z, state.radius);
    if (!bend_fits_single_precision(bent)) {
        report_input_error(state, "the vertex bends to a point beyond single precision range");
        return false;
    }
    write_number_line(state.output, vertex_line_head, bent.x, v.y, bent.z);
    return true;
}

// One facet after its header: loop opener, three vertices, closers.
bool convert_facet_body(ConversionState& state) {
    // The loop opener's two words are read and not kept.
    if (!skip_field_token(state) || !skip_field_token(state)) {
        return false;
    }
    write_text(state.output, loop_opener_line);
    for (int i = 0; i < 3; ++i) {
        if (!convert_vertex(state)) {
            return false;
        }
    }
    if (!skip_field_token(state)) {
        return false;
    }
    write_text(state.output, loop_closer_line);
    if (!skip_field_token(state)) {
        return false;
    }
    write_text(state.output, facet_closer_line);
    return true;
}

// The common facet, straight from the buffer.
bool convert_buffered(ConversionState& state) {
    ByteReader& in = state.input;
    if (state.memo == nullptr || state.output.capacity < facet_text_max) {
        return false;
    }
    // Typed input is never read ahead; a buffer too small never holds a window.
    if (in.end - in.pos < facet_window && in.read_ahead && in.capacity >= facet_window) {
        ensure_available(in, facet_window);
    }
    return convert_buffered_facet(in, state.output, state.console, state.radius, *state.memo,
                                  state.token, state.second_token, state.stats);
}

void echo_header(ConversionState& state) {
    show_input_text(state.console, token_text(state.token));
    show_input_text(state.console, token_text(state.second_token));
}

ConversionOutcome convert_all(ConversionState& state) {
    ByteReader& input = state.input;
    ByteWriter& output = state.output;
    if (!read_field_token(state, state.token)) {
        return ConversionOutcome::input_error;
    }
    // The rest of the first line is the solid's name; it is not carried over.
    skip_rest_of_line(input);
    show_input_text(state.console, token_text(state.token));
    write_text(output, solid_line);
    show_text(state.console, printed_text);

    for (;;) {
        if (convert_buffered(state)) {
            if (output.error != 0) {
                return ConversionOutcome::output_error;
            }
            continue;
        }
        if (!read_field_token(state, state.token)) {
            return ConversionOutcome::input_error;
        }
        if (is_end_marker(token_text(state.token))) {
            // The name after the marker is optional; without one the echo
            // repeats the previous header's second word.
            read_token(input, state.second_token);
            echo_header(state);
            write_text(output, end_solid_line);
            return output.error != 0 ? ConversionOutcome::output_error
                                     : ConversionOutcome::completed;
        }
        ++state.stats.stepwise_facets;
        FacetNormal& n = state.normal;
        if (!read_field_token(state, state.second_token) || !read_field_number(state, n.x) ||
            !read_field_number(state, n.y) || !read_field_number(state, n.z)) {
            return ConversionOutcome::input_error;
        }
        echo_header(state);
        write_number_line(state.output, normal_line_head, n.x, n.y, n.z);
        show_text(state.console, printed_text);
        if (!convert_facet_body(state)) {
            return ConversionOutcome::input_error;
        }
        if (output.error != 0) { // a full disk: stop rather than read on
            return ConversionOutcome::output_error;
        }
    }
}

} // namespace

ConversionResult convert_facets(ByteReader& input, ByteWriter& output, ByteWriter& console,
                                float radius, const ConversionOptions& options) {
    assert(options.path == FacetPath::stepwise_only || options.memo != nullptr);
    FacetMemo* memo = options.path == FacetPath::stepwise_only ? nullptr : options.memo;
    ConversionState state{input, output, console, radius, memo, {}, {}, {}, {}};
    const ConversionOutcome outcome = convert_all(state);
    return {outcome, state.stats};
}

} // namespace tubewrap
