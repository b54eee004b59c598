// The bend of a run, described once: the tube (its radius and the side
// the part lies on), the axis it runs along, how the part is moved onto it
// and whether its ends close into a ring. The survey, the cuts, the bend
// and the weld all read this record, so a new shape changes one place.
//
// A facet goes through three frames. Read: as the file has it. Oriented:
// the coordinate that runs around the tube in x, the one along it in y
// (for a tube along X, x and y trade places). Placed: oriented, then
// shifted, which is where the wrap of tube_wrap.h applies. The bent point
// is turned back from the oriented frame, so the tube's axis is where the
// user asked for it.
#pragma once

#include "geometry/tube_wrap.h"
#include "refine/corner_extent.h"
#include "stl/facet.h"

namespace tubewrap {

enum class TubeAxis { y, x };

// A rigid motion after the bend, for a part placed on a model's face: each
// bent point turned and moved in double, then rounded to float where it
// lands. `turn` is a rotation (rows), so distances and the tolerance hold.
struct BentMotion {
    bool active = false;
    double turn[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double shift[3] = {0, 0, 0};
    // How far the motion can carry a point of the tube's frame beyond its
    // own distance from the origin: the rounding where it lands.
    double reach = 0;
};

struct Bend {
    float radius = 100.0f;       // negative: the part lines the inside of the tube
    TubeAxis axis = TubeAxis::y; // the tube's axis runs parallel to this one
    float shift_around = 0.0f;   // taken from the oriented x
    float shift_z = 0.0f;        // taken from z
    // A ring: the placed x of the part's two ends, a turn apart on the
    // tube. A point at the far end is bent as the near end's point of the
    // same y and z, so that both sides of the seam have the same bits.
    bool ring = false;
    float ring_start = 0.0f;
    float ring_end = 0.0f;
    BentMotion motion;
};

inline Bend plain_bend(float radius) {
    Bend bend;
    bend.radius = radius;
    return bend;
}

// Whether facets reach the wrap as they are read: the fast paths, which
// map input bytes straight to output, need that.
inline bool moves_part(const Bend& bend) {
    return bend.axis != TubeAxis::y || bend.shift_around != 0.0f || bend.shift_z != 0.0f ||
           bend.motion.active;
}

inline bool bend_is_plain(const Bend& bend) {
    return !moves_part(bend) && !bend.ring;
}

inline Point oriented_point(const Bend& bend, const Point& p) {
    return bend.axis == TubeAxis::x ? Point{p.y, p.x, p.z} : p;
}

inline Facet oriented_facet(const Bend& bend, const Facet& facet) {
    if (bend.axis == TubeAxis::y) {
        return facet;
    }
    Facet turned = facet;
    for (Point& v : turned.vertices) {
        v = oriented_point(bend, v);
    }
    return turned;
}

// Oriented to placed: each coordinate moved in single precision, as a
// part moved by hand and saved would be.
inline Facet shifted_facet(const Bend& bend, const Facet& facet) {
    Facet moved = facet;
    for (Point& v : moved.vertices) {
        v.x -= bend.shift_around;
        v.z -= bend.shift_z;
    }
    return moved;
}

inline Facet placed_facet(const Bend& bend, const Facet& facet) {
    return moves_part(bend) ? shifted_facet(bend, oriented_facet(bend, facet)) : facet;
}

// The x whose angle a placed point takes: the ring's far end takes the
// near end's.
inline float angle_x(const Bend& bend, float x) {
    return bend.ring && x == bend.ring_end ? bend.ring_start : x;
}

// Whether a placed facet has a corner in either end plane of the ring,
// where the weld may drop or split it.
inline bool touches_ring_end(const Facet& facet, const Bend& bend) {
    const Point* v = facet.vertices;
    return least_of(v[0].x, v[1].x, v[2].x) <= bend.ring_start ||
           greatest_of(v[0].x, v[1].x, v[2].x) >= bend.ring_end;
}

// Widens the span by a placed facet's corners, and notes its width.
inline void note_facet_span(PartSpan& span, const Bend& bend, const Facet& facet) {
    const Point* v = facet.vertices;
    const double radius = bend.radius;
    const double low = radius + least_of(v[0].z, v[1].z, v[2].z);
    const double high = radius + greatest_of(v[0].z, v[1].z, v[2].z);
    const float x_low = least_of(v[0].x, v[1].x, v[2].x);
    const float x_high = greatest_of(v[0].x, v[1].x, v[2].x);
    widen_span(span, x_low, x_high, low, high);
    note_facet_width(span, x_high - x_low);
    if (may_touch_axis(low, high)) [[unlikely]] {
        for (int i = 0; i < 3; ++i) {
            if (radius + v[i].z == 0.0) {
                note_axis_corner(span, v[i].x);
            }
        }
    }
}

// A bent point carried by the motion: in double, each coordinate rounded
// to float once, as the file keeps it.
inline BentPoint moved_point(const BentMotion& motion, const BentPoint& p) {
    const double from[3] = {p.x, p.y, p.z};
    double to[3];
    for (int i = 0; i < 3; ++i) {
        const double* row = motion.turn[i];
        to[i] = row[0] * from[0] + row[1] * from[1] + row[2] * from[2] + motion.shift[i];
    }
    return BentPoint{static_cast<float>(to[0]), static_cast<float>(to[1]),
                     static_cast<double>(static_cast<float>(to[2]))};
}

// A normal as read, turned with the part (translation aside).
inline Point turned_normal(const BentMotion& motion, const Point& n) {
    const double from[3] = {n.x, n.y, n.z};
    float to[3];
    for (int i = 0; i < 3; ++i) {
        const double* row = motion.turn[i];
        to[i] = static_cast<float>(row[0] * from[0] + row[1] * from[1] + row[2] * from[2]);
    }
    return Point{to[0], to[1], to[2]};
}

// A placed point, once wrapped, turned back to the read frame, or carried
// onto the model.
inline BentPoint bent_point(const Bend& bend, const WrapResult& wrapped, float along) {
    const BentPoint bent = bend.axis == TubeAxis::y ? BentPoint{wrapped.x, along, wrapped.z}
                                                    : BentPoint{along, wrapped.x, wrapped.z};
    if (bend.motion.active) [[unlikely]] {
        return moved_point(bend.motion, bent);
    }
    return bent;
}

} // namespace tubewrap
