// The round faces, found from the creases of the model's facets. A
// faceted cylinder is strips of flat facets whose creases (the edges
// between neighbours of different planes) all run along its axis and lie
// on its circle; a faceted cone's creases all meet in its apex. So:
//
// 1. Each facet's plane: its unit normal and area.
// 2. The neighbours across each edge.
// 3. Cylinders: from each facet not yet tried with a gentle crease (below
//    30 degrees), grow a region across flat joins (coplanar neighbours)
//    and across gentle creases that run along the region's direction so
//    far (the sum of its creases).
// 4. Fit its axis: the direction the sum of its creases; the circle
//    through the creases' ends seen along it, refitted without creases
//    whose ends are off it (a flat side that meets the wall along a
//    tangent crease stays: its crease is on the circle too).
// 5. Keep the facets that lie between the circle and the chords of its
//    facets: no corner outside the circle, none further in than the
//    widest facet whose corners are all on the circle. The rest (the flat
//    side) go back.
// 6. Cones: among the facets left, grow regions across every gentle
//    crease; their creases' lines must meet in one point, the apex, and
//    the creases' ends lie on the cone about the axis through it.
// 7. Measure each face; drop those with fewer than three creases or a
//    negligible share of the model's area; the largest first.
#include "model/round_faces.h"

#include "model/face_fit.h"
#include "model/face_measure.h"
#include "model/facet_neighbours.h"
#include "model/vector3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tubewrap {

namespace {

// Neighbours whose normals differ by less than this (radians) lie in one
// plane, to within what single-precision corners allow.
const double cos_coplanar = std::cos(1e-3);
// A crease gentler than this can join two facets of one round face.
const double cos_gentle = std::cos(30.0 * std::numbers::pi / 180);
// A crease runs along a direction where it is within this (radians) of
// it, beyond what rounding of its ends explains.
constexpr double along_tolerance = 2e-4;
// Corners within this of a face's surface, relative to its radius and to
// the corner's own size (six printed digits are 5e-6 of it).
constexpr double surface_tolerance = 1e-5;
// A face of less than this share of the model's area is noise.
constexpr double least_area_share = 1e-4;
constexpr std::size_t least_creases = 3;
// A circle is fitted to at most about this many creases.
constexpr std::size_t fitted_creases = 4096;

// In single precision: the normals only tell creases apart, and half the
// size keeps a large model's planes in cache.
struct FacetPlane {
    float normal[3]; // unit; zero for a facet of no area
    float area;
};

struct Crease {
    std::uint32_t a, b;         // its ends, points of the mesh
    std::uint32_t t = 0, u = 0; // the facets it lies between
};

// The working state, reused from region to region: no allocation per facet.
struct Finder {
    explicit Finder(const ModelMesh& model) : mesh(model) {}
    const ModelMesh& mesh;
    std::vector<FacetPlane> planes;
    std::vector<std::uint32_t> neighbours;
    std::vector<std::uint8_t> tried;   // seeded a cylinder or grew into one
    std::vector<std::uint8_t> claimed; // in a face found
    std::vector<std::uint32_t> stamp;  // the region a facet is in now
    std::uint32_t region = 0;
    std::vector<std::uint32_t> facets; // the region's
    std::vector<Crease> creases;       // between two of its facets
    std::vector<float> depth;          // of each of its facets inside the circle
    std::vector<double> angle_at;      // measure_face's
    double total_area = 0;
    std::vector<RoundFace> faces;
};

// The facet across edge k of facet t.
std::uint32_t neighbour_of(const Finder& finder, std::uint32_t t, std::size_t k) {
    return finder.neighbours[std::size_t{3} * t + k];
}

Vector3 point_of(const Finder& finder, std::uint32_t p) {
    return to_vector(finder.mesh.points[p]);
}

double size_of(const Vector3& p) {
    return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
}

// How far a point may lie off a surface of radius r.
double off_tolerance(const Vector3& p, double r) {
    return surface_tolerance * (r + size_of(p));
}

// The edge k of facet t, from its corner k to the next.
Crease edge_of(const Finder& finder, std::uint32_t t, std::size_t k) {
    const auto& triangle = finder.mesh.triangles[t];
    return {triangle[k], triangle[(k + 1) % 3], t, neighbour_of(finder, t, k)};
}

bool usable(const Finder& finder, std::uint32_t t) {
    return t != no_neighbour && finder.planes[t].area > 0 && finder.claimed[t] == 0;
}

double normal_cosine(const Finder& finder, std::uint32_t t, std::uint32_t u) {
    const float* a = finder.planes[t].normal;
    const float* b = finder.planes[u].normal;
    return double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2];
}

