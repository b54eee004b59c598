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
};

inline Bend plain_bend(float radius) {
    Bend bend;
    bend.radius = radius;
    return bend;
}

// Whether facets reach the wrap as they are read: the fast paths, which
// map input bytes straight to output, need that.
inline bool moves_part(const Bend& bend) {
    return bend.axis != TubeAxis::y || bend.shift_around != 0.0f || bend.shift_z != 0.0f;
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

// A placed point, once wrapped, turned back to the read frame.
inline BentPoint bent_point(const Bend& bend, const WrapResult& wrapped, float along) {
    return bend.axis == TubeAxis::y ? BentPoint{wrapped.x, along, wrapped.z}
                                    : BentPoint{along, wrapped.x, wrapped.z};
}

} // namespace tubewrap
