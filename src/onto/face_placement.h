// A part placed on a model's round face (--onto): the bend that sizes it
// at the face's radius and sinks its base into the material (or, engraved,
// its body), and the rigid motion that carries the bent part from the
// tube's frame into the model's; or why the part cannot go where asked.
#pragma once

#include "conversion/bend.h"
#include "conversion/tube_request.h"
#include "model/round_face.h"

namespace tubewrap {

// Where on the face, as asked.
struct FacePlace {
    bool at_given = false; // else 0 on a full turn, an arc's middle
    double at = 0;         // degrees around the face, from its zero
    double along = 0;      // millimetres along the axis, from the face's middle
    double overlap = 0.1;  // into the material (emboss) or out of it (engrave)
    bool engrave = false;
};

enum class PlacementFault {
    none,
    longer_than_face, // the part's length against the face's
    past_face_end,    // --along puts it past an end; `low`..`high` fits
    wider_than_arc,   // its angle at the face's radius against the arc's
    off_arc,          // --at puts it off the arc; `low`..`high` fits
    wider_than_turn,  // more than once around a full turn: it would overlap itself
};

struct PlacementRefusal {
    PlacementFault fault = PlacementFault::none;
    // What the fault compares: lengths in millimetres (the part's length
    // or width, the face's length or circumference), or angles in degrees.
    double part = 0;
    double face = 0;
    double asked = 0; // the --along or --at given
    double low = 0;   // the range of --along or --at that fits
    double high = 0;
};

struct FacePlacement {
    Bend bend;
    double at = 0; // degrees, where the part's centre went
    PlacementRefusal refusal;
};

// The placement of a part of this extent (oriented: its x goes around,
// its y along the axis); false with the refusal where it does not fit.
bool place_on_face(const RoundFace& face, const FacePlace& place, const PartExtent& extent,
                   FacePlacement& placement);

} // namespace tubewrap