// Whether the crease runs along `d` (unit), within rounding of its ends.
bool runs_along(const Finder& finder, const Crease& crease, const Vector3& d) {
    const Vector3 a = point_of(finder, crease.a);
    const Vector3 b = point_of(finder, crease.b);
    const Vector3 e = b - a;
    const double l = length_of(e);
    if (l == 0) {
        return false;
    }
    const double rounding = 2 * surface_tolerance * std::max(size_of(a), size_of(b)) / l;
    return length_of(cross((1.0 / l) * e, d)) <= along_tolerance + rounding;
}

Vector3 crease_vector(const Finder& finder, const Crease& crease) {
    return point_of(finder, crease.b) - point_of(finder, crease.a);
}

// Adds `e` to the sum, turned to point its way.
void add_aligned(Vector3& sum, const Vector3& e) {
    sum = dot(sum, e) < 0 ? sum - e : sum + e;
}

void start_region(Finder& finder, std::uint32_t seed) {
    ++finder.region;
    finder.facets.clear();
    finder.creases.clear();
    finder.facets.push_back(seed);
    finder.stamp[seed] = finder.region;
}

bool in_region(const Finder& finder, std::uint32_t t) {
    return finder.stamp[t] == finder.region;
}

// Step 1.
void find_planes(Finder& finder) {
    const ModelMesh& mesh = finder.mesh;
    finder.planes.resize(mesh.triangles.size());
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto& tri = mesh.triangles[t];
        const Vector3 a = point_of(finder, tri[0]);
        const Vector3 n = cross(point_of(finder, tri[1]) - a, point_of(finder, tri[2]) - a);
        const double l = length_of(n);
        finder.planes[t] = {
            {static_cast<float>(n.x / l), static_cast<float>(n.y / l), static_cast<float>(n.z / l)},
            static_cast<float>(l / 2)};
        if (!(l > 0)) {
            finder.planes[t] = {{0, 0, 0}, 0};
        }
        finder.total_area += l / 2;
    }
}

// A gentle crease of t along which a cylinder can start: its direction.
bool seed_direction(const Finder& finder, std::uint32_t t, Vector3& d) {
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t u = neighbour_of(finder, t, k);
        if (!usable(finder, u)) {
            continue;
        }
        const double c = normal_cosine(finder, t, u);
        if (c <= cos_coplanar && c > cos_gentle) {
            d = unit(crease_vector(finder, edge_of(finder, t, k)));
            return true;
        }
    }
    return false;
}

// Step 3: the region from `seed` across flat joins and creases along its
// way; the creases it crosses are the region's (one between each two
// strips it spreads over, enough to fit the circle to).
void grow_cylinder(Finder& finder, std::uint32_t seed, Vector3 d) {
    start_region(finder, seed);
    Vector3 sum = d;
    for (std::size_t i = 0; i < finder.facets.size(); ++i) {
        const std::uint32_t t = finder.facets[i];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t u = neighbour_of(finder, t, k);
            if (!usable(finder, u) || in_region(finder, u)) {
                continue;
            }
            const double c = normal_cosine(finder, t, u);
            if (c <= cos_coplanar) {
                const Crease crease = edge_of(finder, t, k);
                if (c <= cos_gentle || !runs_along(finder, crease, d)) {
                    continue;
                }
                add_aligned(sum, crease_vector(finder, crease));
                d = unit(sum);
                finder.creases.push_back(crease);
            }
            finder.stamp[u] = finder.region;
            finder.facets.push_back(u);
        }
    }
}

// The creases between two facets of the region.
void collect_creases(Finder& finder) {
    finder.creases.clear();
    for (const std::uint32_t t : finder.facets) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t u = neighbour_of(finder, t, k);
            if (u == no_neighbour || u < t || !in_region(finder, u)) {
                continue;
            }
            const double c = normal_cosine(finder, t, u);
            const Crease crease = edge_of(finder, t, k);
            if (c <= cos_coplanar && c > cos_gentle) {
                finder.creases.push_back(crease);
            }
        }
    }
}

struct CylinderFit {
    Vector3 point; // on the axis
    Vector3 direction;
    double radius = 0;
};

double distance_from_axis(const Vector3& p, const Vector3& point, const Vector3& d) {
    return length_of(across(p - point, d));
}

