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

struct FacetMemo; // buffered_facet.h

// Which reader takes the facets. Both give the same bytes; the buffered
// one is faster and needs a memo.
enum class FacetPath {
    buffered_where_possible, // straight from the buffer, the rest step by step
    stepwise_only,
};

struct ConversionOptions {
    FacetPath path = FacetPath::stepwise_only;
    FacetMemo* memo = nullptr; // required for buffered_where_possible
};

// What took the facets: so that tests can tell that a path really ran.
struct ConversionStats {
    long long buffered_facets = 0; // taken straight from the buffer
    long long stepwise_facets = 0; // taken step by step (end markers not counted)
    long long line_memo_hits = 0;  // vertex lines written from the memo
};

struct ConversionResult {
    ConversionOutcome outcome;
    ConversionStats stats;
};

// Writes the whole output text. Neither opens nor closes the streams; the
// output may hold a partial text after a failure.
ConversionResult convert_facets(ByteReader& input, ByteWriter& output, ByteWriter& console,
                                float radius, const ConversionOptions& options);

} // namespace tubewrap
