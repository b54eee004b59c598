#include "model/made_models.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace tubewrap {

namespace {

constexpr double pi = std::numbers::pi;

// Points in double until the model is done, then rounded to float32 once.
struct Builder {
    std::vector<Vector3> points;
    std::vector<std::array<std::uint32_t, 3>> triangles;

    std::uint32_t add(double x, double y, double z) {
        points.push_back({x, y, z});
        return static_cast<std::uint32_t>(points.size() - 1);
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        triangles.push_back({a, b, c});
    }
    // Counterclockwise as given; split along a-c.
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        triangle(a, b, c);
        triangle(a, c, d);
    }
};

ModelMesh finished(const Builder& b) {
    ModelMesh mesh;
    for (const Vector3& p : b.points) {
        mesh.points.push_back(
            {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    }
    mesh.triangles = b.triangles;
    return mesh;
}

// A circle of `sides` corners at height z, from angle `from` over `span`
// radians (sides + 1 corners where it is not a whole turn).
struct Ring {
    std::uint32_t first = 0;
    int count = 0;
    bool closed = true;
    std::uint32_t at(int i) const {
        return first + static_cast<std::uint32_t>(closed ? i % count : i);
    }
};

Ring ring(Builder& b, double radius, double z, int sides, double from = 0, double span = 2 * pi) {
    const bool closed = span >= 2 * pi;
    Ring r{static_cast<std::uint32_t>(b.points.size()), closed ? sides : sides + 1, closed};
    for (int i = 0; i < r.count; ++i) {
        const double a = from + span * i / sides;
        b.add(radius * std::cos(a), radius * std::sin(a), z);
    }
    return r;
}

int strips(const Ring& r) {
    return r.closed ? r.count : r.count - 1;
}

// The wall between a lower and an upper ring: facing away from the axis,
// or towards it (a bore); strips [skip_from, skip_to) left out.
void wall(Builder& b, const Ring& low, const Ring& high, bool outward, int skip_from = 0,
          int skip_to = 0) {
    for (int i = 0; i < strips(low); ++i) {
        if (i >= skip_from && i < skip_to) {
            continue;
        }
        if (outward) {
            b.quad(low.at(i), low.at(i + 1), high.at(i + 1), high.at(i));
        } else {
            b.quad(low.at(i), high.at(i), high.at(i + 1), low.at(i + 1));
        }
    }
}

// The flat ring between two circles at one height, facing up or down.
void annulus(Builder& b, const Ring& outer, const Ring& inner, bool up) {
    for (int i = 0; i < strips(outer); ++i) {
        if (up) {
            b.quad(outer.at(i), outer.at(i + 1), inner.at(i + 1), inner.at(i));
        } else {
            b.quad(outer.at(i), inner.at(i), inner.at(i + 1), outer.at(i + 1));
        }
    }
}

// A fan over a whole circle, facing up or down.
void disk(Builder& b, const Ring& r, double z, bool up) {
    const std::uint32_t centre = b.add(0, 0, z);
    for (int i = 0; i < r.count; ++i) {
        if (up) {
            b.triangle(centre, r.at(i), r.at(i + 1));
        } else {
            b.triangle(centre, r.at(i + 1), r.at(i));
        }
    }
}

MadeFace made_face(FaceSide side, double radius, double z0, double length, int sides,
                   double span = 360) {
    MadeFace face;
    face.side = side;
    face.start = {0, 0, z0};
    face.direction = {0, 0, 1};
    face.radius = radius;
    face.length = length;
    face.span = span;
    face.sides = sides;
    return face;
}

Vector3 turn(const double m[3][3], const Vector3& v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

} // namespace

MadeModel made_mug(int sides) {
    Builder b;
    const Ring base = ring(b, 40, 0, sides);
    const Ring low = ring(b, 40, 20, sides);
    const Ring high = ring(b, 40, 70, sides);
    const Ring rim = ring(b, 40, 90, sides);
    const Ring floor = ring(b, 36, 5, sides);
    const Ring lip = ring(b, 36, 90, sides);
    const int window = std::max(1, sides / 24);
    disk(b, base, 0, false);
    wall(b, base, low, true);
    wall(b, low, high, true, 0, window);
    wall(b, high, rim, true);
    annulus(b, rim, lip, true);
    wall(b, floor, lip, false);
    disk(b, floor, 5, true);
    // The handle: the window's outline pushed out to a flat end 25 beyond
    // the wall, welded to the wall along the outline.
    const double mid = pi * window / sides;
    const Vector3 out{std::cos(mid), std::sin(mid), 0};
    const auto pushed = [&](std::uint32_t p) {
        const Vector3 q = b.points[p];
        const double s = 65 - (q.x * out.x + q.y * out.y);
        return b.add(q.x + s * out.x, q.y + s * out.y, q.z);
    };
    std::vector<std::uint32_t> bottom, top;
    for (int i = 0; i <= window; ++i) {
        bottom.push_back(pushed(low.at(i)));
        top.push_back(pushed(high.at(i)));
    }
    for (int i = 0; i < window; ++i) {
        const auto u = static_cast<std::size_t>(i);
        b.quad(low.at(i), low.at(i + 1), bottom[u + 1], bottom[u]);
        b.quad(high.at(i), top[u], top[u + 1], high.at(i + 1));
        b.quad(bottom[u], bottom[u + 1], top[u + 1], top[u]);
    }
    const auto last = static_cast<std::size_t>(window);
    b.quad(low.at(0), bottom[0], top[0], high.at(0));
    b.quad(low.at(window), high.at(window), top[last], bottom[last]);
    MadeModel model{"mug at $fn " + std::to_string(sides), finished(b), {}};
    model.faces.push_back(made_face(FaceSide::outside, 40, 0, 90, sides));
    model.faces.push_back(made_face(FaceSide::inside, 36, 5, 85, sides));
    return model;
}

MadeModel made_bottle(int sides) {
    Builder b;
    const Ring base = ring(b, 30, 0, sides);
    const Ring shoulder = ring(b, 30, 100, sides);
    const Ring neck = ring(b, 10, 120, sides);
    const Ring mouth = ring(b, 10, 145, sides);
    disk(b, base, 0, false);
    wall(b, base, shoulder, true);
    wall(b, shoulder, neck, true);
    wall(b, neck, mouth, true);
    disk(b, mouth, 145, true);
    MadeModel model{"bottle", finished(b), {}};
    model.faces.push_back(made_face(FaceSide::outside, 30, 0, 100, sides));
    model.faces.push_back(made_face(FaceSide::outside, 10, 120, 25, sides));
    MadeFace cone = made_face(FaceSide::outside, 20, 100, 20, sides);
    cone.shape = FaceShape::cone;
    cone.cone_half_angle = 45;
    model.faces.push_back(cone);
    return model;
}

namespace {

// A wall of radius `outer` and a bore of radius `inner`, `height` long,
// over `span` radians from +x in `sides` strips, closed by flat rings at
// both ends (and, for an arc, flat sides at both ends of it).
ModelMesh two_walls(double outer, double inner, double height, int sides, double span) {
    Builder b;
    const Ring outer0 = ring(b, outer, 0, sides, 0, span);
    const Ring outer1 = ring(b, outer, height, sides, 0, span);
    const Ring inner0 = ring(b, inner, 0, sides, 0, span);
    const Ring inner1 = ring(b, inner, height, sides, 0, span);
    wall(b, outer0, outer1, true);
    wall(b, inner0, inner1, false);
    annulus(b, outer1, inner1, true);
    annulus(b, outer0, inner0, false);
    if (!outer0.closed) {
        b.quad(outer0.at(0), outer1.at(0), inner1.at(0), inner0.at(0));
        b.quad(outer0.at(sides), inner0.at(sides), inner1.at(sides), outer1.at(sides));
    }
    return finished(b);
}

} // namespace

MadeModel made_pipe(int sides) {
    MadeModel model{"pipe", two_walls(10, 8, 50, sides, 2 * pi), {}};
    model.faces.push_back(made_face(FaceSide::outside, 10, 0, 50, sides));
    model.faces.push_back(made_face(FaceSide::inside, 8, 0, 50, sides));
    return model;
}

MadeModel made_arc(int sides_per_turn) {
    MadeModel model{"arc", two_walls(25, 20, 40, sides_per_turn / 3, 2 * pi / 3), {}};
    model.faces.push_back(made_face(FaceSide::outside, 25, 0, 40, sides_per_turn, 120));
    model.faces.push_back(made_face(FaceSide::inside, 20, 0, 40, sides_per_turn, 120));
    return model;
}

MadeModel made_d_rod() {
    Builder b;
    const int sides = 32;
    const double span = 2 * pi / 3;
    const Ring low = ring(b, 25, 0, sides, 0, span);
    const Ring high = ring(b, 25, 40, sides, 0, span);
    const Vector3 end = b.points[low.at(sides)];
    const double t[2] = {-std::sin(span), std::cos(span)};
    const std::uint32_t flat_low = b.add(end.x + 10 * t[0], end.y + 10 * t[1], 0);
    const std::uint32_t flat_high = b.add(end.x + 10 * t[0], end.y + 10 * t[1], 40);
    wall(b, low, high, true);
    b.quad(low.at(sides), flat_low, flat_high, high.at(sides));
    b.quad(flat_low, low.at(0), high.at(0), flat_high);
    // The ends: fans about a point inside the profile.
    std::vector<std::uint32_t> outline_low, outline_high;
    for (int i = 0; i <= sides; ++i) {
        outline_low.push_back(low.at(i));
        outline_high.push_back(high.at(i));
    }
    outline_low.push_back(flat_low);
    outline_high.push_back(flat_high);
    const std::uint32_t centre_low = b.add(5, 10, 0);
    const std::uint32_t centre_high = b.add(5, 10, 40);
    for (std::size_t i = 0; i < outline_low.size(); ++i) {
        const std::size_t next = (i + 1) % outline_low.size();
        b.triangle(centre_low, outline_low[next], outline_low[i]);
        b.triangle(centre_high, outline_high[i], outline_high[next]);
    }
    MadeModel model{"D-shaped rod", finished(b), {}};
    model.faces.push_back(made_face(FaceSide::outside, 25, 0, 40, 3 * sides, 120));
    return model;
}

MadeModel made_fine_rod() {
    Builder b;
    const int sides = 2000;
    const Ring low = ring(b, 12.5, 0, sides);
    const Ring high = ring(b, 12.5, 60, sides);
    disk(b, low, 0, false);
    wall(b, low, high, true);
    disk(b, high, 60, true);
    MadeModel model{"fine rod", finished(b), {}};
    model.faces.push_back(made_face(FaceSide::outside, 12.5, 0, 60, sides));
    return model;
}

MadeModel made_box() {
    Builder b;
    for (int i = 0; i < 8; ++i) {
        b.add(i & 1 ? 10 : 0, i & 2 ? 20 : 0, i & 4 ? 30 : 0);
    }
    b.quad(0, 2, 3, 1); // bottom, facing down
    b.quad(4, 5, 7, 6);
    b.quad(0, 1, 5, 4);
    b.quad(2, 6, 7, 3);
    b.quad(0, 4, 6, 2);
    b.quad(1, 3, 7, 5);
    return {"box", finished(b), {}};
}

MadeModel made_sphere() {
    Builder b;
    // Rings at the middles of 15 bands of latitude, as OpenSCAD places
    // them: an odd count, so that no band is a cylinder about the equator.
    const int bands = 15;
    const int sides = 30;
    std::vector<Ring> rings;
    for (int j = 0; j < bands; ++j) {
        const double latitude = pi / 2 - pi * (j + 0.5) / bands;
        rings.push_back(ring(b, 20 * std::cos(latitude), 20 * std::sin(latitude), sides));
    }
    disk(b, rings.front(), rings.front().count > 0 ? b.points[rings.front().first].z : 0, true);
    for (std::size_t j = 0; j + 1 < rings.size(); ++j) {
        wall(b, rings[j + 1], rings[j], true);
    }
    disk(b, rings.back(), b.points[rings.back().first].z, false);
    return {"sphere", finished(b), {}};
}

MadeModel turned_and_moved(const MadeModel& model, std::mt19937& random) {
    std::normal_distribution<double> normal;
    double q[4];
    double norm = 0;
    for (double& c : q) {
        c = normal(random);
        norm += c * c;
    }
    norm = std::sqrt(norm);
    for (double& c : q) {
        c /= norm;
    }
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    std::uniform_real_distribution<double> shift(-100, 100);
    const Vector3 moved{shift(random), shift(random), shift(random)};
    MadeModel result = model;
    result.name += " turned and moved";
    for (Point& p : result.mesh.points) {
        const Vector3 t = turn(m, {p.x, p.y, p.z});
        p = {static_cast<float>(t.x + moved.x), static_cast<float>(t.y + moved.y),
             static_cast<float>(t.z + moved.z)};
    }
    for (MadeFace& face : result.faces) {
        const Vector3 s = turn(m, face.start);
        face.start = {s.x + moved.x, s.y + moved.y, s.z + moved.z};
        face.direction = turn(m, face.direction);
    }
    return result;
}

std::string binary_stl(const ModelMesh& mesh) {
    std::string bytes(80, '\0');
    const auto count = static_cast<std::uint32_t>(mesh.triangles.size());
    char word[4];
    std::memcpy(word, &count, 4);
    bytes.append(word, 4);
    for (const auto& t : mesh.triangles) {
        float record[12] = {};
        for (std::size_t k = 0; k < 3; ++k) {
            const Point& p = mesh.points[t[k]];
            record[3 + 3 * k] = p.x;
            record[4 + 3 * k] = p.y;
            record[5 + 3 * k] = p.z;
        }
        bytes.append(reinterpret_cast<const char*>(record), sizeof record);
        bytes.append(2, '\0');
    }
    return bytes;
}

} // namespace tubewrap