// Step 4: the axis and circle of the region's creases; false where fewer
// than three creases lie on one circle.
bool fit_cylinder(Finder& finder, CylinderFit& fit) {
    std::vector<std::array<double, 2>> seen;
    for (int round = 0; round < 4; ++round) {
        if (finder.creases.size() < least_creases) {
            return false;
        }
        Vector3 sum, origin;
        for (const Crease& crease : finder.creases) {
            add_aligned(sum, crease_vector(finder, crease));
            origin = origin + point_of(finder, crease.a);
        }
        const Vector3 d = unit(sum);
        origin = (1.0 / static_cast<double>(finder.creases.size())) * origin;
        Vector3 u, v;
        square_basis(d, u, v);
        // The circle from creases spread evenly over the face; all are
        // checked against it after.
        seen.clear();
        const std::size_t stride = finder.creases.size() / fitted_creases + 1;
        for (std::size_t i = 0; i < finder.creases.size(); i += stride) {
            const Crease& crease = finder.creases[i];
            for (const std::uint32_t p : {crease.a, crease.b}) {
                const Vector3 r = point_of(finder, p) - origin;
                seen.push_back({dot(r, u), dot(r, v)});
            }
        }
        const Circle circle = fit_circle(seen);
        if (!circle.found) {
            return false;
        }
        fit.point = origin + circle.x * u + circle.y * v;
        fit.direction = d;
        // The radius is the corners' distance from the axis.
        double sum_r = 0;
        for (const Crease& crease : finder.creases) {
            for (const std::uint32_t p : {crease.a, crease.b}) {
                sum_r += distance_from_axis(point_of(finder, p), fit.point, d);
            }
        }
        fit.radius = sum_r / static_cast<double>(2 * finder.creases.size());
        const auto off = [&](const Crease& crease) {
            for (const std::uint32_t p : {crease.a, crease.b}) {
                const Vector3 q = point_of(finder, p);
                if (std::fabs(distance_from_axis(q, fit.point, d) - fit.radius) >
                    off_tolerance(q, fit.radius)) {
                    return true;
                }
            }
            return false;
        };
        const auto kept = std::remove_if(finder.creases.begin(), finder.creases.end(), off);
        if (kept == finder.creases.end()) {
            return true;
        }
        finder.creases.erase(kept, finder.creases.end());
    }
    return false;
}

// Step 5: the facets between the circle and its chords; the sagitta, the
// deepest of them.
double keep_facets_on(Finder& finder, const CylinderFit& fit, const FaceAxis& axis) {
    double widest = 0; // the deepest chord of a facet whose corners are all on the circle
    std::vector<float>& depth = finder.depth; // infinite: a corner outside the circle
    depth.resize(finder.facets.size());
    for (std::size_t i = 0; i < finder.facets.size(); ++i) {
        const std::uint32_t t = finder.facets[i];
        bool on = true;
        bool out = false;
        for (const std::uint32_t p : finder.mesh.triangles[t]) {
            const Vector3 q = point_of(finder, p);
            const double r = distance_from_axis(q, fit.point, fit.direction);
            const double tolerance = off_tolerance(q, fit.radius);
            on = on && std::fabs(r - fit.radius) <= tolerance;
            out = out || r > fit.radius + tolerance;
        }
        const double deep = fit.radius - facet_distance(finder.mesh, t, axis);
        depth[i] = out ? INFINITY : static_cast<float>(deep);
        if (on) {
            widest = std::max(widest, deep);
        }
    }
    std::size_t kept = 0;
    double sagitta = 0;
    for (std::size_t i = 0; i < finder.facets.size(); ++i) {
        const Vector3 q = point_of(finder, finder.mesh.triangles[finder.facets[i]][0]);
        if (depth[i] <= widest + off_tolerance(q, fit.radius)) {
            finder.facets[kept++] = finder.facets[i];
            sagitta = std::max(sagitta, double{depth[i]});
        } else {
            finder.stamp[finder.facets[i]] = 0; // out of the region
        }
    }
    finder.facets.resize(kept);
    // Its creases are those between two facets kept.
    const auto left = [&](const Crease& c) {
        return !in_region(finder, c.t) || !in_region(finder, c.u);
    };
    finder.creases.erase(std::remove_if(finder.creases.begin(), finder.creases.end(), left),
                         finder.creases.end());
    return sagitta;
}

// Step 7, for one face: measured, and kept unless negligible.
void add_face(Finder& finder, RoundFace face, const FaceAxis& axis) {
    measure_face(finder.mesh, finder.facets, axis, face, finder.angle_at);
    if (face.area < least_area_share * finder.total_area) {
        return;
    }
    if (face.shape == FaceShape::cone) { // its radius at the middle of its length
        const double along = dot(face.middle - axis.point, axis.direction);
        face.radius = std::fabs(along) * std::tan(face.cone_half_angle * std::numbers::pi / 180);
    }
    for (const std::uint32_t t : finder.facets) {
        finder.claimed[t] = 1;
    }
    finder.faces.push_back(face);
}

