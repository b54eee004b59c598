#include "run/run_bend.h"

#include "conversion/part_extent.h"
#include "onto/face_placement.h"
#include "run/run_input.h"

namespace tubewrap::detail {

namespace {

// The extent pass, and where its extremes are not finite (a record that
// is not finite) the pass that finds that record's fault.
bool measure_run_part(Run& run, PartExtent& extent) {
    const TubeRequest& tube = run.request.tube;
    InputFault fault;
    start_reading_pass(run);
    if (!measure_part(*run.input, run.shape, tube.axis, extent,
                      closes_ring(tube) ? &run.outlines : nullptr, fault, run.pass)) {
        return fail_input(run, fault);
    }
    if (!restart_run_input(run)) {
        return false;
    }
    if (!extent_is_finite(extent)) {
        if (!check_part(*run.input, run.shape, fault)) {
            return fail_input(run, fault);
        }
        if (!restart_run_input(run)) {
            return false;
        }
    }
    run.outcome.width = part_width(extent);
    return true;
}

// Onto a model's face: the part measured, then placed there or refused.
bool plan_onto_bend(Run& run) {
    const OntoRequest& onto = run.request.onto;
    PartExtent extent;
    if (!measure_run_part(run, extent)) {
        return false;
    }
    const FacePlace place{onto.at_given, onto.at, onto.along, onto.overlap, onto.engrave};
    FacePlacement placement;
    if (!place_on_face(onto.face, place, extent, placement)) {
        run.outcome.placement = placement.refusal;
        return fail_run(run, RunFailure::placement_refused);
    }
    run.bend = placement.bend;
    run.outcome.placed = true;
    run.outcome.placed_at = placement.at;
    run.outcome.placed_face = onto.face_number;
    run.outcome.placed_side = onto.face.side;
    return true;
}

} // namespace

bool plan_run_bend(Run& run) {
    const TubeRequest& tube = run.request.tube;
    if (run.request.onto.active) {
        if (!plan_onto_bend(run)) {
            return false;
        }
    } else {
        PartExtent extent;
        if (needs_extent(tube) && !measure_run_part(run, extent)) {
            return false;
        }
        run.bend = make_bend(tube, extent);
    }
    if (run.bend.radius == 0.0f) {
        const bool sized_by_part = tube.size == TubeSize::angle || tube.size == TubeSize::fit;
        return fail_run(run, sized_by_part && run.outcome.width == 0.0
                                 ? RunFailure::no_width
                                 : RunFailure::radius_out_of_range);
    }
    if (run.bend.ring && !plan_ring_weld(run.outlines, run.weld, run.outcome.weld)) {
        return fail_run(run, RunFailure::ring_refused);
    }
    run.outcome.radius = run.bend.radius;
    run.refining = run.request.tolerance > 0.0f;
    return true;
}

} // namespace tubewrap::detail
