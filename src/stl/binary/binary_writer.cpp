#include "stl/binary/binary_writer.h"

#include "stl/stl_form.h"

#include <algorithm>
#include <cstring>

namespace tubewrap {

namespace {

char* put_float(char* p, float value) {
    std::memcpy(p, &value, sizeof value); // the project builds for little-endian only
    return p + sizeof value;
}

char* put_point(char* p, float x, float y, float z) {
    return put_float(put_float(put_float(p, x), y), z);
}

} // namespace

void write_binary_opening(ByteWriter& out, std::string_view header, std::uint32_t count) {
    char head[binary_head_size] = {};
    if (!header.empty()) { // an empty view may have no data pointer for memcpy
        std::memcpy(head, header.data(), std::min(header.size(), binary_header_size));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        head[binary_header_size + i] = static_cast<char>((count >> (8 * i)) & 0xff);
    }
    write_bytes(out, head, sizeof head);
}

void write_binary_facet(ByteWriter& out, const BentFacet& facet) {
    char* const record = reserve_bytes(out, binary_record_size);
    char* p = put_point(record, facet.normal.x, facet.normal.y, facet.normal.z);
    for (const BentPoint& v : facet.vertices) {
        p = put_point(p, v.x, v.y, static_cast<float>(v.z));
    }
    p[0] = static_cast<char>(facet.attribute & 0xff);
    p[1] = static_cast<char>(facet.attribute >> 8);
    out.length += binary_record_size;
}

} // namespace tubewrap
