// Closed meshes cut at planes placed where rounding bites: beside a
// corner by a few units in its last place, so that the cut points of the
// corner's edges land within rounding of the corner and of each other.
// What the conversion writes, read back, must be closed: every directed
// edge matched by its reverse exactly once, by the bits of a binary
// output's floats and by a text output's digits.
#include "conversion/conversion_run.h"
#include "reference/bent_mesh_check.h"
#include "stl/facet_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

// A mesh by index, so that facets sharing a corner share its bits.
struct IndexedMesh {
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<std::size_t, 3>> triangles; // turning outwards
    std::vector<std::size_t> sharp;                    // corners worth a plane beside them
};

std::size_t add_point(IndexedMesh& mesh, double x, double y, double z) {
    mesh.points.push_back({x, y, z});
    return mesh.points.size() - 1;
}

// A globe about the z axis: a pole at each end, `rings` rings of
// `segments` points between. Unjittered, each ring is mirrored in the
// plane y = 0 through the poles, as a sphere's export is, so that cut
// points of mirrored edges round alike.
IndexedMesh globe(std::mt19937& random, bool jittered) {
    std::uniform_int_distribution<int> ring_count(2, 9), segment_half(3, 16);
    std::uniform_real_distribution<double> size(2.0, 30.0), jitter(-1e-3, 1e-3);
    const int rings = ring_count(random);
    const int segments = 2 * segment_half(random);
    const double a = size(random), b = size(random), c = size(random);
    IndexedMesh mesh;
    const std::size_t bottom = add_point(mesh, 0, 0, -c);
    std::vector<std::vector<std::size_t>> ring_points;
    for (int r = 1; r <= rings; ++r) {
        const double polar = std::numbers::pi * r / (rings + 1);
        std::vector<std::size_t> ring;
        for (int s = 0; s < segments; ++s) {
            const double around = 2 * std::numbers::pi * s / segments;
            const double scale = jittered ? 1 + jitter(random) : 1;
            ring.push_back(add_point(mesh, scale * a * std::sin(polar) * std::cos(around),
                                     scale * b * std::sin(polar) * std::sin(around),
                                     -scale * c * std::cos(polar)));
        }
        ring_points.push_back(ring);
    }
    const std::size_t top = add_point(mesh, 0, 0, c);
    const auto n = static_cast<std::size_t>(segments);
    for (std::size_t s = 0; s < n; ++s) {
        const std::size_t t = (s + 1) % n;
        mesh.triangles.push_back({bottom, ring_points.front()[t], ring_points.front()[s]});
        for (std::size_t r = 0; r + 1 < ring_points.size(); ++r) {
            const auto& low = ring_points[r];
            const auto& high = ring_points[r + 1];
            mesh.triangles.push_back({low[s], low[t], high[t]});
            mesh.triangles.push_back({low[s], high[t], high[s]});
        }
        mesh.triangles.push_back({top, ring_points.back()[s], ring_points.back()[t]});
    }
    mesh.sharp = {bottom, top};
    return mesh;
}

// A box whose faces are grids of cells, each corner inside a face moved a
// little within it and each split along a diagonal picked at random.
IndexedMesh jittered_box(std::mt19937& random) {
    std::uniform_int_distribution<int> cells(1, 5), coin(0, 1);
    std::uniform_real_distribution<double> size(1.0, 40.0), jitter(-0.3, 0.3);
    const std::array<int, 3> n{cells(random), cells(random), cells(random)};
    const std::array<double, 3> extent{size(random), size(random), size(random)};
    IndexedMesh mesh;
    // Points of the surface by their grid position, shared by the faces.
    const auto points_along = [&](std::size_t k) { return static_cast<std::size_t>(n[k]) + 1; };
    std::vector<std::size_t> index(points_along(0) * points_along(1) * points_along(2), SIZE_MAX);
    const auto at = [&](std::array<int, 3> g) {
        const auto u = [&g](std::size_t k) { return static_cast<std::size_t>(g[k]); };
        const std::size_t slot = (u(0) * points_along(1) + u(1)) * points_along(2) + u(2);
        if (index[slot] == SIZE_MAX) {
            std::array<double, 3> p{};
            for (std::size_t k = 0; k < 3; ++k) {
                const bool inside = g[k] > 0 && g[k] < n[k];
                p[k] = extent[k] * (g[k] + (inside ? jitter(random) : 0.0)) / n[k];
            }
            index[slot] = add_point(mesh, p[0], p[1], p[2]);
        }
        return index[slot];
    };
    // Each face by the axis it is square to and its side, cells in the
    // other two axes (u, v) turning outwards.
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::size_t u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (const int side : {0, 1}) {
            for (int i = 0; i < n[u]; ++i) {
                for (int j = 0; j < n[v]; ++j) {
                    std::array<std::array<int, 3>, 4> cell{};
                    const int corner_offsets[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                    for (std::size_t k = 0; k < 4; ++k) {
                        cell[k][axis] = side * n[axis];
                        cell[k][u] = i + corner_offsets[k][0];
                        cell[k][v] = j + corner_offsets[k][1];
                    }
                    std::array<std::size_t, 4> q{at(cell[0]), at(cell[1]), at(cell[2]),
                                                 at(cell[3])};
                    if (side == 0) {
                        std::swap(q[1], q[3]);
                    }
                    if (coin(random) == 0) {
                        mesh.triangles.push_back({q[0], q[1], q[2]});
                        mesh.triangles.push_back({q[0], q[2], q[3]});
                    } else {
                        mesh.triangles.push_back({q[0], q[1], q[3]});
                        mesh.triangles.push_back({q[1], q[2], q[3]});
                    }
                    for (const std::size_t p : q) {
                        mesh.sharp.push_back(p);
                    }
                }
            }
        }
    }
    return mesh;
}

