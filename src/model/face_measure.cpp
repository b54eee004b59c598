#include "model/face_measure.h"

#include "model/face_fit.h"
#include "model/vector3.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tubewrap {

namespace {

constexpr double degrees_per_radian = 180.0 / std::numbers::pi;

// The angle of a point about the axis, in degrees in [0, 360),
// counterclockwise seen from the end the direction points to.
double angle_of(const Vector3& p, const FaceAxis& axis, const Vector3& quarter) {
    const Vector3 r = p - axis.point;
    double a = std::atan2(dot(r, quarter), dot(r, axis.zero)) * degrees_per_radian;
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
    return std::hypot(ax + t * dx, ay + t * dy);
}

// Whether angle `a` lies within the arc from `from` (counterclockwise)
// over `span` degrees.
bool within_arc(double a, double from, double span) {
    double d = a - from;
    if (d < 0) {
        d += 360;
    }
    return d > 0 && d < span;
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
    return axis;
}

double facet_distance(const ModelMesh& mesh, std::uint32_t facet, const FaceAxis& axis) {
    Vector3 u, v;
    square_basis(axis.direction, u, v);
    double x[3], y[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const Vector3 r = to_vector(mesh.points[mesh.triangles[facet][k]]) - axis.point;
        x[k] = dot(r, u);
        y[k] = dot(r, v);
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
                  const FaceAxis& axis, RoundFace& face) {
    const Vector3 quarter = cross(axis.direction, axis.zero);
    // 1. Along the axis: the corners' least and greatest.
    double low = INFINITY, high = -INFINITY;
    std::vector<double> angles;
    angles.reserve(facets.size() * 3);
    double area = 0, outward = 0, sagitta = 0;
    for (const std::uint32_t f : facets) {
        Vector3 c[3];
        for (std::size_t k = 0; k < 3; ++k) {
            c[k] = to_vector(mesh.points[mesh.triangles[f][k]]);
            const double t = dot(c[k] - axis.point, axis.direction);
            low = std::min(low, t);
            high = std::max(high, t);
            angles.push_back(angle_of(c[k], axis, quarter));
        }
        // 2. The side: the normal against the way out from the axis.
        const Vector3 n = cross(c[1] - c[0], c[2] - c[0]);
        const double a = length_of(n) / 2;
        area += a;
        const Vector3 centre = (1.0 / 3) * (c[0] + c[1] + c[2]);
        const Vector3 out = across(centre - axis.point, axis.direction);
        outward += dot(n, out) > 0 ? a : -a;
        if (face.shape == FaceShape::cylinder) {
            sagitta = std::max(sagitta, face.radius - facet_distance(mesh, f, axis));
        }
    }
    face.area = area;
    face.facets = facets.size();
    face.side = outward >= 0 ? FaceSide::outside : FaceSide::inside;
    face.sagitta = sagitta;
    face.length = high - low;
    face.direction = axis.direction;
    face.zero = axis.zero;
    face.middle = axis.point + ((low + high) / 2) * axis.direction;
    // 3. The angles: the widest gap between the corners' angles is the
    // arc left open, unless a facet spans it (a whole turn).
    std::sort(angles.begin(), angles.end());
    double gap = angles.front() + 360 - angles.back();
    double gap_from = angles.back(); // counterclockwise from here over `gap`
    for (std::size_t i = 1; i < angles.size(); ++i) {
        if (angles[i] - angles[i - 1] > gap) {
            gap = angles[i] - angles[i - 1];
            gap_from = angles[i - 1];
        }
    }
    double middle = gap_from + gap / 2;
    if (middle >= 360) {
        middle -= 360;
    }
    bool spanned = false;
    for (const std::uint32_t f : facets) {
        // A facet's arc is the shorter way round its corners.
        double a[3];
        for (std::size_t k = 0; k < 3; ++k) {
            a[k] = angle_of(to_vector(mesh.points[mesh.triangles[f][k]]), axis, quarter);
        }
        double from = a[0], span = 0;
        for (std::size_t k = 1; k < 3; ++k) {
            double d = a[k] - a[0];
            d -= 360 * std::round(d / 360);
            if (d < 0) {
                from = std::min(from, a[0] + d);
            }
        }
        double to = a[0];
        for (std::size_t k = 1; k < 3; ++k) {
            double d = a[k] - a[0];
            d -= 360 * std::round(d / 360);
            to = std::max(to, a[0] + d);
        }
        span = to - from;
        if (from < 0) {
            from += 360;
        }
        if (within_arc(middle, from, span)) {
            spanned = true;
            break;
        }
    }
    if (spanned || gap <= 0) {
        face.angle_from = 0;
        face.angle_to = 360;
        return;
    }
    double from = gap_from + gap;
    if (from >= 360) {
        from -= 360;
    }
    face.angle_from = from;
    face.angle_to = from + (360 - gap);
}

} // namespace tubewrap
