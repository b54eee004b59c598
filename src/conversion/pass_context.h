// What the passes over a part keep from facet to facet and from pass to
// pass, owned by the run and handed to each pass as a streaming coder's
// context is handed to each call: the memos, the pass's cuts, weld and
// bet, and who is told of its progress and its words. What the pass is to
// make (the bend, the forms) is plain values beside it.
#pragma once

#include "conversion/echo_hook.h"
#include "conversion/fused_text/buffered_reading.h"
#include "conversion/fused_text/fused_text_state.h"
#include "geometry/x_angle_memo.h"
#include "refine/cut_planes.h"
#include "refine/refinement_plan.h"
#include "ring/ring_weld.h"
#include "stl/ascii/point_text_memo.h"
#include "threemf/package_output.h"

#include <cstddef>
#include <string_view>

namespace tubewrap {

// Told now and then how far the input is read and how many facets are
// written: every progress_every facets of either.
struct ProgressHook {
    void (*report)(void* context, long long bytes_taken,
                   unsigned long long facets_written) = nullptr;
    void* context = nullptr;
};

inline constexpr unsigned long long progress_every = 1u << 14;

// A 3MF output: the package's record (large, so the caller's), and the
// scratch bytes that its triangles wait in.
struct PackageTarget {
    PackageOutput* package = nullptr;
    char* scratch = nullptr;
    std::size_t scratch_capacity = 0;
    bool in_memory = false; // the triangles wait in memory, not in a scratch file
};

struct PassContext {
    // The memos, each optional. What a line reads as, or a point is
    // written as, is the same whatever the pass, so they may hold what an
    // earlier pass kept.
    FusedTextState* fused_text = nullptr;      // text to text straight from the buffer
    BufferedTextState* text_reading = nullptr; // the passes that only read text
    XAngleMemo* x_angle_memo = nullptr;        // of the bend's radius
    PointTextMemo* point_text_memo = nullptr;  // the text writer's vertex lines
    // The pass: facets cut by these planes (refinement), the strip
    // keeping the planes around the last one looked up; a ring's weld.
    const CutPlanes* cuts = nullptr;
    CutStrip strip;
    const RingWeld* weld = nullptr;
    PackageTarget package; // a 3MF output
    EchoHook echo;         // told the words of each facet, if set
    ProgressHook progress;
};

} // namespace tubewrap
