// A binary STL bent onto the tube and written as the ASCII output text,
// with the same echo as an ASCII input: "solid", each facet's
// "facetnormal", then "endsolid". Reads one 50-byte record at a time.
#pragma once

#include "stl/byte_reader.h"
#include "stl/byte_writer.h"
#include "stl/facet.h"
#include "stl/facet_conversion.h"

#include <string_view>

namespace tubewrap {

// Reads the facet of the 50-byte record at p (little-endian floats).
Facet binary_record_facet(const char* p);

// The reader stands at the file's start, with its first 84 bytes buffered.
// Stops with an input error naming the facet for a coordinate or normal
// that is not finite, and for an input that ends before its facets do or
// goes on after them.
ConversionResult convert_binary_facets(ByteReader& input, ByteWriter& output, ByteWriter& console,
                                       float radius);

// Says why a file that is not text does not fit the binary form: its
// size (negative where unknown) against the count in its header.
void report_damaged_binary(ByteWriter& console, std::string_view head, long long size);

} // namespace tubewrap
