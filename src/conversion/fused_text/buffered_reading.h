// A text facet read as floats straight from the input buffer, for the
// passes that read every facet and write nothing (the survey, the extent):
// a facet that lies wholly in the buffer, with short tokens and short
// numbers, read with the fused conversion's steps (facet_scan.h) and its
// vertex lines through a memo of the floats they read. Anything else (the
// end marker, an error, a long token, a number the short reader leaves to
// the exact one) takes nothing and leaves the facet to the text reader,
// which does the same reading one step at a time: results are the same by
// construction.
#pragma once

#include "conversion/fused_text/facet_scan.h"
#include "conversion/fused_text/line_point_memo.h"
#include "stl/ascii/ascii_reader.h"
#include "stl/facet.h"

#include <cstddef>

namespace tubewrap {

// What the reading keeps from facet to facet, and what took the facets.
struct BufferedTextState {
    LinePointMemo line_point_memo;
    TokenPairRun header;           // "facet normal"
    TokenPairRun loop_opener;      // "outer loop"
    TokenPairRun closers;          // "endloop endfacet"
    long long buffered_facets = 0; // taken straight from the buffer
    long long line_memo_hits = 0;  // vertex lines taken from the memo
};

// A state over `count` memo slots (a power of two) owned by the caller.
inline BufferedTextState make_buffered_text_state(LinePointSlot* slots, std::size_t count) {
    BufferedTextState state;
    state.line_point_memo = make_line_point_memo(slots, count);
    return state;
}

// Before a facet is read from the buffer: enough of the input buffered
// for a facet's scan, where the input may be read ahead.
inline void buffer_facet_window(ByteReader& in) {
    // Typed input is never read ahead; a buffer too small never holds a window.
    if (in.end - in.pos < facet_window && in.read_ahead && in.capacity >= facet_window) {
        ensure_available(in, facet_window);
    }
}

// Reads the facet at the text reader's position from the buffered bytes
// alone. On success the reader stands where read_ascii_facet would leave
// it (past the facet, its lines counted, the header's words and the
// vertices' lines kept), and the facet is counted. Its normal is checked
// as the text reader reads it but not worked out, and given as 0 0 0: the
// passes this serves need only the corners. Returns false where the text
// reader must take the facet; then only the memo, the runs and `facet`
// may have changed.
bool read_buffered_facet(AsciiReader& reader, BufferedTextState& state, Facet& facet);

} // namespace tubewrap
