#include "stl/binary/binary_writer.h"

#include "stl/input_form.h"

#include <algorithm>
#include <cstring>

namespace tubewrap {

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
    write_binary_record(reserve_bytes(out, binary_record_size), facet);
    out.length += binary_record_size;
}

} // namespace tubewrap
