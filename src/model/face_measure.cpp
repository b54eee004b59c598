#include "model/face_measure.h"

#include "model/face_fit.h"
#include "model/vector3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace tubewrap {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double degrees_per_radian = 180.0 / std::numbers::pi;

// The angle of a point about the axis, in degrees in [0, 360),
// counterclockwise seen from the end the direction points to.
double angle_of(const Vector3& p, const FaceAxis& axis) {
    const Vector3 r = p - axis.point;
    double a = std::atan2(dot(r, axis.quarter), dot(r, axis.zero)) * degrees_per_radian;
    if (a < 0) {
        a += 360;
    }
    return a >= 360 ? 0 : a;
}

// The distance from the origin of the plane to the segment ab.
double segment_distance(double ax, double ay, double bx, double by) {
    const double dx = bx - ax;
    const double dy = by - ay;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? -(ax * dx + ay * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return planar_length(ax + t * dx, ay + t * dy);
}

struct Gap {
    double from = 0; // counterclockwise from here
    double size = 0;
};

// The widest gap between angles in [0, 360), the one across 0 too: by
// pigeonholes, one an angle, so that no sort is needed. The widest gap
// is at least a hole wide, so it lies between the highest angle of one
// filled hole and the lowest of the next.
Gap widest_gap(const std::vector<double>& angles) {
    const std::size_t holes = angles.size();
    std::vector<double> lowest(holes, infinity), highest(holes, -infinity);
    for (const double a : angles) {
        const auto h =
            std::min(holes - 1, static_cast<std::size_t>(a / 360 * static_cast<double>(holes)));
        lowest[h] = std::min(lowest[h], a);
        highest[h] = std::max(highest[h], a);
    }
    Gap gap;
    double last = -infinity; // the highest angle so far
    double first = infinity;
    for (std::size_t h = 0; h < holes; ++h) {
        if (lowest[h] == infinity) {
            continue;
        }
        if (last > -infinity && lowest[h] - last > gap.size) {
            gap = {last, lowest[h] - last};
        }
        first = std::min(first, lowest[h]);
        last = highest[h];
    }
    if (first + 360 - last > gap.size) {
        gap = {last, first + 360 - last};
    }
    return gap;
}

// Whether the facet, the shorter way round its corners, spans angle `a`.
bool spans(const std::vector<double>& angle_at, const std::array<std::uint32_t, 3>& facet,
           double a) {
    const double a0 = angle_at[facet[0]];
    double from = 0, to = 0; // about a0
    for (std::size_t k = 1; k < 3; ++k) {
        double d = angle_at[facet[k]] - a0;
        d -= 360 * std::round(d / 360);
        from = std::min(from, d);
        to = std::max(to, d);
    }
    double d = a - a0;
    d -= 360 * std::round(d / 360);
    return d > from && d < to;
}

} // namespace

FaceAxis oriented_axis(const Vector3& point, const Vector3& direction) {
    FaceAxis axis;
    axis.point = point;
    Vector3 d = unit(direction);
    const bool stands = std::fabs(d.z) >= std::sqrt(0.5);
    // A component below this is rounding, not a tilt.
    constexpr double none = 1e-12;
    const bool flip = stands ? d.z < 0 : std::fabs(d.x) > none ? d.x < 0 : d.y < 0;
    if (flip) {
        d = -1.0 * d;
    }
    axis.direction = d;
    axis.zero = unit(across(stands ? Vector3{0, -1, 0} : Vector3{0, 0, 1}, d));
    if (length_of(axis.zero) == 0) { // cannot happen for the two cases, but stay defined
        Vector3 v;
        square_basis(d, axis.zero, v);
    }
    axis.quarter = cross(d, axis.zero);
    return axis;
}

double facet_distance(const ModelMesh& mesh, std::uint32_t facet, const FaceAxis& axis) {
    double x[3], y[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const Vector3 r = to_vector(mesh.points[mesh.triangles[facet][k]]) - axis.point;
        x[k] = dot(r, axis.zero);
        y[k] = dot(r, axis.quarter);
    }
    // The axis inside the outline: the facet crosses it.
    const double area2 = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area2 != 0) {
        const double s = area2 > 0 ? 1.0 : -1.0;
        bool inside = true;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t n = (k + 1) % 3;
            if (s * (x[k] * y[n] - x[n] * y[k]) < 0) {
                inside = false;
            }
        }
        if (inside) {
            return 0;
        }
    }
    double least = segment_distance(x[0], y[0], x[1], y[1]);
    least = std::min(least, segment_distance(x[1], y[1], x[2], y[2]));
    return std::min(least, segment_distance(x[2], y[2], x[0], y[0]));
}

void measure_face(const ModelMesh& mesh, const std::vector<std::uint32_t>& facets,
                  const FaceAxis& axis, RoundFace& face, std::vector<double>& angle_at) {
    // Each corner's angle, worked out once a point; -1 where not yet.
    angle_at.resize(mesh.points.size(), -1);
    std::vector<double> angles; // of the face's points
    double low = infinity, high = -infinity;
    double area = 0, outward = 0;
    for (const std::uint32_t f : facets) {
        Vector3 c[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t p = mesh.triangles[f][k];
            c[k] = to_vector(mesh.points[p]);
            // 1. Along the axis: the corners' least and greatest.
            const double t = dot(c[k] - axis.point, axis.direction);
            low = std::min(low, t);
            high = std::max(high, t);
            if (angle_at[p] < 0) {
                angle_at[p] = angle_of(c[k], axis);
                angles.push_back(angle_at[p]);
            }
        }
        // 2. The side: the normal against the way out from the axis.
        const Vector3 n = cross(c[1] - c[0], c[2] - c[0]);
        const double a = length_of(n) / 2;
        area += a;
        const Vector3 centre = (1.0 / 3) * (c[0] + c[1] + c[2]);
        const Vector3 out = across(centre - axis.point, axis.direction);
        outward += dot(n, out) > 0 ? a : -a;
    }
    face.area = area;
    face.facets = facets.size();
    face.side = outward >= 0 ? FaceSide::outside : FaceSide::inside;
    face.length = high - low;
    face.direction = axis.direction;
    face.zero = axis.zero;
    face.middle = axis.point + ((low + high) / 2) * axis.direction;
    // 3. The angles: the widest gap between the points' angles is the arc
    // left open, unless a facet spans it (a whole turn).
    const Gap gap = widest_gap(angles);
    double middle = gap.from + gap.size / 2;
    if (middle >= 360) {
        middle -= 360;
    }
    bool spanned = false;
    for (const std::uint32_t f : facets) {
        if (spans(angle_at, mesh.triangles[f], middle)) {
            spanned = true;
            break;
        }
    }
    for (const std::uint32_t f : facets) {
        for (const std::uint32_t p : mesh.triangles[f]) {
            angle_at[p] = -1; // as it was, for the next face
        }
    }
    if (spanned) {
        face.angle_from = 0;
        face.angle_to = 360;
        return;
    }
    double from = gap.from + gap.size;
    if (from >= 360) {
        from -= 360;
    }
    face.angle_from = from;
    face.angle_to = from + (360 - gap.size);
}

} // namespace tubewrap
