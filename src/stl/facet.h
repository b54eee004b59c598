// One facet as a reader gives it, and as a writer takes it once bent: the
// narrow waist between the readers of each form and the writers.
#pragma once

#include <cstdint>

namespace tubewrap {

struct Point {
    float x, y, z;
};

struct Facet {
    Point normal;
    Point vertices[3];
    std::uint16_t attribute = 0; // a binary record's last two bytes; 0 from ASCII
};
// A binary record's twelve floats lie in a facet as they lie in the record.
static_assert(sizeof(Point) == 12 && sizeof(Point[3]) == 36);

// A bent vertex. The new z keeps the bend's double precision, which the
// text form writes; the binary form stores it as a float.
struct BentPoint {
    float x, y;
    double z;
};

struct BentFacet {
    Point normal;
    BentPoint vertices[3];
    std::uint16_t attribute = 0;
};

} // namespace tubewrap
