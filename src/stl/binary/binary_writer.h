// The binary form's writer: an 80-byte header, the facet count, then one
// 50-byte record a facet (little-endian floats, the new z as a float).
#pragma once

#include "io/byte_writer.h"
#include "stl/facet.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tubewrap {

// `header` is at most 80 bytes, zero-filled after it; a header that begins
// with "solid" would pass for text with some readers, so callers name the
// tool first.
void write_binary_opening(ByteWriter& out, std::string_view header, std::uint32_t count);
void write_binary_facet(ByteWriter& out, const BentFacet& facet);

// The facet's 50-byte record at `record`.
inline void write_binary_record(char* record, const BentFacet& facet) {
    const float values[12] = {
        facet.normal.x,      facet.normal.y,      facet.normal.z,
        facet.vertices[0].x, facet.vertices[0].y, static_cast<float>(facet.vertices[0].z),
        facet.vertices[1].x, facet.vertices[1].y, static_cast<float>(facet.vertices[1].z),
        facet.vertices[2].x, facet.vertices[2].y, static_cast<float>(facet.vertices[2].z)};
    std::memcpy(record, values, sizeof values); // the project builds for little-endian only
    record[48] = static_cast<char>(facet.attribute & 0xff);
    record[49] = static_cast<char>(facet.attribute >> 8);
}

// Where the count sits from the file's start.
inline constexpr long long binary_count_offset = 80;

} // namespace tubewrap