// A bar along y over a lens-shaped outline in x and z, pointed at both
// ends: the edge along each point is where a top and a bottom face meet,
// mirrored, as at a wing's trailing edge. Its ends are fanned across in a
// zigzag, so that no facet is a sliver.
IndexedMesh pointed_bar(std::mt19937& random) {
    std::uniform_int_distribution<int> half_count(2, 8), stations(1, 4);
    std::uniform_real_distribution<double> chord(5.0, 40.0), thickness(0.02, 0.3),
        length(2.0, 30.0);
    const int half = half_count(random);
    const double w = chord(random), t = thickness(random) * w, depth = length(random);
    // The outline, counter-clockwise seen from -y towards +y: the bottom
    // from one point to the other, then the top back.
    std::vector<std::array<double, 2>> outline;
    for (int i = 0; i <= half; ++i) {
        const double s = static_cast<double>(i) / half;
        outline.push_back({w * s, -t * std::sin(std::numbers::pi * s)});
    }
    for (int i = half - 1; i > 0; --i) {
        const double s = static_cast<double>(i) / half;
        outline.push_back({w * s, t * std::sin(std::numbers::pi * s)});
    }
    const std::size_t m = outline.size();
    const int rows = stations(random);
    IndexedMesh mesh;
    std::vector<std::vector<std::size_t>> row_points;
    for (int r = 0; r <= rows; ++r) {
        std::vector<std::size_t> row;
        row.reserve(m);
        for (const auto& p : outline) {
            row.push_back(add_point(mesh, p[0], depth * r / rows, p[1]));
        }
        row_points.push_back(row);
    }
    for (std::size_t r = 0; r + 1 < row_points.size(); ++r) {
        for (std::size_t i = 0; i < m; ++i) {
            const std::size_t j = (i + 1) % m;
            const auto& near = row_points[r];
            const auto& far = row_points[r + 1];
            mesh.triangles.push_back({near[i], far[j], near[j]});
            mesh.triangles.push_back({near[i], far[i], far[j]});
        }
    }
    // The ends: the outline zigzagged from both sides at once.
    std::size_t i = 0, j = m - 1;
    bool from_start = true;
    while (j - i > 1) {
        const std::array<std::size_t, 3> fan = from_start ? std::array<std::size_t, 3>{i, i + 1, j}
                                                          : std::array<std::size_t, 3>{i, j - 1, j};
        mesh.triangles.push_back(
            {row_points.front()[fan[0]], row_points.front()[fan[1]], row_points.front()[fan[2]]});
        mesh.triangles.push_back(
            {row_points.back()[fan[0]], row_points.back()[fan[2]], row_points.back()[fan[1]]});
        if (from_start) {
            ++i;
        } else {
            --j;
        }
        from_start = !from_start;
    }
    for (const auto& row : row_points) {
        mesh.sharp.push_back(row[0]);
        mesh.sharp.push_back(row[static_cast<std::size_t>(half)]);
    }
    return mesh;
}

// The unit in the last place of a float of this size.
double ulp_at(double size) {
    const auto f = static_cast<float>(size);
    return static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity())) - f;
}

struct CutCase {
    std::vector<Facet> facets;
    CutPlanes planes;
    float radius = 30;
};

