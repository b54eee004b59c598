/*
 * Turns an STL input, text or binary, into bent facets written as ASCII or binary STL. convert_stl
 * picks a path by the detected form; convert_text and convert_binary open their reader, echo the
 * opening words, write the output's opening, then hand over to convert_facets. That loop tries the
 * buffered text path first and otherwise reads one facet, bends its vertices, sets its normal and
 * writes it, stopping at the end, the first input fault, an out-of-range bend or an output error.
 * Every helper shares one Conversion, whose result gathers the counts and any fault.
 */
#include "conversion/stl_conversion.h"

#include "geometry/facet_normal.h"
#include "geometry/tube_wrap.h"
#include "io/shown_text.h"
#include "stl/ascii/ascii_reader.h"
#include "stl/ascii/ascii_writer.h"
#include "stl/ascii/facet_text.h"
#include "stl/binary/binary_reader.h"
#include "stl/binary/binary_writer.h"

#include <algorithm>
#include <cassert>

namespace tubewrap {

namespace {

// Facets between two progress reports.
constexpr unsigned long long progress_every = 1u << 14;

// The reader, writer and settings every helper uses, with the result they fill in; convert_stl
// returns that result by value once a path ends.
struct Conversion {
    ByteReader& in;
    ByteWriter& out;
    const ConversionSettings& settings;
    ConversionResult result;
};

void echo(Conversion& c, std::string_view words) {
    if (c.settings.echo != nullptr) {
        show_input_text(*c.settings.echo, words);
    }
}

void echo_printed(Conversion& c) {
    if (c.settings.echo != nullptr) {
        show_text(*c.settings.echo, printed_text);
    }
}

// The report fires only when the count reaches a multiple of progress_every, e.g. facets 16384 and
// 32768, and only if a report callback is set; it passes the bytes taken so far.
void count_read(Conversion& c) {
    if (++c.result.facets_read % progress_every == 0 && c.settings.progress.report != nullptr) {
        c.settings.progress.report(c.settings.progress.context, bytes_taken(c.in));
    }
}

// The facet as written, or the index of its first vertex that bends past
// float range.
int bend_facet(const Facet& facet, int vertices, const ConversionSettings& settings,
               BentFacet& bent) {
    // Only the first `vertices` corners are bent: for a facet cut short by a read fault these are
    // the ones read so far, so a corner bent past float range is reported ahead of the read fault.
    // Returns -1 once every bent corner fits.
    for (int i = 0; i < vertices; ++i) {
        const Point& v = facet.vertices[i];
        // The memo, when given, must share the settings' radius, as convert_stl asserts.
        const WrapResult wrapped = settings.wraps != nullptr
                                       ? wrap_remembered(*settings.wraps, v.x, v.z)
                                       : wrap_onto_tube(v.x, v.z, settings.radius);
        if (!bend_fits_single_precision(wrapped)) {
            return i;
        }
        bent.vertices[i] = {wrapped.x, v.y, wrapped.z};
    }
    bent.attribute = facet.attribute;
    if (settings.normals == NormalSource::as_read) {
        bent.normal = facet.normal;
    } else {
        Vector corners[3];
        for (int i = 0; i < 3; ++i) {
            const BentPoint& v = bent.vertices[i];
            // z is narrowed to float so the computed normal matches the corners a binary file
            // would store.
            corners[i] = {v.x, v.y, static_cast<float>(v.z)}; // as a binary file keeps it
        }
        const UnitNormal n = right_hand_normal(corners[0], corners[1], corners[2]);
        bent.normal = {n.x, n.y, n.z};
    }
    return -1;
}

void write_facet(Conversion& c, const BentFacet& bent) {
    if (c.settings.output == OutputForm::ascii) {
        write_ascii_facet(c.out, bent, c.settings.vertex_lines);
    } else {
        write_binary_facet(c.out, bent);
    }
    ++c.result.facets_written;
}

// Each form's reader, and the words its facets echo.
struct TextSource {
    AsciiReader reader;
};

struct BinarySource {
    BinaryReader reader;
};

ReadStatus read_facet(TextSource& source, Facet& facet, FacetProgress& progress,
                      InputFault& fault) {
    return read_ascii_facet(source.reader, facet, progress, fault);
}

ReadStatus read_facet(BinarySource& source, Facet& facet, FacetProgress& progress,
                      InputFault& fault) {
    return read_binary_facet(source.reader, facet, progress, fault);
}

// The next record's memo slots asked for while this facet is bent.
void prefetch_next(const BinarySource& source, const WrapMemo* wraps) {
    // Peeks at the next record without advancing the reader, so its wrap slots are fetched while
    // this facet is bent; skipped with no memo or when less than a whole record is buffered.
    const ByteReader& in = *source.reader.in;
    if (wraps == nullptr || in.end - in.pos < binary_record_size) {
        return;
    }
    const Facet next = binary_record_facet(in.buffer + in.pos);
    for (const Point& v : next.vertices) {
        prefetch_wrap(*wraps, v.x, v.z);
    }
}

void prefetch_next(const TextSource& /*source*/, const WrapMemo* /*wraps*/) {}

void echo_header(Conversion& c, const TextSource& source) {
    // Text echoes the two header tokens its reader kept; echo_end repeats the same two at the end.
    echo(c, token_text(source.reader.first));
    echo(c, token_text(source.reader.second));
}

void echo_header(Conversion& c, const BinarySource& /*source*/) {
    echo(c, "facetnormal");
}

void echo_end(Conversion& c, const TextSource& source) {
    echo_header(c, source);
}

void echo_end(Conversion& c, const BinarySource& /*source*/) {
    echo(c, "endsolid");
}

// Where a vertex's bend is reported: its line, or its facet.
void place_vertex(const TextSource& source, int vertex, InputFault& fault) {
    // A text vertex is placed by the line it was read from.
    fault.place = FaultPlace::line;
    fault.where = source.reader.vertex_lines[vertex];
}

void place_vertex(const BinarySource& source, int /*vertex*/, InputFault& fault) {
    fault.place = FaultPlace::facet;
    // A binary vertex is placed by the count of records taken.
    fault.where = static_cast<long long>(source.reader.taken);
}

// The common text facet, straight from the buffer.
bool convert_buffered(Conversion& c, TextSource& source) {
    const ConversionSettings& s = c.settings;
    ByteReader& in = c.in;
    // The buffered path is tried only when the settings allow it, the output is ASCII and the
    // writer can hold the longest facet text; otherwise the caller reads stepwise.
    if (s.path != FacetPath::buffered_where_possible || c.out.capacity < facet_text_max ||
        s.output != OutputForm::ascii) {
        return false;
    }
    // Typed input is never read ahead; a buffer too small never holds a window.
    if (in.end - in.pos < facet_window && in.read_ahead && in.capacity >= facet_window) {
        ensure_available(in, facet_window);
    }
    const BufferedFacetSettings buffered{s.radius, s.normals == NormalSource::from_bent_vertices,
                                         s.echo};
    // When this declines, convert_facets reads the facet stepwise instead.
    if (!convert_buffered_facet(in, c.out, buffered, *s.memo, source.reader.first,
                                source.reader.second, c.result.stats)) {
        return false;
    }
    count_read(c);
    // Counted here because the buffered call writes the facet itself, not through write_facet.
    ++c.result.facets_written;
    return true;
}

bool convert_buffered(Conversion& /*c*/, BinarySource& /*source*/) {
    return false;
}

ConversionOutcome fail(Conversion& c, const InputFault& fault) {
    c.result.fault = fault;
    return ConversionOutcome::input_error;
}

// Loops until the end, a fault or an output error; each stepwise facet is read, bent and written
// before the next is read.
template <class Source> ConversionOutcome convert_facets(Conversion& c, Source& source) {
    InputFault fault;
    Facet facet;
    BentFacet bent;
    for (;;) {
        if (convert_buffered(c, source)) {
            if (c.out.error != 0) {
                return ConversionOutcome::output_error;
            }
            continue;
        }
        FacetProgress progress;
        const ReadStatus status = read_facet(source, facet, progress, fault);
        // At the end, ASCII output gets its closing text; an output error met on the way still
        // wins over completion.
        if (status == ReadStatus::end) {
            echo_end(c, source);
            if (c.settings.output == OutputForm::ascii) {
                write_ascii_closing(c.out);
            }
            return c.out.error != 0 ? ConversionOutcome::output_error
                                    : ConversionOutcome::completed;
        }
        // Set when this read also took a header, so its words are echoed before the facet.
        if (progress.header_read) {
            echo_header(c, source);
            echo_printed(c);
        }
        prefetch_next(source, c.settings.wraps);
        // A faulted read bends only the vertices it read; a whole facet has all three.
        const int vertices = status == ReadStatus::facet ? 3 : progress.vertices_read;
        const int out_of_range = bend_facet(facet, vertices, c.settings, bent);
        if (out_of_range >= 0) {
            // The reader's fault is cleared so only the bend's kind and place are reported.
            fault = {};
            fault.kind = FaultKind::bend_out_of_range;
            place_vertex(source, out_of_range, fault);
            return fail(c, fault);
        }
        // A read fault is reported only after the vertices read before it bent within range.
        if (status == ReadStatus::fault) {
            return fail(c, fault);
        }
        count_read(c);
        ++c.result.stats.stepwise_facets;
        write_facet(c, bent);
        if (c.out.error != 0) { // a full disk: stop rather than read on
            return ConversionOutcome::output_error;
        }
    }
}

ConversionOutcome convert_text(Conversion& c) {
    TextSource source;
    source.reader.in = &c.in;
    // On failure the reader has filled c.result.fault itself.
    if (!open_ascii_stl(source.reader, c.result.fault)) {
        return ConversionOutcome::input_error;
    }
    echo(c, token_text(source.reader.first));
    echo_printed(c);
    if (c.settings.output == OutputForm::ascii) {
        write_ascii_opening(c.out);
    } else {
        // A binary output of text input starts with a count of 0, as the facets are not counted
        // before they are read.
        write_binary_opening(c.out, c.settings.binary_header, 0);
    }
    return convert_facets(c, source);
}

ConversionOutcome convert_binary(Conversion& c) {
    BinarySource source;
    source.reader.in = &c.in;
    open_binary_stl(source.reader);
    echo(c, "solid");
    echo_printed(c);
    if (c.settings.output == OutputForm::ascii) {
        write_ascii_opening(c.out);
    } else {
        // The record count from the input's header is written, and count_written tells the caller
        // so.
        write_binary_opening(c.out, c.settings.binary_header, source.reader.declared);
        c.result.count_written = true;
    }
    return convert_facets(c, source);
}

} // namespace

InputShape detect_input_form(ByteReader& in, long long size) {
    // The head may be shorter than binary_head_size when the input is; the form is judged from the
    // head and the whole size.
    const std::size_t buffered = ensure_available(in, binary_head_size);
    const std::string_view head{in.buffer + in.pos, std::min(buffered, binary_head_size)};
    return {detect_stl_form(head, size), size};
}

ConversionResult convert_stl(ByteReader& in, const InputShape& shape, ByteWriter& out,
                             const ConversionSettings& settings) {
    // The buffered path needs a text memo, and a wrap memo must use the settings' radius.
    assert(settings.path == FacetPath::stepwise_only || settings.memo != nullptr);
    assert(settings.wraps == nullptr || settings.wraps->radius == settings.radius);
    Conversion c{in, out, settings, {}};
    switch (shape.form) {
    case StlForm::ascii:
        c.result.outcome = convert_text(c);
        break;
    case StlForm::binary:
        c.result.outcome = convert_binary(c);
        break;
    case StlForm::damaged_binary: {
        // A damaged binary is described from at most binary_head_size buffered bytes and the
        // input's size, and no facet is converted.
        const std::size_t buffered = std::min(in.end - in.pos, binary_head_size);
        describe_damaged_binary({in.buffer + in.pos, buffered}, shape.size, c.result.fault);
        c.result.outcome = ConversionOutcome::input_error;
        break;
    }
    }
    return c.result;
}

} // namespace tubewrap
