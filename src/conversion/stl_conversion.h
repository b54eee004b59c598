// The conversion: a reader for the input's form gives facets, refinement
// may cut them, the bend moves their vertices, a writer for the output's
// form takes them. Text in, text out with normals as read goes through
// the fused reader that maps input bytes straight to output text, where
// it can.
#pragma once

#include "conversion/bend.h"
#include "conversion/echo_hook.h"
#include "conversion/fused_text/buffered_facet.h"
#include "geometry/wrap_memo.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "refine/cut_planes.h"
#include "refine/refinement_plan.h"
#include "ring/ring_weld.h"
#include "stl/ascii/bent_line_memo.h"
#include "stl/input_fault.h"
#include "stl/input_form.h"
#include "threemf/package_output.h"

#include <cstddef>
#include <string_view>

namespace tubewrap {

enum class OutputForm { ascii, binary, three_mf };

struct PackageInput;

// A 3MF output: the package's record (large, so the caller's), the unit
// and title its model is written in, and the scratch bytes that its
// triangles wait in.
struct PackageTarget {
    PackageOutput* package = nullptr;
    std::string_view unit = "millimeter";
    std::string_view title;
    char* scratch = nullptr;
    std::size_t scratch_capacity = 0;
    bool in_memory = false; // the triangles wait in memory, not in a scratch file
};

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

// Told now and then how far the input is read and how many facets are
// written: every progress_every facets of either.
struct ProgressHook {
    void (*report)(void* context, long long bytes_taken,
                   unsigned long long facets_written) = nullptr;
    void* context = nullptr;
};

inline constexpr unsigned long long progress_every = 1u << 14;

struct ConversionSettings {
    Bend bend;
    OutputForm output = OutputForm::ascii;
    NormalSource normals = NormalSource::as_read;
    FacetPath path = FacetPath::stepwise_only;
    FusedTextState* memo = nullptr;       // required for buffered_where_possible
    WrapMemo* wraps = nullptr;            // remembered wraps, if any
    BentLineMemo* vertex_lines = nullptr; // remembered text lines, likewise
    EchoHook echo;                        // told the words of each facet, if set
    std::string_view binary_header;       // binary output: up to 80 bytes
    PackageTarget package;                // 3MF output
    const CutPlanes* cuts = nullptr;      // refinement: each facet cut by these planes
    const RingWeld* weld = nullptr;       // a ring (bend.ring): its ends dropped and matched
    // A refined run's first pass that bends every facet whole: each facet
    // is surveyed too, and the conversion stops once the bet is lost. Not
    // with cuts.
    SpeculativeSurvey* speculation = nullptr;
    ProgressHook progress;
    // Text input: the solids after the first end marker read too, into the
    // one output, as the command does; the dialogue stops at that marker.
    bool every_solid = false;
};

enum class ConversionOutcome {
    completed,        // every facet read and written
    input_error,      // the input is unusable; the fault says what and where
    output_error,     // a write failed; output.error holds why
    speculation_lost, // stopped: the plan will cut a facet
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

struct InputShape {
    InputForm form;
    long long size;                  // negative where unknown
    PackageInput* package = nullptr; // three_mf: the package, opened and at its first facet
};

// Buffers the input's first 84 bytes and tells its form; `size` is the
// input's size, negative where unknown (a pipe). A 3MF package is for the
// caller to open.
InputShape detect_input_form(ByteReader& in, long long size);

// Converts the input, in the form found, to the end. Neither opens nor
// closes the streams; the output may hold a partial mesh after a failure.
// Binary output from text input, refined or welded, has 0 for its count, which
// the caller puts right with facets_written; otherwise it is the true one.
ConversionResult convert_stl(ByteReader& in, const InputShape& shape, ByteWriter& out,
                             const ConversionSettings& settings);

} // namespace tubewrap
