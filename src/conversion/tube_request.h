// The tube as the user asks for it (a radius, a diameter, an angle the
// part covers, or one whole turn), and how the part is to sit on it; and
// the one function that makes the run's bend from that and the part's
// extent.
#pragma once

#include "conversion/bend.h"
#include "stl/facet.h"

#include <algorithm>
#include <limits>

namespace tubewrap {

enum class TubeSize {
    radius,
    diameter,
    angle, // the part's width covers this many degrees
    fit,   // the part's width is one turn, its ends closed into a ring
};

struct TubeRequest {
    TubeSize size = TubeSize::radius;
    float value = 100.0f; // the radius, the diameter or the degrees; unused for fit
    bool inside = false;  // the part lines the inside of the tube
    TubeAxis axis = TubeAxis::y;
    bool center = false;     // the width centred on the line where the part touches the tube
    bool on_surface = false; // the lowest point on the surface
};

// The part's corners, oriented (the coordinate around the tube in x).
struct PartExtent {
    Box box;
    unsigned long long facets = 0;
};

inline void note_extent(PartExtent& extent, const Facet& oriented) {
    ++extent.facets;
    for (const Point& v : oriented.vertices) {
        widen(extent.box, v);
    }
}

// Whether the part's width is to be one whole turn, closed into a ring:
// --fit, or an angle of 360 degrees.
inline bool closes_ring(const TubeRequest& request) {
    return request.size == TubeSize::fit ||
           (request.size == TubeSize::angle && request.value == 360.0f);
}

// Whether the bend depends on the part's extent, found in a pass of its own.
inline bool needs_extent(const TubeRequest& request) {
    return request.size == TubeSize::angle || request.size == TubeSize::fit || request.center ||
           request.on_surface;
}

// The width along the bend, in double: largest minus smallest x; 0 for
// an empty part.
double part_width(const PartExtent& extent);

// The radius at which a part this wide covers this many degrees, as
// --angle makes it (for an angle under 360); infinite where it is
// beyond single precision.
float angle_radius(double width, float degrees);

// The bend; its radius is 0 where the part has no width to size the tube
// by (--angle or --fit on a part with none), or where the size does not
// fit single precision.
Bend make_bend(const TubeRequest& request, const PartExtent& extent);

} // namespace tubewrap
