// STL text conversion: reads an ASCII STL mesh facet by facet, by position,
// and writes the mesh bent onto a tube, one facet at a time, with the
// progress echo on the console.
#pragma once

#include "stl/byte_reader.h"
#include "stl/byte_writer.h"

namespace tubewrap {

struct FacetNormal {
    float x, y, z;
};

struct Vertex {
    float x, y, z;
};

enum class ConversionOutcome {
    completed,    // the end marker was reached and every line written
    input_error,  // the input is unusable; the console says what and where
    output_error, // a write failed; output.error holds why
};

// Writes the whole output text. Neither opens nor closes the streams; the
// output may hold a partial text after a failure.
ConversionOutcome convert_facets(ByteReader& input, ByteWriter& output, ByteWriter& console,
                                 float radius);

} // namespace tubewrap
