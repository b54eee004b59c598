#include "onto/face_placement.h"

#include <cmath>
#include <numbers>

namespace tubewrap {

namespace {

constexpr double degrees_per_radian = 180.0 / std::numbers::pi;

Vector3 scaled(const Vector3& v, double by) {
    return {v.x * by, v.y * by, v.z * by};
}

Vector3 sum(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double length_of(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// An angle brought into the turn that starts at `from`.
double within_turn(double degrees, double from) {
    double turned = std::fmod(degrees - from, 360.0);
    if (turned < 0.0) {
        turned += 360.0;
    }
    return from + turned;
}

bool refuse(FacePlacement& placement, PlacementFault fault, double part, double face) {
    placement.refusal.fault = fault;
    placement.refusal.part = part;
    placement.refusal.face = face;
    return false;
}

bool refuse_range(FacePlacement& placement, PlacementFault fault, double part, double face,
                  double asked, double low, double high) {
    placement.refusal.asked = asked;
    placement.refusal.low = low;
    placement.refusal.high = high;
    return refuse(placement, fault, part, face);
}

// The part's length against the face's, and --along within what is left.
bool fits_along(const RoundFace& face, const FacePlace& place, double length,
                FacePlacement& placement) {
    if (length > face.length) {
        return refuse(placement, PlacementFault::longer_than_face, length, face.length);
    }
    const double room = (face.length - length) / 2.0;
    if (std::fabs(place.along) > room) {
        return refuse_range(placement, PlacementFault::past_face_end, length, face.length,
                            place.along, -room, room);
    }
    return true;
}

// The part's angle at the face's radius against the face's turn or arc,
// and where its centre goes: --at, else 0 on a turn, an arc's middle.
bool fits_around(const RoundFace& face, const FacePlace& place, double width,
                 FacePlacement& placement) {
    const double degrees = width / face.radius * degrees_per_radian;
    if (covers_full_turn(face)) {
        if (degrees > 360.0) {
            const double circumference = 2.0 * std::numbers::pi * face.radius;
            return refuse(placement, PlacementFault::wider_than_turn, width, circumference);
        }
        placement.at = place.at_given ? place.at : 0.0;
        return true;
    }
    const double arc = face.angle_to - face.angle_from;
    if (degrees > arc) {
        return refuse(placement, PlacementFault::wider_than_arc, degrees, arc);
    }
    if (!place.at_given) {
        placement.at = (face.angle_from + face.angle_to) / 2.0;
        return true;
    }
    const double half = degrees / 2.0;
    const double at = within_turn(place.at, face.angle_from);
    if (at - half < face.angle_from || at + half > face.angle_to) {
        return refuse_range(placement, PlacementFault::off_arc, degrees, arc, place.at,
                            face.angle_from + half, face.angle_to - half);
    }
    placement.at = place.at;
    return true;
}

// Where the part's base (emboss) or top (engrave) goes, as the z it is
// moved by: into the material past the facets between the corners,
// which on a wall come inside the circle through them by the sagitta.
float sinking_shift(const RoundFace& face, const FacePlace& place, const Box& box) {
    const bool wall = face.side == FaceSide::outside;
    if (!place.engrave) {
        const double base = wall ? -(face.sagitta + place.overlap) : -place.overlap;
        return static_cast<float>(static_cast<double>(box.z.low) - base);
    }
    const double top = wall ? place.overlap : face.sagitta + place.overlap;
    return static_cast<float>(static_cast<double>(box.z.high) - top);
}

// The rotation and translation from the tube's frame (the axis parallel
// to y through x = 0, z = -radius; the part's centre at x = 0) into the
// model's: y onto the face's direction, the bent part's centre onto the
// angle. Outside, z (the top) faces outward there and x runs
// counterclockwise; inside, z faces the axis and x runs clockwise: a
// rotation each, nothing mirrored.
BentMotion motion_onto(const RoundFace& face, const FacePlace& place, double at, float radius,
                       double centre_y) {
    const Vector3& d = face.direction;
    const double angle = at / degrees_per_radian;
    const Vector3 across =
        sum(scaled(face.zero, std::cos(angle)), scaled(cross(d, face.zero), std::sin(angle)));
    const double side = face.side == FaceSide::outside ? 1.0 : -1.0;
    const Vector3 z_to = scaled(across, side);
    const Vector3 x_to = cross(d, z_to);
    BentMotion motion;
    motion.active = true;
    const Vector3 columns[3] = {x_to, d, z_to};
    for (int i = 0; i < 3; ++i) {
        motion.turn[0][i] = columns[i].x;
        motion.turn[1][i] = columns[i].y;
        motion.turn[2][i] = columns[i].z;
    }
    // The tube's axis point at the part's centre goes to the face's
    // middle, moved along.
    const double from[3] = {0.0, centre_y, -static_cast<double>(radius)};
    const Vector3 target = sum(face.middle, scaled(d, place.along));
    const double to[3] = {target.x, target.y, target.z};
    for (int i = 0; i < 3; ++i) {
        const double* row = motion.turn[i];
        motion.shift[i] = to[i] - (row[0] * from[0] + row[1] * from[1] + row[2] * from[2]);
    }
    motion.reach = length_of(target) + std::fabs(centre_y) + std::fabs(static_cast<double>(radius));
    return motion;
}

} // namespace

bool place_on_face(const RoundFace& face, const FacePlace& place, const PartExtent& extent,
                   FacePlacement& placement) {
    placement = {};
    const Box& box = extent.box;
    const bool empty = extent.facets == 0;
    // 1. The part's size: its length along the axis, its width around.
    const double length = empty ? 0.0 : static_cast<double>(box.y.high) - box.y.low;
    const double width = empty ? 0.0 : static_cast<double>(box.x.high) - box.x.low;
    // 2. Whether it fits the face where asked, and the angle it goes to.
    if (!fits_along(face, place, length, placement) ||
        !fits_around(face, place, width, placement)) {
        return false;
    }
    // 3. The bend: the face's radius (negative in a bore, which the part
    // lines), the part's centre at the angle, its base or top sunk.
    Bend& bend = placement.bend;
    const float radius = static_cast<float>(face.radius);
    bend.radius = face.side == FaceSide::outside ? radius : -radius;
    if (!empty) {
        bend.shift_around = static_cast<float>(
            (static_cast<double>(box.x.low) + static_cast<double>(box.x.high)) / 2.0);
        bend.shift_z = sinking_shift(face, place, box);
    }
    // 4. The motion into the model's frame.
    const double centre_y =
        empty ? 0.0 : (static_cast<double>(box.y.low) + static_cast<double>(box.y.high)) / 2.0;
    bend.motion = motion_onto(face, place, placement.at, bend.radius, centre_y);
    return true;
}

} // namespace tubewrap
