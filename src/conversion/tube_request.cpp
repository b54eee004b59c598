#include "conversion/tube_request.h"

#include <cmath>

namespace tubewrap {

namespace {

constexpr double pi = 3.141592653589793;

// The radius from the request: 1. as typed, 2. half the diameter (exact
// in binary), 3. the width over the angle, 4. the width over a turn.
float tube_radius(const TubeRequest& request, const PartExtent& extent) {
    switch (request.size) {
    case TubeSize::radius:
        return request.value;
    case TubeSize::diameter:
        return request.value / 2.0f;
    case TubeSize::angle:
        if (!closes_ring(request)) { // a whole turn is --fit's radius, bit for bit
            return angle_radius(part_width(extent), request.value);
        }
        [[fallthrough]];
    case TubeSize::fit:
        return static_cast<float>(part_width(extent) / (2.0 * pi));
    }
    return 0.0f;
}

} // namespace

float angle_radius(double width, float degrees) {
    return static_cast<float>(width / (degrees * (pi / 180.0)));
}

double part_width(const PartExtent& extent) {
    return extent.facets == 0 ? 0.0 : static_cast<double>(extent.box.x.high) - extent.box.x.low;
}

Bend make_bend(const TubeRequest& request, const PartExtent& extent) {
    Bend bend;
    const float radius = tube_radius(request, extent);
    bend.radius = std::isfinite(radius) ? (request.inside ? -radius : radius) : 0.0f;
    bend.axis = request.axis;
    if (request.center && extent.facets > 0) {
        bend.shift_around = static_cast<float>(
            (static_cast<double>(extent.box.x.low) + static_cast<double>(extent.box.x.high)) / 2.0);
    }
    if (request.on_surface && extent.facets > 0) {
        bend.shift_z = extent.box.z.low;
    }
    bend.ring = closes_ring(request);
    if (bend.ring) {
        bend.ring_start = extent.box.x.low - bend.shift_around;
        bend.ring_end = extent.box.x.high - bend.shift_around;
    }
    return bend;
}

} // namespace tubewrap
