// The conversion: a reader for the input's form gives facets, refinement
// may cut them, the bend moves their vertices, a writer for the output's
// form takes them. Text in, text out with normals as read goes through
// the fused reader that maps input bytes straight to output text, where
// it can.
#pragma once

#include "conversion/bend.h"
#include "conversion/fused_text/fused_text_state.h"
#include "conversion/pass_context.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "refine/refinement_plan.h"
#include "source/facet_source.h"
#include "source/input_fault.h"

#include <string_view>

namespace tubewrap {

enum class OutputForm { ascii, binary, three_mf };

enum class NormalSource {
    as_read,            // each facet's normal as the input gives it
    from_bent_vertices, // unit length, by the right-hand rule; 0 0 0 where degenerate
};

// Which reader takes text facets. Both give the same bytes; the buffered
// one is faster and needs a memo.
enum class FacetPath {
    buffered_where_possible, // straight from the buffer, the rest step by step
    stepwise_only,
};

// What the conversion is to make: plain values. What it keeps while it
// makes it is the pass's context.
struct ConversionSettings {
    Bend bend;
    OutputForm output = OutputForm::ascii;
    NormalSource normals = NormalSource::as_read;
    FacetPath path = FacetPath::stepwise_only; // buffered_where_possible needs a fused_text memo
    std::string_view binary_header;            // binary output: up to 80 bytes
    std::string_view unit = "millimeter";      // 3MF output: its model's unit
    std::string_view title;                    // and title
    // Text input: the solids after the first end marker read too, into the
    // one output, as the command does; the dialogue stops at that marker.
    bool every_solid = false;
};

enum class ConversionOutcome {
    completed,    // every facet read and written
    input_error,  // the input is unusable; the fault says what and where
    output_error, // a write failed; output.error holds why
    bet_lost,     // stopped: the plan will cut a facet
};

struct ConversionResult {
    ConversionOutcome outcome = ConversionOutcome::completed;
    InputFault fault;
    unsigned long long facets_read = 0;
    unsigned long long facets_written = 0;
    unsigned long long solids = 0; // opened in a text input; a binary one is one
    PartSpan span;                 // of the facets read, placed: whether the bend folds
    ConversionStats stats;
};

// Converts the input, in the form found, to the end. Neither opens nor
// closes the streams; the output may hold a partial mesh after a failure.
// Binary output from text input, refined or welded, has 0 for its count, which
// the caller puts right with facets_written; otherwise it is the true one.
// With a bet (a refined run's first pass, with no cuts), each facet is
// surveyed too, and the conversion stops once the bet is lost.
ConversionResult convert_part(ByteReader& in, const InputShape& shape, ByteWriter& out,
                              const ConversionSettings& settings, PassContext& context,
                              SpeculativeSurvey* bet = nullptr);

} // namespace tubewrap
