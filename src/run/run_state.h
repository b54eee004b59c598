// A run in progress, for its steps alone (front ends see run.h): the
// memory reserved for it, what the user asked as plain values, and the one
// context of memos and hooks that the run owns and hands to each pass.
#pragma once

#include "conversion/fused_text/buffered_reading.h"
#include "conversion/fused_text/fused_text_state.h"
#include "conversion/part_conversion.h"
#include "conversion/pass_context.h"
#include "geometry/x_angle_memo.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "refine/refinement_plan.h"
#include "ring/end_outlines.h"
#include "ring/ring_weld.h"
#include "run/destination.h"
#include "run/run.h"
#include "stl/ascii/point_text_memo.h"
#include "threemf/package_input.h"
#include "threemf/package_output.h"

#include <cstddef>
#include <memory>
#include <string>

namespace tubewrap::detail {

// Everything the run needs, in one piece, zero bytes being each member's
// starting value (empty memo slots). The ring's outlines and a package's
// records are the things held beside it, and only where used.
struct RunStorage {
    ReadStorage input;
    WriteStorage output;
    LineTextSlot line_text_slots[line_text_memo_slots];
    LinePointSlot line_point_slots[line_point_memo_slots]; // for the passes before the conversion
    XAngleSlot x_angle_slots[x_angle_memo_slots];
    PointTextSlot point_text_slots[point_text_memo_slots];
};

// A 3MF output's record and the bytes its triangles wait in.
struct PackageStorage {
    PackageOutput package;
    char scratch[std::size_t{1} << 16];
};

struct Run {
    Run(const RunRequest& asked, RunStorage& reserved) : request(asked), storage(reserved) {}

    const RunRequest& request;
    RunStorage& storage;
    RunOutcome outcome;

    // 1. The input: the front end's reader, or the run's own.
    ByteReader* input = nullptr;
    ByteReader own_reader;
    InputShape shape{};
    bool own_input = false;                // opened here, so closed here
    std::unique_ptr<PackageInput> package; // a 3MF input, opened

    // 2. The bend and, for a refined run, its plan.
    Bend bend;
    EndOutlines outlines;
    RingWeld weld;
    bool refining = false;
    RefinementPlan plan;

    // 3. What the conversion makes, and what its passes keep.
    ConversionSettings settings;
    std::string binary_header;
    std::unique_ptr<PackageStorage> package_output;
    FusedTextState fused_text;
    BufferedTextState text_reading;
    XAngleMemo x_angle_memo;
    PointTextMemo point_text_memo;
    PassContext pass;

    // 4. The output, once a pass opens it.
    Destination destination;
    ConversionResult result;
};

// The failures each step may set; each returns false so that a step can
// end with `return fail_...(run, ...)`.
bool fail_input(Run& run, const InputFault& fault);
bool fail_file(Run& run, std::string_view name, int error);
bool fail_run(Run& run, RunFailure failure); // about the input
bool no_memory(Run& run);

// A survey of the run's bend at this tolerance, the rounding where a
// moved part lands counted.
inline PartSurvey start_run_survey(const Run& run, double tolerance) {
    PartSurvey survey = start_survey(run.bend.radius, tolerance);
    survey.moved_reach = run.bend.motion.reach;
    return survey;
}

// Before a pass that only reads: the reading memo's runs anew, its slots
// keeping what an earlier pass read, as a line reads the same whatever
// the pass.
void start_reading_pass(Run& run);

} // namespace tubewrap::detail
