// The conversion's common case, straight from the input buffer: a facet
// that lies wholly in it, with short tokens and short numbers, converted
// with no refill and no per-call bookkeeping in the reader. Two memos make
// it cheap: vertex lines (see line_text_memo.h), and the framing words, which
// repeat from facet to facet. Anything else (the end marker, an error, a
// long token, a number the short reader leaves to the exact one) takes
// nothing and leaves the facet to the general reader, which does the same
// reading one step at a time: results are the same by construction.
#pragma once

#include "conversion/fused_text/fused_text_state.h"
#include "conversion/pass_context.h"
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

// The values of the conversion; the rest is the pass's context.
struct BufferedConversion {
    float radius;
    bool compute_normals = false; // from the bent vertices, not as read
};

// Converts the facet at the reader's position, from the buffered bytes
// alone; output.capacity must be at least facet_text_max. On success the
// reader stands past the facet, its lines counted, its text is written,
// its header echoed (where there is an echo) and kept in `first` and
// `second`, and the facet and its memo hits counted in `stats` (but for a
// computed normal's digits, which the next call writes); its corners
// widen `span`, which notes its width, and it is surveyed for the bet, if
// any. Returns false
// where the general reader must take the facet (or the cut planes cut
// it); then only the memos and the strip may have changed (and the output
// may have been flushed), and the last facet's normal is written.
bool convert_buffered_facet(ByteReader& in, ByteWriter& out, const BufferedConversion& conversion,
                            PassContext& context, PartSpan& span, SpeculativeSurvey* bet,
                            Token& first, Token& second, ConversionStats& stats);

} // namespace tubewrap
