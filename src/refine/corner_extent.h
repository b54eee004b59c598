// The least and the greatest of a facet's three corner values, as
// std::min and std::max of the three give them (the first of equal
// values, so -0 and 0 keep their order), in two comparisons each: the
// initializer-list forms compile to a loop, and these run for every facet.
#pragma once

#include <algorithm>

namespace tubewrap {

inline float least_of(float a, float b, float c) {
    return std::min(a, std::min(b, c));
}

inline float greatest_of(float a, float b, float c) {
    return std::max(a, std::max(b, c));
}

} // namespace tubewrap
