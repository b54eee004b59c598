// The one record of an extent: the least and the greatest of the values
// seen, of a facet's corners, a run of facets or a whole part. Empty, its
// ends are infinite the wrong way round, so that the first value widens
// it to that value alone.
#pragma once

#include "stl/facet.h"

#include <algorithm>
#include <limits>

namespace tubewrap {

// The least and the greatest of a facet's three corner values, as
// std::min and std::max of the three give them (the first of equal
// values, so -0 and 0 keep their order), in two comparisons each: the
// initializer-list forms compile to a loop, and these run for every facet.
inline float least_of(float a, float b, float c) {
    return std::min(a, std::min(b, c));
}

inline float greatest_of(float a, float b, float c) {
    return std::max(a, std::max(b, c));
}

template <class T> struct Range {
    T low = std::numeric_limits<T>::infinity();
    T high = -std::numeric_limits<T>::infinity();
};

template <class T> inline void widen(Range<T>& range, T low, T high) {
    range.low = std::min(range.low, low);
    range.high = std::max(range.high, high);
}

struct Box {
    Range<float> x, y, z;
};

inline void widen(Box& box, const Point& p) {
    widen(box.x, p.x, p.x);
    widen(box.y, p.y, p.y);
    widen(box.z, p.z, p.z);
}

inline Box facet_box(const Facet& facet) {
    const Point& p = facet.vertices[0];
    const Point& q = facet.vertices[1];
    const Point& t = facet.vertices[2];
    return {{least_of(p.x, q.x, t.x), greatest_of(p.x, q.x, t.x)},
            {least_of(p.y, q.y, t.y), greatest_of(p.y, q.y, t.y)},
            {least_of(p.z, q.z, t.z), greatest_of(p.z, q.z, t.z)}};
}

} // namespace tubewrap
