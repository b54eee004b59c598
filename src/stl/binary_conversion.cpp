#include "stl/binary_conversion.h"

#include "geometry/tube_wrap.h"
#include "platform/os.h"
#include "stl/facet_text.h"
#include "stl/stl_form.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tubewrap {

namespace {

float float_at(const char* p) {
    float value;
    std::memcpy(&value, p, sizeof value); // the project builds for little-endian only
    return value;
}

Point point_at(const char* p) {
    return {float_at(p), float_at(p + 4), float_at(p + 8)};
}

bool is_finite(const Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

void show_count(ByteWriter& console, unsigned long long count) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, count);
    show_text(console, {digits, static_cast<std::size_t>(written.ptr - digits)});
}

// "Input error at facet N: what", on a line of its own.
void report_facet_error(ByteWriter& console, unsigned long long facet, std::string_view what) {
    start_line(console);
    show_text(console, "Input error at facet ");
    show_count(console, facet);
    show_text(console, ": ");
    show_text(console, what);
    show_text(console, "\n");
}

void report_file_error(ByteWriter& console, std::string_view what) {
    start_line(console);
    show_text(console, "Input error: ");
    show_text(console, what);
}

// Writes the facet's text, or says why it cannot be bent.
bool convert_facet(const Facet& facet, unsigned long long number, ByteWriter& output,
                   ByteWriter& console, float radius) {
    if (!is_finite(facet.normal)) {
        report_facet_error(console, number, "the normal is not a finite number");
        return false;
    }
    WrapResult bent[3];
    for (int i = 0; i < 3; ++i) {
        const Point& v = facet.vertices[i];
        if (!is_finite(v)) {
            report_facet_error(console, number, "a coordinate is not a finite number");
            return false;
        }
        bent[i] = wrap_onto_tube(v.x, v.z, radius);
        if (!bend_fits_single_precision(bent[i])) {
            report_facet_error(console, number,
                               "the vertex bends to a point beyond single precision range");
            return false;
        }
    }
    const Point& n = facet.normal;
    write_number_line(output, normal_line_head, n.x, n.y, n.z);
    write_text(output, loop_opener_line);
    for (int i = 0; i < 3; ++i) {
        write_number_line(output, vertex_line_head, bent[i].x, facet.vertices[i].y, bent[i].z);
    }
    write_text(output, loop_closer_line);
    write_text(output, facet_closer_line);
    return true;
}

void report_missing_facets(ByteWriter& console, unsigned long long held,
                           unsigned long long declared) {
    report_file_error(console, "the binary STL holds ");
    show_count(console, held);
    show_text(console, " of its ");
    show_count(console, declared);
    show_text(console, " facets\n");
}

void report_read_error(ByteWriter& console, int error) {
    report_file_error(console, "the input file could not be read (");
    show_text(console, error_text(error));
    show_text(console, ")\n");
}

void report_extra_bytes(ByteWriter& console, unsigned long long declared) {
    report_file_error(console, "the binary STL goes on after its ");
    show_count(console, declared);
    show_text(console, " facets\n");
}

} // namespace

void report_damaged_binary(ByteWriter& console, std::string_view head, long long size) {
    if (head.size() < binary_head_size || size < 0) {
        report_file_error(console, "the input is neither text nor long enough for a binary STL\n");
        return;
    }
    const unsigned long long declared = binary_facet_count(head);
    const auto records =
        (static_cast<unsigned long long>(size) - binary_head_size) / binary_record_size;
    if (records < declared) {
        report_missing_facets(console, records, declared);
    } else {
        report_extra_bytes(console, declared);
    }
}

Facet binary_record_facet(const char* p) {
    Facet facet;
    facet.normal = point_at(p);
    for (std::size_t i = 0; i < 3; ++i) {
        facet.vertices[i] = point_at(p + 12 + 12 * i);
    }
    facet.attribute = static_cast<std::uint16_t>(static_cast<unsigned char>(p[48]) |
                                                 static_cast<unsigned char>(p[49]) << 8);
    return facet;
}

ConversionResult convert_binary_facets(ByteReader& input, ByteWriter& output, ByteWriter& console,
                                       float radius) {
    ConversionResult result{ConversionOutcome::input_error, {}};
    const std::uint32_t declared = binary_facet_count({input.buffer + input.pos, binary_head_size});
    input.pos += binary_head_size;
    show_text(console, "solid");
    write_text(output, solid_line);
    show_text(console, printed_text);
    for (unsigned long long number = 1; number <= declared; ++number) {
        if (ensure_available(input, binary_record_size) < binary_record_size) {
            if (input.error != 0) {
                report_read_error(console, input.error);
            } else {
                report_missing_facets(console, number - 1, declared);
            }
            return result;
        }
        const Facet facet = binary_record_facet(input.buffer + input.pos);
        input.pos += binary_record_size;
        show_text(console, "facetnormal");
        show_text(console, printed_text);
        if (!convert_facet(facet, number, output, console, radius)) {
            return result;
        }
        ++result.stats.stepwise_facets;
        if (output.error != 0) {
            result.outcome = ConversionOutcome::output_error;
            return result;
        }
    }
    const bool more = peek_byte(input) >= 0;
    if (input.error != 0) {
        report_read_error(console, input.error);
        return result;
    }
    if (more) {
        report_extra_bytes(console, declared);
        return result;
    }
    show_text(console, "endsolid");
    write_text(output, end_solid_line);
    result.outcome =
        output.error != 0 ? ConversionOutcome::output_error : ConversionOutcome::completed;
    return result;
}

} // namespace tubewrap
