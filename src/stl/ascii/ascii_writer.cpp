#include "stl/ascii/ascii_writer.h"

#include "stl/ascii/facet_text.h"

namespace tubewrap {

void write_ascii_opening(ByteWriter& out) {
    write_text(out, solid_line);
}

void write_ascii_facet(ByteWriter& out, const BentFacet& facet) {
    const Point& n = facet.normal;
    write_number_line(out, normal_line_head, n.x, n.y, n.z);
    write_text(out, loop_opener_line);
    for (const BentPoint& v : facet.vertices) {
        write_number_line(out, vertex_line_head, v.x, v.y, v.z);
    }
    write_text(out, loop_closer_line);
    write_text(out, facet_closer_line);
}

void write_ascii_closing(ByteWriter& out) {
    write_text(out, end_solid_line);
}

} // namespace tubewrap
