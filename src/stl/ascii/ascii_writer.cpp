#include "stl/ascii/ascii_writer.h"

#include "stl/ascii/facet_text.h"

#include <cstring>
#include <string_view>

namespace tubewrap {

void write_ascii_opening(ByteWriter& out) {
    write_text(out, solid_line);
}

namespace {

// Four number lines, three fixed ones, and what a memo hit may write past
// its line.
constexpr std::size_t facet_text_room = 4 * number_line_room + loop_opener_line.size() +
                                        loop_closer_line.size() + facet_closer_line.size() +
                                        point_text_tail_copy;

} // namespace

void write_ascii_facet(ByteWriter& out, const BentFacet& facet, PointTextMemo* memo) {
    if (memo == nullptr || out.capacity < facet_text_room) {
        const Point& n = facet.normal;
        write_number_line(out, normal_line_head, n.x, n.y, n.z);
        write_text(out, loop_opener_line);
        for (const BentPoint& v : facet.vertices) {
            write_number_line(out, vertex_line_head, v.x, v.y, v.z);
        }
        write_text(out, loop_closer_line);
        write_text(out, facet_closer_line);
        return;
    }
    char* const start = reserve_bytes(out, facet_text_room);
    const Point& n = facet.normal;
    char* o = write_number_line(start, normal_line_head, n.x, n.y, n.z);
    o = write_fixed(o, loop_opener_line);
    for (const BentPoint& v : facet.vertices) {
        o = write_point_text_remembered(o, *memo, v);
    }
    o = write_fixed(o, loop_closer_line);
    o = write_fixed(o, facet_closer_line);
    out.length += static_cast<std::size_t>(o - start);
}

void write_ascii_closing(ByteWriter& out) {
    write_text(out, end_solid_line);
}

} // namespace tubewrap
