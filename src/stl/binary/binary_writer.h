// The binary form's writer: an 80-byte header, the facet count, then one
// 50-byte record a facet (little-endian floats, the new z as a float).
#pragma once

#include "io/byte_writer.h"
#include "stl/facet.h"

#include <cstdint>
#include <string_view>

namespace tubewrap {

// `header` is at most 80 bytes, zero-filled after it; a header that begins
// with "solid" would pass for text with some readers, so callers name the
// tool first.
void write_binary_opening(ByteWriter& out, std::string_view header, std::uint32_t count);
void write_binary_facet(ByteWriter& out, const BentFacet& facet);

// Where the count sits from the file's start.
inline constexpr long long binary_count_offset = 80;

} // namespace tubewrap
