// A round face of a model: connected facets whose corners lie on one
// cylinder, either a wall seen from outside (a mug, a bar) or a bore seen
// from inside (a pipe, a ring's inner side). Cones are found and named so
// that a refusal can say what they are.
#pragma once

#include <cstddef>

namespace tubewrap {

struct Vector3 {
    double x = 0, y = 0, z = 0;
};

enum class FaceShape { cylinder, cone };

enum class FaceSide {
    outside, // a wall: its facets face away from the axis
    inside,  // a bore: its facets face the axis
};

struct RoundFace {
    FaceShape shape = FaceShape::cylinder;
    FaceSide side = FaceSide::outside;
    // The distance of its corners from the axis (a cone's at the middle of
    // its length).
    double radius = 0;
    // How far its facets come inside the circle through its corners (a
    // wall's flat facets between corners), at most; 0 for a true circle.
    double sagitta = 0;
    // The axis: the point at the middle of the face's length, and the unit
    // direction the face's y runs along: towards +z for a face that stands
    // (within 45 degrees of z), otherwise the one with x > 0 (y > 0 where
    // x is 0).
    Vector3 middle;
    Vector3 direction;
    // Where 0 degrees is, a unit vector across the axis: -y for a standing
    // face, +z otherwise, each made square to the direction. Angles run
    // counterclockwise seen from the end `direction` points to.
    Vector3 zero;
    double length = 0; // along the axis
    // The angles the face covers, in degrees from `zero`: 0 to 360 for a
    // full turn; an arc from `angle_from` counterclockwise to `angle_to`
    // (angle_from < angle_to <= angle_from + 360).
    double angle_from = 0, angle_to = 360;
    double area = 0; // faces are listed largest first
    std::size_t facets = 0;
    // A cone's half-angle at its apex, in degrees; 0 for a cylinder.
    double cone_half_angle = 0;
};

inline bool covers_full_turn(const RoundFace& face) {
    return face.angle_to - face.angle_from >= 360.0;
}

} // namespace tubewrap
