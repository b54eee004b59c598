#include "stl/ascii/ascii_reader.h"

#include "number/number_reading.h"
#include "platform/compiler.h"
#include "stl/ascii/token_reading.h"

namespace tubewrap {

namespace {

bool fail_at_line(AsciiReader& reader, StlFault& fault, FaultKind kind) {
    fault.kind = kind;
    fault.place = FaultPlace::line;
    fault.where = reader.in->line;
    return false;
}

// The input ran out (or could not be read) where more was expected.
bool fail_missing(AsciiReader& reader, StlFault& fault) {
    fault.error = reader.in->error;
    return fail_at_line(reader, fault,
                        fault.error != 0 ? FaultKind::read_failed : FaultKind::input_ends);
}

bool read_word(AsciiReader& reader, Token& token, StlFault& fault) {
    return read_token(*reader.in, token) || fail_missing(reader, fault);
}

bool skip_word(AsciiReader& reader, StlFault& fault) {
    return skip_token(*reader.in) || fail_missing(reader, fault);
}

// Says what stood where a number belonged.
TUBEWRAP_NOINLINE bool fail_number(AsciiReader& reader, NumberStatus status, StlFault& fault) {
    if (status == NumberStatus::out_of_range) {
        return fail_at_line(reader, fault, FaultKind::number_out_of_range);
    }
    if (!read_token(*reader.in, fault.found)) {
        return fail_missing(reader, fault);
    }
    return fail_at_line(reader, fault, FaultKind::not_a_number);
}

bool read_field(AsciiReader& reader, float& field, StlFault& fault) {
    const NumberReading reading = read_number(*reader.in);
    if (reading.status == NumberStatus::number) [[likely]] {
        field = reading.value;
        return true;
    }
    return fail_number(reader, reading.status, fault);
}

bool read_point(AsciiReader& reader, Point& p, StlFault& fault) {
    return read_field(reader, p.x, fault) && read_field(reader, p.y, fault) &&
           read_field(reader, p.z, fault);
}

enum class AfterEnd { next_solid, last_solid, fault };

// Past an end marker, reading every solid: its name is the rest of its
// line, as the opening's is, so a name of several words cannot pass for
// the next word. Then the solid keyword opens the next solid (its name
// skipped likewise); the input's end ends the read, and so does any other
// word, with nothing after it read: text after the last solid is ignored,
// as it is after the first when only that is read. A failed read is a
// fault, since more solids may lie past it.
TUBEWRAP_NOINLINE AfterEnd read_after_end(AsciiReader& reader, StlFault& fault) {
    ByteReader& in = *reader.in;
    skip_rest_of_line(in);
    Token next;
    if (!read_token(in, next)) {
        if (in.error != 0) {
            fail_missing(reader, fault);
            return AfterEnd::fault;
        }
        return AfterEnd::last_solid;
    }
    if (!is_solid_keyword(token_text(next))) {
        return AfterEnd::last_solid;
    }
    skip_rest_of_line(in);
    ++reader.solids;
    return AfterEnd::next_solid;
}

} // namespace

bool open_ascii_stl(AsciiReader& reader, StlFault& fault) {
    if (!read_word(reader, reader.first, fault)) {
        return false;
    }
    skip_rest_of_line(*reader.in);
    reader.solids = 1;
    return true;
}

FacetReadStatus read_ascii_facet(AsciiReader& reader, Facet& facet, FacetProgress& progress,
                                 StlFault& fault) {
    progress = {};
    for (;;) {
        if (!read_word(reader, reader.first, fault)) {
            return FacetReadStatus::fault;
        }
        if (!is_end_marker(token_text(reader.first))) {
            break;
        }
        if (!reader.every_solid) {
            // The name after the marker is optional.
            read_token(*reader.in, reader.second);
            return FacetReadStatus::end;
        }
        const AfterEnd after = read_after_end(reader, fault);
        if (after != AfterEnd::next_solid) {
            return after == AfterEnd::last_solid ? FacetReadStatus::end : FacetReadStatus::fault;
        }
    }
    if (!read_word(reader, reader.second, fault) || !read_point(reader, facet.normal, fault)) {
        return FacetReadStatus::fault;
    }
    progress.header_read = true;
    // The loop opener's two words, three vertices, then the two closers:
    // the words are read and not kept.
    if (!skip_word(reader, fault) || !skip_word(reader, fault)) {
        return FacetReadStatus::fault;
    }
    for (int i = 0; i < 3; ++i) {
        if (!skip_word(reader, fault) || !read_point(reader, facet.vertices[i], fault)) {
            return FacetReadStatus::fault;
        }
        reader.vertex_lines[i] = reader.in->line;
        progress.vertices_read = i + 1;
    }
    if (!skip_word(reader, fault) || !skip_word(reader, fault)) {
        return FacetReadStatus::fault;
    }
    facet.attribute = 0;
    return FacetReadStatus::facet;
}

} // namespace tubewrap
