/*
 * Builds closed triangle meshes in code: an axis-aligned box, a height-field slab, a bar whose two
 * end outlines may differ, a sphere and an extruded airfoil. Every corner goes through to_float.
 * Wherever facets share a corner, the same lambda computes it from the same indices, so the shared
 * corner comes out bit-for-bit equal. facet_of derives each normal from the order of the corners
 * given, so each builder's winding decides which way its facets face. A ReliefSlab needs its
 * heights filled, for instance by set_heights, before relief_slab reads them.
 */
#include "end_to_end/flat_parts.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace tubewrap {

using reference::Mesh;
using reference::MeshFacet;
using reference::Point;

namespace {

Point sub(const Point& a, const Point& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Point cross(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Splits quad a-b-c-d along its a-c diagonal into a-b-c and a-c-d. Both keep the quad's winding,
// so a flat quad's two normals agree.
void add_quad(Mesh& mesh, const Point& a, const Point& b, const Point& c, const Point& d) {
    mesh.push_back(facet_of(a, b, c));
    mesh.push_back(facet_of(a, c, d));
}

using Point2 = std::array<double, 2>;

// One end's outline, or a section's between the ends: each side from its
// corner up to the next corner, without it.
std::array<std::vector<Point2>, 4> outline_sides(const Bar& part, const BarEnd* end) {
    // Corners in BarSide order: bottom from (0, 0), the side at depth, the top, then the side at
    // zero.
    const std::array<Point2, 4> corners = {
        {{0, 0}, {part.depth, 0}, {part.depth, part.height}, {0, part.height}}};
    std::array<std::vector<Point2>, 4> sides;
    for (std::size_t s = 0; s < 4; ++s) {
        sides[s].push_back(corners[s]);
        // A null end gives the bare four corners, as every section between the two ends has.
        if (end != nullptr) {
            sides[s].insert(sides[s].end(), end->added[s].begin(), end->added[s].end());
        }
    }
    return sides;
}

} // namespace

Point to_float(const Point& p) {
    // Through memory the compiler must keep: GCC 12's vectorizer drops a
    // pair of double-to-float-to-double conversions as if they were none
    // (at -O2 and above), which would leave x and y unrounded.
    const volatile float rounded[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]),
                                       static_cast<float>(p[2])};
    // Widening a float back to double is exact, so each coordinate of the result is a value a
    // float can hold.
    return {rounded[0], rounded[1], rounded[2]};
}

MeshFacet facet_of(const Point& a, const Point& b, const Point& c) {
    MeshFacet facet;
    facet.vertices = {a, b, c};
    const Point n = cross(sub(b, a), sub(c, a));
    const double size = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Collinear or coincident corners give size 0. The normal is then left at MeshFacet's default
    // rather than divided by zero.
    if (size > 0) {
        facet.normal = to_float({n[0] / size, n[1] / size, n[2] / size});
    }
    return facet;
}

Mesh box(const Point& low, const Point& high) {
    // Each flag picks high or low on its axis: corner(1, 0, 1) is (high x, low y, high z).
    auto corner = [&low, &high](int x, int y, int z) {
        return to_float({x ? high[0] : low[0], y ? high[1] : low[1], z ? high[2] : low[2]});
    };
    Mesh mesh;
    // Each quad is wound so the right-hand rule points away from the box. On the top face,
    // (0,0,1)→(1,0,1)→(1,1,1) gives a normal of +z.
    add_quad(mesh, corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1));
    add_quad(mesh, corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0), corner(1, 0, 0));
    add_quad(mesh, corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1));
    add_quad(mesh, corner(1, 1, 0), corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1));
    add_quad(mesh, corner(0, 1, 0), corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1));
    add_quad(mesh, corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1), corner(1, 0, 1));
    return mesh;
}

void set_heights(ReliefSlab& slab, const std::function<double(int i, int j)>& height) {
    // j is outer and i inner, so the height at (i, j) lands at j * (columns + 1) + i, where
    // relief_slab looks it up. The heights are appended, so they start empty.
    for (int j = 0; j <= slab.rows; ++j) {
        for (int i = 0; i <= slab.columns; ++i) {
            slab.heights.push_back(height(i, j));
        }
    }
}

Mesh relief_slab(const ReliefSlab& slab) {
    return relief_slab(slab, [](const Point& p) { return p; });
}

