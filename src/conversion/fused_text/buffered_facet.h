// The conversion's common case, straight from the input buffer: a facet
// that lies wholly in it, with short tokens and short numbers, converted
// with no refill and no per-call bookkeeping in the reader. Two memos make
// it cheap: vertex lines (see read_line_memo.h), and the framing words, which
// repeat from facet to facet. Anything else (the end marker, an error, a
// long token, a number the short reader leaves to the exact one) takes
// nothing and leaves the facet to the general reader, which does the same
// reading one step at a time: results are the same by construction.
#pragma once

#include "conversion/echo_hook.h"
#include "geometry/wrap_memo.h"

#include "conversion/fused_text/facet_scan.h"
#include "conversion/fused_text/read_line_memo.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "refine/corner_extent.h"
#include "refine/cut_planes.h"
#include "refine/refinement_plan.h"
#include "stl/ascii/token_reading.h"

#include <cstddef>
#include <cstdint>

namespace tubewrap {

// Output bytes a facet may write: four number lines of at most 64 bytes
// and three fixed lines of under 20; a memo hit may write a few bytes
// past its line, within them.
inline constexpr std::size_t facet_text_max = 320;

// What took the facets: so that tests can tell that a path really ran.
struct ConversionStats {
    long long buffered_facets = 0; // taken straight from the buffer
    long long stepwise_facets = 0; // taken step by step (end markers not counted)
    long long line_memo_hits = 0;  // vertex lines written from the memo
};

struct BufferedFacetSettings {
    float radius;
    bool compute_normals = false;   // from the bent vertices, not as read
    const EchoHook* echo = nullptr; // told each header's words, if set
    WrapMemo* wraps = nullptr;      // remembered wraps of this radius, if any
    PartSpan* span = nullptr;       // widened by each vertex read, if set
    // Refinement: a facet these planes cut is left to the general reader,
    // `strip` keeping the planes around the last one looked up.
    const CutPlanes* cuts = nullptr;
    CutStrip* strip = nullptr;
    SpeculativeSurvey* speculation = nullptr; // surveys each facet taken, if set
};

struct FusedTextState {
    ReadLineMemo lines;
    TokenPairRun header;      // "facet normal"
    TokenPairRun loop_opener; // "outer loop"
    TokenPairRun closers;     // "endloop endfacet"
    // Computed normals: the minus signs of the last facet's normal, which
    // its neighbours mostly share, to place the vertex lines before the
    // normal is known.
    int normal_minus_signs = 0;
    // A computed normal whose digits are written one facet late, into the
    // room kept for them at `pending_at` in the output's buffer, so that
    // its square root and division are long done when they are needed.
    bool normal_pending = false;
    std::size_t pending_at = 0;
    float pending[3] = {};
};

// A memo over `count` line slots (a power of two) owned by the caller.
inline FusedTextState make_fused_text_state(ReadLineSlot* slots, std::size_t count) {
    FusedTextState memo;
    memo.lines = make_read_line_memo(slots, count);
    return memo;
}

// Converts the facet at the reader's position, from the buffered bytes
// alone; output.capacity must be at least facet_text_max. On success the
// reader stands past the facet, its lines counted, its text is written,
// its header echoed (where there is an echo) and kept in `first` and
// `second`, and the facet and its memo hits counted in `stats` (but for a
// computed normal's digits, which the next call writes). Returns false
// where the general reader must take the facet (or the cut planes cut
// it); then only the memo and the strip may have changed (and the output
// may have been flushed), and the last facet's normal is written.
bool convert_buffered_facet(ByteReader& in, ByteWriter& out, const BufferedFacetSettings& settings,
                            FusedTextState& memo, Token& first, Token& second,
                            ConversionStats& stats);

} // namespace tubewrap
