// Facets built from their corners for the unit tests.
#pragma once

#include "stl/facet.h"

#include <cstdint>

namespace tubewrap {

// A facet with these corners in this order, and the normal and attribute
// bytes given, as they are: none of them is worked out from the corners.
inline Facet triangle(Point a, Point b, Point c, Point normal = {0, 0, 1},
                      std::uint16_t attribute = 0) {
    Facet facet;
    facet.normal = normal;
    facet.vertices[0] = a;
    facet.vertices[1] = b;
    facet.vertices[2] = c;
    facet.attribute = attribute;
    return facet;
}

} // namespace tubewrap