Mesh relief_slab(const ReliefSlab& slab, const std::function<Point(const Point&)>& place) {
    const auto nx = static_cast<std::size_t>(slab.columns);
    const auto ny = static_cast<std::size_t>(slab.rows);
    // With x0 = -20, width 40 and 8 columns, x(1) = -15.
    auto x = [&slab](std::size_t i) {
        return slab.x0 + slab.width * static_cast<double>(i) / slab.columns;
    };
    auto y = [&slab](std::size_t j) {
        return slab.y0 + slab.depth * static_cast<double>(j) / slab.rows;
    };
    auto t = [&](std::size_t i, std::size_t j) {
        // at() throws std::out_of_range if heights is shorter than the grid. place runs before
        // rounding, so moved corners are still rounded alike.
        return to_float(place({x(i), y(j), slab.heights.at(j * (nx + 1) + i)}));
    };
    auto b = [&](std::size_t i, std::size_t j) {
        return to_float(place({x(i), y(j), slab.bottom}));
    };
    Mesh mesh;
    for (std::size_t j = 0; j < ny; ++j) {
        for (std::size_t i = 0; i < nx; ++i) {
            // Both diagonals, so that facets slant both ways.
            if ((i + j) % 2 == 0) {
                add_quad(mesh, t(i, j), t(i + 1, j), t(i + 1, j + 1), t(i, j + 1));
            } else {
                mesh.push_back(facet_of(t(i, j), t(i + 1, j), t(i, j + 1)));
                mesh.push_back(facet_of(t(i + 1, j), t(i + 1, j + 1), t(i, j + 1)));
            }
            // The bottom is wound opposite to the top, so its normals point down.
            add_quad(mesh, b(i, j), b(i, j + 1), b(i + 1, j + 1), b(i + 1, j));
        }
    }
    // One wall quad per grid edge, so the wall corners are the same t and b points as the top's
    // and bottom's edges and the mesh stays closed.
    for (std::size_t i = 0; i < nx; ++i) {
        add_quad(mesh, b(i, 0), b(i + 1, 0), t(i + 1, 0), t(i, 0));
        add_quad(mesh, b(i + 1, ny), b(i, ny), t(i, ny), t(i + 1, ny));
    }
    for (std::size_t j = 0; j < ny; ++j) {
        add_quad(mesh, b(0, j + 1), b(0, j), t(0, j), t(0, j + 1));
        add_quad(mesh, b(nx, j), b(nx, j + 1), t(nx, j + 1), t(nx, j));
    }
    return mesh;
}

Mesh bar(const Bar& part) {
    const auto columns = static_cast<std::size_t>(part.columns);
    auto at = [&part](std::size_t k, const Point2& p) {
        return to_float(
            {part.x0 + part.length * static_cast<double>(k) / part.columns, p[0], p[1]});
    };
    auto sides_at = [&](std::size_t k) {
        // Section 0 takes the near end and section columns the far end; sections in between get
        // the bare rectangle.
        return outline_sides(part,
                             k == 0 ? &part.near_end : (k == columns ? &part.far_end : nullptr));
    };
    Mesh mesh;
    // The walls along x, a side at a time, each zipped between two sections
    // whose points along that side may differ: the next point along the side
    // is taken from whichever section has it first.
    for (std::size_t k = 0; k < columns; ++k) {
        const auto from = sides_at(k);
        const auto to = sides_at(k + 1);
        for (std::size_t s = 0; s < 4; ++s) {
            const Point2 start = from[s].front();
            // The corner that ends side s is the first point of the next side; side 3 wraps to
            // side 0.
            const Point2 next = from[(s + 1) % 4].front();
            // Projects a point onto the side's direction, which orders points along the side even
            // when they lie off it.
            auto along = [&start, &next](const Point2& p) {
                return (p[0] - start[0]) * (next[0] - start[0]) +
                       (p[1] - start[1]) * (next[1] - start[1]);
            };
            std::vector<Point2> p = from[s];
            std::vector<Point2> q = to[s];
            // Both lists end at the same closing corner, and the zip stops once each has reached
            // it.
            p.push_back(next);
            q.push_back(next);
            std::size_t i = 0;
            std::size_t j = 0;
            while (i + 1 < p.size() || j + 1 < q.size()) {
                // Ties advance p. Example: p = {start, next} and q = {start, m, next}. q advances
                // first (m precedes next), then p, then q. That gives 1 + 2 = 3 triangles, one per
                // step of either list.
                if (j + 1 == q.size() || (i + 1 < p.size() && along(p[i + 1]) <= along(q[j + 1]))) {
                    mesh.push_back(facet_of(at(k, p[i]), at(k, p[i + 1]), at(k + 1, q[j])));
                    ++i;
                } else {
                    mesh.push_back(facet_of(at(k, p[i]), at(k + 1, q[j + 1]), at(k + 1, q[j])));
                    ++j;
                }
            }
        }
    }
    // Each end wall a fan round its middle, facing away from the bar.
    for (std::size_t k : {std::size_t{0}, columns}) {
        std::vector<Point2> loop;
        // The end's outline as one loop: all four sides' points in order.
        for (const auto& side : sides_at(k)) {
            loop.insert(loop.end(), side.begin(), side.end());
        }
        const Point middle = at(k, {part.depth / 2, part.height / 2});
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Point a = at(k, loop[i]);
            const Point b = at(k, loop[(i + 1) % loop.size()]);
            // The near end's facets are wound the other way, so both ends face away from the bar.
            mesh.push_back(k == 0 ? facet_of(middle, b, a) : facet_of(middle, a, b));
        }
    }
    return mesh;
}