void find_cylinders(Finder& finder) {
    for (std::uint32_t t = 0; t < finder.planes.size(); ++t) {
        Vector3 d;
        if (finder.tried[t] != 0 || !usable(finder, t) || !seed_direction(finder, t, d)) {
            finder.tried[t] = 1;
            continue;
        }
        grow_cylinder(finder, t, d);
        for (const std::uint32_t f : finder.facets) {
            finder.tried[f] = 1;
        }
        CylinderFit fit;
        if (!fit_cylinder(finder, fit)) {
            continue;
        }
        const FaceAxis axis = oriented_axis(fit.point, fit.direction);
        const double sagitta = keep_facets_on(finder, fit, axis);
        if (finder.creases.size() < least_creases) {
            continue;
        }
        RoundFace face;
        face.radius = fit.radius;
        face.sagitta = sagitta;
        add_face(finder, face, axis);
    }
}

// Step 6: a region across every gentle crease among the facets left.
void grow_smooth(Finder& finder, std::uint32_t seed) {
    start_region(finder, seed);
    for (std::size_t i = 0; i < finder.facets.size(); ++i) {
        const std::uint32_t t = finder.facets[i];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t u = neighbour_of(finder, t, k);
            if (usable(finder, u) && !in_region(finder, u) &&
                normal_cosine(finder, t, u) > cos_gentle) {
                finder.stamp[u] = finder.region;
                finder.facets.push_back(u);
            }
        }
    }
}

// The region as a cone: its creases' lines through one apex, their ends
// on the cone about the axis through it.
bool fit_cone(Finder& finder, RoundFace& face, FaceAxis& axis) {
    std::vector<Line> lines;
    for (const Crease& crease : finder.creases) {
        lines.push_back({point_of(finder, crease.a), unit(crease_vector(finder, crease))});
    }
    Vector3 apex;
    if (!nearest_point(lines, apex)) {
        return false;
    }
    std::vector<Vector3> ways; // from the apex along each crease
    for (const Crease& crease : finder.creases) {
        const Vector3 a = point_of(finder, crease.a);
        const Vector3 b = point_of(finder, crease.b);
        const Vector3 middle = 0.5 * (a + b);
        if (length_of(across(apex - a, unit(b - a))) >
            off_tolerance(middle, length_of(middle - apex))) {
            return false; // this crease's line misses the apex
        }
        ways.push_back(unit(middle - apex));
    }
    Vector3 d = least_spread(ways);
    Vector3 mean;
    for (const Vector3& w : ways) {
        mean = mean + w;
    }
    if (dot(d, mean) < 0) {
        d = -1.0 * d;
    }
    double cos_half = 0;
    for (const Vector3& w : ways) {
        cos_half += dot(w, d);
    }
    cos_half /= static_cast<double>(ways.size());
    const double half = std::acos(std::clamp(cos_half, -1.0, 1.0));
    // Near 0 it is a cylinder that fits no circle; near 90 degrees, a fan.
    if (half < 0.5 * std::numbers::pi / 180 || half > 89.5 * std::numbers::pi / 180) {
        return false;
    }
    const double slope = std::tan(half);
    for (const Crease& crease : finder.creases) {
        for (const std::uint32_t p : {crease.a, crease.b}) {
            const Vector3 q = point_of(finder, p);
            const double along = dot(q - apex, d);
            if (std::fabs(distance_from_axis(q, apex, d) - along * slope) >
                off_tolerance(q, along * slope)) {
                return false;
            }
        }
    }
    axis = oriented_axis(apex, d);
    face.shape = FaceShape::cone;
    face.cone_half_angle = half * 180 / std::numbers::pi;
    return true;
}

void find_cones(Finder& finder) {
    const std::uint32_t before = finder.region; // regions after it are smooth ones
    for (std::uint32_t t = 0; t < finder.planes.size(); ++t) {
        if (!usable(finder, t) || finder.stamp[t] > before) {
            continue;
        }
        grow_smooth(finder, t);
        collect_creases(finder);
        RoundFace face;
        FaceAxis axis;
        if (finder.creases.size() < least_creases || !fit_cone(finder, face, axis)) {
            continue;
        }
        add_face(finder, face, axis);
    }
}

} // namespace

std::vector<RoundFace> find_round_faces(const ModelMesh& mesh) {
    Finder finder(mesh);
    find_planes(finder);
    finder.neighbours = facet_neighbours(mesh);
    const std::size_t n = mesh.triangles.size();
    finder.tried.assign(n, 0);
    finder.claimed.assign(n, 0);
    finder.stamp.assign(n, 0);
    find_cylinders(finder);
    find_cones(finder);
    std::stable_sort(finder.faces.begin(), finder.faces.end(),
                     [](const RoundFace& a, const RoundFace& b) { return a.area > b.area; });
    return std::move(finder.faces);
}

} // namespace tubewrap
