// The run: the one engine every front end uses, the command, the
// dialogue and the page alike. A front end fills a RunRequest (what the
// user asked for, and where the part comes from and goes) and says the
// RunOutcome (the figures of the summary, or why nothing was written).
// Faults and refusals come back as data; the front end puts them in words.
// This is the only header a front end includes of it.
#pragma once

#include "conversion/fold_check.h"
#include "conversion/part_conversion.h"
#include "conversion/tube_request.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "model/model_mesh.h"
#include "model/round_face.h"
#include "onto/face_placement.h"
#include "ring/ring_weld.h"
#include "source/input_fault.h"
#include "threemf/model_unit.h"

#include <string>
#include <string_view>

namespace tubewrap {

// The name of standard input and output among paths.
inline constexpr std::string_view standard_stream = "-";

// What a slicer can take.
inline constexpr unsigned long long default_max_facets = 10'000'000;

// Within 10 micrometres, for parts in millimetres.
inline constexpr float default_tolerance = 0.01f;

enum class OutputChoice {
    as_input, // STL in the input's form, or 3MF for a 3MF input
    stl,      // STL in the input's form, binary for a 3MF input
    ascii,
    binary,
    three_mf,
};

enum class PassKind {
    conversion,         // every facet bent whole (it may be the survey too)
    survey,             // the input read for the plan; a refined conversion follows
    refined_conversion, // facets cut as the plan says
};

// A pass about to start, for the front end's progress bar and notices.
struct PassStart {
    PassKind kind = PassKind::conversion;
    long long input_size = -1; // negative where unknown
    // A refined conversion: the facets the plan expects it to write (see
    // RefinementPlan::expected_facets), and their bytes.
    unsigned long long expected_facets = 0;
    double expected_bytes = 0.0;
};

// How the run reads and what it refuses.
enum class RunRules {
    command,  // every solid of a text input, 3MF too; a bend that folds is refused
    dialogue, // the first solid only, STL only; every bend written as it falls
};

// A part bent onto a model's round face (--onto) rather than a tube of a
// size asked for: the face the front end chose, and where on it.
struct OntoRequest {
    bool active = false;
    RoundFace face;
    bool at_given = false; // else the default place around the face
    double at = 0;         // degrees around the face, from its zero
    double along = 0;      // millimetres along the axis, from the face's middle
    double overlap = 0.1;  // millimetres into the material (out of it, engraved)
    bool engrave = false;  // the part goes into the wall, for cutting
    // Where set (3MF output only), the package holds the model and the
    // part as one object of two parts.
    const ModelMesh* with_model = nullptr;
    // The face's number in the --faces list, for the summary.
    unsigned long long face_number = 1;
    std::string_view model_name; // the model's path, which names its part there
};

struct RunRequest {
    std::string_view input;       // a path, or "-" for standard input
    std::string_view output;      // a path, or "-" for standard output; may be the input
    std::string_view input_name;  // how messages name the input
    std::string_view output_name; // and the output
    TubeRequest tube;
    float tolerance = default_tolerance; // 0: each facet bent whole
    unsigned long long max_facets = default_max_facets;
    OutputChoice form = OutputChoice::as_input;
    NormalSource normals = NormalSource::from_bent_vertices;
    RunRules rules = RunRules::command;
    // The observers: told now and then how far the run is; before each
    // pass that reports progress, with the progress hook's context, which
    // may stop the run there by returning false (a front end that cannot
    // hold what the pass expects to write); the words of each facet as it
    // is read (the dialogue's echo).
    ProgressHook progress;
    bool (*pass_started)(void* context, const PassStart& pass) = nullptr;
    EchoHook echo;
    // A run without files (the page's): where set, the input is these
    // bytes instead of `input`, and the mesh goes into `output_bytes`
    // (emptied at the start, left empty on failure) instead of `output`.
    bool input_in_memory = false;
    std::string_view input_bytes;
    std::string* output_bytes = nullptr;
    // A front end that opens its own files (the dialogue's): where set,
    // the input is read from this reader, once, from where it stands, and
    // the mesh is written to this writer, flushed at the end, which the
    // caller then puts in place or gives up.
    ByteReader* input_reader = nullptr;
    ByteWriter* output_writer = nullptr;
    OntoRequest onto;
};

enum class RefusalReason {
    too_many_facets,      // more than the limit
    cuts_too_fine,        // the planes closer than floats can place them
    coordinates_too_fine, // the tolerance finer than floats hold at the part's size
    tube_too_large,       // the bend in doubles strays past the tolerance at this radius
};

struct RefinementRefusal {
    RefusalReason reason = RefusalReason::too_many_facets;
    unsigned long long most_facets = 0;
    unsigned long long limit = 0;
    // The fewest facets the plan of any tolerance allows: above the
    // limit, no tolerance fits it.
    unsigned long long fewest_facets = 0;
};

// The ways out of a refusal, each checked to go through when typed back
// with the rest of the request unchanged, in the user's own terms.
struct RunAdvice {
    // A size of the tube, as the request gives it (the value of -r, -d or
    // --angle; positive with --inside); 0 where none is offered, as for a
    // ring, whose size its width sets.
    float size = 0.0f;
    // A tolerance whose plan fits, in few digits: a survey at it says so.
    // Negative where none is found.
    float tolerance = -1.0f;
    // A facet limit that the asked tolerance (or, with none asked, the
    // suggested one) needs; 0 where none is offered.
    unsigned long long max_facets = 0;
    bool whole_facets = false; // -t 0 bends the part soundly
};

enum class RunFailure {
    none,
    no_memory,
    input_fault,         // `fault` says what and where in the input
    file_error,          // `error` (an errno) about the file `name`
    refinement_refused,  // `refusal`
    ring_refused,        // `weld` says where the ends differ
    no_width,            // --angle or --fit, but the part has no width to size the tube by
    radius_out_of_range, // the size asked for gives a radius beyond single precision
    too_many_for_binary, // more facets than a binary count holds
    bend_folds,          // `fold` says how and what radius fits
    // The scratch file (see create_scratch_file) could not be made or
    // written, with `error`: for a copy of the input `name`, which is read
    // twice, or for the binary output `name` until its count is known.
    input_scratch_failed,
    output_scratch_failed,
    output_is_folder,     // the output path `name` names a folder
    output_folder_locked, // the new file cannot be made beside `name` (EACCES)
    package_not_read,     // a 3MF package, where only STL is read (RunRules::dialogue)
    pass_declined,        // the front end's pass_started stopped the run; it says why
    placement_refused,    // --onto: the part does not fit where `placement` says
};

struct RunOutcome {
    RunFailure failure = RunFailure::none;
    std::string_view name; // the file a failure concerns
    InputFault fault;
    int error = 0;
    bool writable_in_place = false; // output_folder_locked: the file itself can be written
    RefinementRefusal refusal;
    RunAdvice advice; // refinement_refused and bend_folds
    WeldFault weld;
    // The part's span on the tube: why a bend folds, and, where it does
    // not, whether the part rests on the surface.
    FoldCheck fold;
    // The figures of the summary.
    unsigned long long facets_read = 0;
    unsigned long long facets_written = 0;
    // In the input, every one converted: a text input's solids, or a 3MF
    // input's objects as its build places them.
    unsigned long long solids = 0;
    InputForm input_form = InputForm::ascii;
    // A 3MF input's unit; whatever it is, the part is bent and written in
    // millimetres.
    ModelUnit input_unit = ModelUnit::millimeter;
    OutputForm output_form = OutputForm::ascii;
    float radius = 0.0f;
    double width = 0.0; // along the bend, where the extent was measured
    bool refined = false;
    double deviation = 0.0; // where refined: the most the plan allows
    // --onto: why the part was not placed, or where its centre went
    // (degrees around the face) and on which face.
    PlacementRefusal placement;
    bool placed = false;
    double placed_at = 0.0;
    unsigned long long placed_face = 0;
    FaceSide placed_side = FaceSide::outside;
    // With the model in the package: its facets written, and whether the
    // part is cut from it (engraved) rather than added.
    unsigned long long model_facets_written = 0;
    bool part_cuts_model = false;
};

// The run's memory (a few megabytes, fixed whatever the part), reserved
// in one piece before it starts, so that no allocation can fail half-way
// through; one context serves run after run. Null where memory lacks.
struct RunContext;
RunContext* create_run_context();
void free_run_context(RunContext* context);

RunOutcome run_conversion(RunContext& context, const RunRequest& request);

// With a context of its own, given back at the end.
RunOutcome run_conversion(const RunRequest& request);

} // namespace tubewrap