Mesh sample_sphere() {
    constexpr int segments = 36, bands = 18;
    constexpr double radius = 15.5;
    const Point centre = {20, 20, radius};
    const auto point = [&](int band, int segment) {
        // polar is 0 at the bottom pole (z = centre - radius) and pi at the top.
        const double polar = std::numbers::pi * band / bands;
        const double around = 2 * std::numbers::pi * segment / segments;
        return to_float({centre[0] + radius * std::sin(polar) * std::cos(around),
                         centre[1] + radius * std::sin(polar) * std::sin(around),
                         centre[2] - radius * std::cos(polar)});
    };
    // nextafter on floats already yields a float value, so this pole needs no to_float. The top
    // pole (20, 20, 31) is exact as it stands.
    const Point bottom = {std::nextafter(20.0f, 21.0f), 20, 0};
    const Point top = {20, 20, 2 * radius};
    Mesh mesh;
    // Per segment: one bottom fan facet, 16 band quads and one top fan facet, 34 facets in all.
    // Over 36 segments that makes 1224.
    for (int s = 0; s < segments; ++s) {
        const int t = (s + 1) % segments;
        mesh.push_back(facet_of(bottom, point(1, t), point(1, s)));
        for (int band = 1; band + 1 < bands; ++band) {
            add_quad(mesh, point(band, s), point(band, t), point(band + 1, t), point(band + 1, s));
        }
        mesh.push_back(facet_of(top, point(bands - 1, s), point(bands - 1, t)));
    }
    return mesh;
}

Mesh turned_wing() {
    constexpr double chord = 40, span = 60, thickness = 0.12;
    constexpr int stations = 16;
    // The NACA four-digit thickness polynomial. Its coefficients sum to 0 at s = 1, closing the
    // trailing edge.
    const auto half_thickness = [&](double s) {
        return 5 * thickness * chord *
               (0.2969 * std::sqrt(s) - 0.1260 * s - 0.3516 * s * s + 0.2843 * s * s * s -
                0.1036 * s * s * s * s);
    };
    // The outline in (along the chord, up), from the leading edge over the
    // top to the trailing edge and back under the bottom, about a chord
    // line high enough for the bottom (2.4 below it at most) to clear z = 0.
    constexpr double middle = 7.2;
    std::vector<Point2> outline;
    for (int i = 0; i <= stations; ++i) {
        // Cosine spacing packs stations near both edges. i = 8 gives s = 0.5.
        const double s = (1 - std::cos(std::numbers::pi * i / stations)) / 2;
        // The trailing point is set to exactly middle, so top and bottom share it despite rounding
        // in the polynomial.
        outline.push_back({s * chord, middle + (i == stations ? 0 : half_thickness(s))});
    }
    // The bottom skips stations 16 and 0, which are already in the outline. That leaves 17 + 15 =
    // 32 points.
    for (int i = stations - 1; i > 0; --i) {
        const double s = (1 - std::cos(std::numbers::pi * i / stations)) / 2;
        outline.push_back({s * chord, middle - half_thickness(s)});
    }
    // Modelled with the span along x and the chord along -y from the
    // trailing edge at y = 0, then turned.
    const double c = std::cos(std::numbers::pi / 2), s = std::sin(std::numbers::pi / 2);
    const auto point = [&](std::size_t i, double along) {
        // The trailing edge (s = 1) sits at y = 0 and the leading edge at y = 40.
        const double x = along, y = chord - outline[i][0];
        // A rotation about z by the angle whose cosine and sine are c and s, leaving z as the
        // outline's height.
        return to_float({x * c - y * s, x * s + y * c, outline[i][1]});
    };
    const std::size_t n = outline.size();
    Mesh mesh;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        add_quad(mesh, point(i, 0), point(j, 0), point(j, span), point(i, span));
    }
    // low and high step toward each other, alternately, one triangle per end wall per step, until
    // they are adjacent. With 32 points that is 30 triangles per end.
    std::size_t low = 0, high = n - 1;
    for (bool from_low = true; high - low > 1; from_low = !from_low) {
        const std::size_t third = from_low ? low + 1 : high - 1;
        mesh.push_back(facet_of(point(low, 0), point(high, 0), point(third, 0)));
        // The far end's winding is reversed, so it faces outward.
        mesh.push_back(facet_of(point(low, span), point(third, span), point(high, span)));
        (from_low ? low : high) = third;
    }
    return mesh;
}

} // namespace tubewrap
