// What the fused text conversion keeps from facet to facet: its memo of
// vertex lines, the framing words, which repeat from facet to facet, and a
// computed normal written one facet late.
#pragma once

#include "conversion/fused_text/facet_scan.h"
#include "conversion/fused_text/line_text_memo.h"

#include <cstddef>

namespace tubewrap {

// What took the facets: so that tests can tell that a path really ran.
struct ConversionStats {
    long long buffered_facets = 0; // taken straight from the buffer
    long long stepwise_facets = 0; // taken step by step (end markers not counted)
    long long line_memo_hits = 0;  // vertex lines written from the memo
};

struct FusedTextState {
    LineTextMemo line_text_memo;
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
inline FusedTextState make_fused_text_state(LineTextSlot* slots, std::size_t count) {
    FusedTextState memo;
    memo.line_text_memo = make_line_text_memo(slots, count);
    return memo;
}

} // namespace tubewrap
