// One facet as a reader gives it: the narrow waist between the readers of
// each form and the writers.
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

} // namespace tubewrap