// The mesh moved so that a corner, a sharp one mostly, lies some units in
// the last place of its size beside x = 0, which every spacing has a plane
// at; away from y = 0 mostly, where floats are coarse enough for cut
// points to round together; lifted to sit on z = 0; cut at a spacing of a
// random share of its width; bent on a tube about as large as it, or far
// larger.
CutCase placed_beside_a_plane(const IndexedMesh& mesh, std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> any(0, mesh.points.size() - 1),
        any_sharp(0, mesh.sharp.size() - 1);
    std::uniform_int_distribution<int> pick(0, 3), offset_kind(0, 9), strips(2, 24);
    std::uniform_real_distribution<double> along(-50.0, 50.0);
    const std::size_t chosen = pick(random) == 0 ? any(random) : mesh.sharp[any_sharp(random)];
    const std::array<double, 3>& c = mesh.points[chosen];
    constexpr double infinity = std::numeric_limits<double>::infinity();
    double low_z = infinity, low_x = infinity, high_x = -infinity;
    for (const auto& p : mesh.points) {
        low_z = std::min(low_z, p[2]);
        low_x = std::min(low_x, p[0] - c[0]);
        high_x = std::max(high_x, p[0] - c[0]);
    }
    const double shift_y = pick(random) == 0 ? 0.0 : along(random);
    const double size = std::max({std::fabs(c[1] + shift_y), c[2] - low_z, 1e-3});
    // Offsets in units in the last place: none, a few, and past the reach
    // of a corner to its plane (64 to 128 units) now and then.
    const int units[] = {0, 1, -1, 2, -3, 5, -16, 100, -300, 1000};
    const double offset = units[offset_kind(random)] * ulp_at(size);
    CutCase cut;
    const auto placed = [&](std::size_t i) {
        const auto& p = mesh.points[i];
        return Point{static_cast<float>(p[0] - c[0] + offset), static_cast<float>(p[1] + shift_y),
                     static_cast<float>(p[2] - low_z)};
    };
    for (const auto& t : mesh.triangles) {
        cut.facets.push_back(triangle(placed(t[0]), placed(t[1]), placed(t[2])));
    }
    const double width = high_x - low_x;
    cut.planes.spacing = width / strips(random);
    const float radii[] = {static_cast<float>(width), static_cast<float>(2 * width), 1e6f};
    cut.radius = radii[std::uniform_int_distribution<int>(0, 2)(random)];
    return cut;
}

reference::Mesh reference_mesh(const std::vector<Facet>& facets) {
    reference::Mesh mesh;
    for (const Facet& facet : facets) {
        reference::MeshFacet copy;
        for (std::size_t i = 0; i < 3; ++i) {
            const Point& v = facet.vertices[i];
            copy.vertices[i] = {v.x, v.y, v.z};
        }
        mesh.push_back(copy);
    }
    return mesh;
}

struct Closure {
    std::string fault; // "" where the written mesh is closed
    bool cut = false;  // whether it has more facets than the part
};

Closure written_closure(const CutCase& cut, OutputForm form) {
    ConversionSetup setup;
    setup.output = form;
    setup.normals = NormalSource::from_bent_vertices;
    setup.cuts = &cut.planes;
    setup.echo = false;
    const Converted converted =
        convert_bytes(binary_file(cut.facets), InputForm::binary, cut.radius, setup);
    if (converted.outcome != ConversionOutcome::completed) {
        return {"the conversion did not complete"};
    }
    const reference::MeshReading written = reference::read_mesh(with_count(converted));
    if (!written.fault.empty()) {
        return {written.fault};
    }
    return {reference::unmatched_edge(written.facets), written.facets.size() > cut.facets.size()};
}

TEST(ClosedCuts, ClosedMeshesStayClosedWhereRoundingBites) {
    std::mt19937 random(20240611);
    const char* const shapes[] = {"globe", "jittered globe", "jittered box", "pointed bar"};
    int cut_cases = 0;
    for (int round = 0; round < 400; ++round) {
        const int shape = round % 4;
        const IndexedMesh mesh = shape == 0   ? globe(random, false)
                                 : shape == 1 ? globe(random, true)
                                 : shape == 2 ? jittered_box(random)
                                              : pointed_bar(random);
        const CutCase cut = placed_beside_a_plane(mesh, random);
        ASSERT_EQ(reference::unmatched_edge(reference_mesh(cut.facets)), "")
            << "the " << shapes[shape] << " itself, round " << round;
        for (const OutputForm form : {OutputForm::binary, OutputForm::ascii}) {
            const Closure closure = written_closure(cut, form);
            EXPECT_EQ(closure.fault, "")
                << shapes[shape] << ", round " << round << ", "
                << (form == OutputForm::binary ? "binary" : "text") << ", spacing "
                << cut.planes.spacing << ", radius " << cut.radius;
            cut_cases += closure.cut ? 1 : 0;
        }
    }
    // Planes through corners (and within rounding of them) may leave a
    // coarse part uncut; nearly every case must cut something.
    EXPECT_GT(cut_cases, 2 * 380);
}

} // namespace
} // namespace tubewrap
