/*
 * Reads STL bytes and writes them back, bends flat points onto a tube and undoes the bend, and
 * checks a bent mesh against the exact bend of its flat source. largest_deviation samples each
 * written facet and calls distance_to_bent_facet, which gets starting guesses from unbend and runs
 * Gauss-Newton searches over the facet's inside and its three edges, using bend_derivative. The
 * topology checks (unmatched_edge, euler_characteristic, surface_pieces) match corners by their
 * exact double bits, so corners that differ only in rounding count as different. The volume and
 * area functions sum one term per facet and need no state between calls.
 */
#include "reference/bent_mesh_check.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <utility>

namespace tubewrap::reference {

namespace {

// Plain 3-vector arithmetic, used by the bend searches and by the volume and area sums below.
Point add(const Point& a, const Point& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Point sub(const Point& a, const Point& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Point scaled(const Point& a, double f) {
    return {a[0] * f, a[1] * f, a[2] * f};
}
double dot(const Point& a, const Point& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Point cross(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const Point& a) {
    return std::sqrt(dot(a, a));
}

// Reads four bytes from `at`, the first as the least significant. The caller must make sure at + 4
// fits in the bytes. For example, the bytes 01 02 00 00 give 513.
std::uint32_t little_endian_at(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    }
    return value;
}

// Writes the low `size` bytes of value, least significant first. A size of 2 keeps only the low 16
// bits, which is how the facet attribute is written.
void append_little_endian(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xffu);
    }
}

// Each 50-byte record after the 84-byte header holds twelve little-endian floats (the normal, then
// three vertices) and a two-byte attribute. The loop goes by the byte length, which read_mesh has
// already matched to count, so count only sizes the reservation.
void read_binary(std::string_view bytes, std::uint32_t count, MeshReading& reading) {
    reading.binary = true;
    reading.facets.reserve(count);
    for (std::size_t at = 84; at + 50 <= bytes.size(); at += 50) {
        MeshFacet facet;
        double values[12];
        for (std::size_t i = 0; i < 12; ++i) {
            // The four bytes are taken as an IEEE float, and widening it to double is exact.
            values[i] = std::bit_cast<float>(little_endian_at(bytes, at + 4 * i));
        }
        facet.normal = {values[0], values[1], values[2]};
        for (std::size_t v = 0; v < 3; ++v) {
            facet.vertices[v] = {values[3 + 3 * v], values[4 + 3 * v], values[5 + 3 * v]};
        }
        facet.attribute =
            static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at + 48]) |
                                       (static_cast<unsigned char>(bytes[at + 49]) << 8));
        reading.facets.push_back(facet);
    }
}

// Whitespace-separated words of STL text.
class Words {
  public:
    explicit Words(std::string_view text) : text_(text) {}

    // Skips whitespace, then returns the next run of non-space characters. At the end of the text
    // it returns an empty view, and callers then report it as a mismatch, since no expected word
    // is empty.
    std::string_view next() {
        while (at_ < text_.size() && is_space(text_[at_])) {
            ++at_;
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && !is_space(text_[at_])) {
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }

    // Stops at the '\n' without consuming it; the next call to next() skips it as whitespace. This
    // lets the solid's name contain spaces.
    void skip_line() {
        while (at_ < text_.size() && text_[at_] != '\n') {
            ++at_;
        }
    }

  private:
    static bool is_space(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// from_chars takes no leading '+', so it is dropped here. The whole word must be consumed and the
// value must be finite, so "1.5x", "inf" and "nan" are all rejected.
bool read_number(std::string_view word, double& value) {
    if (word.starts_with('+')) {
        word.remove_prefix(1);
    }
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc{} && end == word.data() + word.size() && std::isfinite(value);
}

// Stops at the first fault and keeps the facets completed so far. Only whole facets are pushed, so
// facets.size() + 1 in a fault message numbers the facet being parsed.
void read_text(std::string_view bytes, MeshReading& reading) {
    Words words(bytes);
    if (words.next() != "solid") {
        reading.fault = "neither binary (by its size) nor text starting \"solid\"";
        return;
    }
    words.skip_line(); // the name
    auto fault = [&reading](std::string_view what, std::string_view found) {
        std::ostringstream text;
        text << "facet " << reading.facets.size() + 1 << ": expected " << what << ", found \""
             << found << "\"";
        reading.fault = text.str();
    };
    auto expect = [&words, &fault](std::string_view word) {
        const std::string_view found = words.next();
        if (found != word) {
            fault(word, found);
            return false;
        }
        return true;
    };
    auto numbers = [&words, &fault](Point& point) {
        for (double& value : point) {
            const std::string_view found = words.next();
            if (!read_number(found, value)) {
                fault("a finite number", found);
                return false;
            }
        }
        return true;
    };
    // Ends at "endsolid"; the name after it and anything that follows are not read.
    for (;;) {
        const std::string_view word = words.next();
        if (word == "endsolid") {
            return;
        }
        if (word != "facet") {
            fault("facet or endsolid", word);
            return;
        }
        MeshFacet facet;
        if (!expect("normal") || !numbers(facet.normal) || !expect("outer") || !expect("loop")) {
            return;
        }
        for (Point& vertex : facet.vertices) {
            if (!expect("vertex") || !numbers(vertex)) {
                return;
            }
        }
        if (!expect("endloop") || !expect("endfacet")) {
            return;
        }
        reading.facets.push_back(facet);
    }
}

// The bend's derivative at flat point p along direction d.
Point bend_derivative(const Point& p, const Point& d, double radius) {
    // The Jacobian of bend applied to d. It is the partial derivatives of x' = s sin(x/R) and z' =
    // s cos(x/R) - R with respect to x and z, where s = R + z; y passes through unchanged.
    const double s = radius + p[2];
    const double angle = p[0] / radius;
    const double c = std::cos(angle);
    const double n = std::sin(angle);
    return {d[0] * s * c / radius + d[2] * n, d[1], -d[0] * s * n / radius + d[2] * c};
}

// A distance measured in bent space, between the bend of a flat point and the target.
double bent_gap(const Point& target, const Point& flat, double radius) {
    return length(sub(bend(flat, radius), target));
}

// The least distance from the target to the bend of the segment, searched
// from the flat point nearest `start` by Gauss-Newton steps kept on the
// segment. Whatever the search finds is a point of the bent segment, so it
// can only overstate the distance, never understate it.
double nearest_on_bent_segment(const Point& target, const Point& start, const Point& from,
                               const Point& to, double radius) {
    // The search runs on t in [0, 1] along from + t d. If the segment has zero length (or its
    // length is NaN), the only point to measure is `from`.
    const Point d = sub(to, from);
    const double dd = dot(d, d);
    if (!(dd > 0)) {
        return bent_gap(target, from, radius);
    }
    // Starts at the projection of `start` onto the segment.
    double t = std::clamp(dot(sub(start, from), d) / dd, 0.0, 1.0);
    for (int step = 0; step < 60; ++step) {
        const Point q = add(from, scaled(d, t));
        const Point j = bend_derivative(q, d, radius);
        const double jj = dot(j, j);
        if (!(jj > 0)) {
            break;
        }
        // Takes a Gauss-Newton step t - J·f / J·J, clamped to the segment, so the corners are
        // reached as its ends. The loop is capped at 60 steps.
        const double next = std::clamp(t - dot(j, sub(bend(q, radius), target)) / jj, 0.0, 1.0);
        const bool settled = std::abs(next - t) <= 1e-15;
        t = next;
        if (settled) {
            break;
        }
    }
    return bent_gap(target, add(from, scaled(d, t)), radius);
}

// The same over the inside of a triangle that is not degenerate: infinite
// when the search leaves the triangle, whose nearest point is then on an
// edge.
double nearest_inside_bent_triangle(const Point& target, const Point& start,
                                    const std::array<Point, 3>& flat, double radius) {
    // The point is searched as a + u e1 + v e2 in an orthonormal frame of the triangle's plane,
    // without being held to the triangle while it moves.
    const Point& a = flat[0];
    const Point ab = sub(flat[1], a);
    const Point ac = sub(flat[2], a);
    const Point normal = cross(ab, ac);
    // The triangle counts as degenerate when its area is tiny compared with its squared edge
    // lengths. It then returns infinity, and the segment searches give the answer.
    if (!(length(normal) > 1e-14 * (dot(ab, ab) + dot(ac, ac)))) {
        return std::numeric_limits<double>::infinity();
    }
    const Point e1 = scaled(ab, 1 / length(ab));
    Point e2 = cross(normal, e1);
    e2 = scaled(e2, 1 / length(e2));
    double u = dot(sub(start, a), e1);
    double v = dot(sub(start, a), e2);
    for (int step = 0; step < 60; ++step) {
        const Point q = add(a, add(scaled(e1, u), scaled(e2, v)));
        const Point f = sub(bend(q, radius), target);
        const Point j1 = bend_derivative(q, e1, radius);
        const Point j2 = bend_derivative(q, e2, radius);
        const double a11 = dot(j1, j1);
        const double a12 = dot(j1, j2);
        const double a22 = dot(j2, j2);
        const double b1 = -dot(j1, f);
        const double b2 = -dot(j2, f);
        // The 2x2 normal equations are solved by Cramer's rule. A determinant that is not positive
        // means the step is undefined, so the result is left to the edges.
        const double det = a11 * a22 - a12 * a12;
        if (!(det > 0)) {
            return std::numeric_limits<double>::infinity();
        }
        const double du = (b1 * a22 - b2 * a12) / det;
        const double dv = (a11 * b2 - a12 * b1) / det;
        u += du;
        v += dv;
        // Stops when the step is small next to the size of the coordinates.
        if (std::abs(du) + std::abs(dv) <= 1e-14 * (1 + std::abs(u) + std::abs(v))) {
            break;
        }
    }
    // Barycentric coordinates in the plane's own frame, where a is (0, 0).
    const double bx = length(ab);
    // In this frame ab is (bx, 0) and ac is (cx, cy), so v = gamma cy and u = beta bx + gamma cx.
    // For a = 0, b = (2,0,0) and c = (0,1,0): bx = 2, cx = 0 and cy = 1, and (u, v) = (1, 0.5)
    // gives beta = gamma = 0.5. That point lies on edge bc and is accepted within the slack.
    const double cx = dot(ac, e1);
    const double cy = dot(ac, e2);
    const double gamma = v / cy;
    const double beta = (u - gamma * cx) / bx;
    const double slack = 1e-12;
    if (!(beta >= -slack && gamma >= -slack && beta + gamma <= 1 + slack)) {
        return std::numeric_limits<double>::infinity();
    }
    return bent_gap(target, add(a, add(scaled(e1, u), scaled(e2, v))), radius);
}

// The least of the inside search and the three edge searches. An infinite inside result leaves the
// edges to decide.
double nearest_on_bent_facet(const Point& target, const Point& start,
                             const std::array<Point, 3>& flat, double radius) {
    double best = nearest_inside_bent_triangle(target, start, flat, radius);
    for (std::size_t i = 0; i < 3; ++i) {
        best = std::min(best,
                        nearest_on_bent_segment(target, start, flat[i], flat[(i + 1) % 3], radius));
    }
    return best;
}

// Seventeen significant digits tell any two doubles apart in fault messages.
std::string point_text(const Point& p) {
    std::ostringstream text;
    text.precision(17);
    text << "(" << p[0] << " " << p[1] << " " << p[2] << ")";
    return text.str();
}

} // namespace

// The size decides first: bytes whose length is exactly 84 + 50 × count are read as binary, even
// if they begin with "solid". The product is taken in 64 bits so that it cannot wrap.
MeshReading read_mesh(std::string_view bytes) {
    MeshReading reading;
    if (bytes.size() >= 84) {
        const std::uint32_t count = little_endian_at(bytes, 80);
        if (bytes.size() == 84 + 50 * std::uint64_t{count}) {
            read_binary(bytes, count, reading);
            return reading;
        }
    }
    read_text(bytes, reading);
    return reading;
}

std::string binary_mesh_bytes(const Mesh& facets) {
    // The 80-byte header is the name padded with spaces, followed by the facet count as a 32-bit
    // value.
    std::string bytes = "reference mesh";
    bytes.resize(80, ' ');
    append_little_endian(bytes, static_cast<std::uint32_t>(facets.size()), 4);
    for (const MeshFacet& facet : facets) {
        auto append = [&bytes](const Point& p) {
            for (double value : p) {
                append_little_endian(bytes, std::bit_cast<std::uint32_t>(static_cast<float>(value)),
                                     4);
            }
        };
        append(facet.normal);
        for (const Point& vertex : facet.vertices) {
            append(vertex);
        }
        append_little_endian(bytes, facet.attribute, 2);
    }
    return bytes;
}

// Each value is rounded to float before printing, so the text and binary forms of a mesh hold the
// same numbers.
std::string text_mesh_bytes(const Mesh& facets) {
    std::string text = "solid reference\n";
    char line[128];
    auto append = [&](const char* head, const Point& p) {
        // Nine digits read back as the float.
        std::snprintf(line, sizeof line, "%s %.9g %.9g %.9g\n", head,
                      static_cast<double>(static_cast<float>(p[0])),
                      static_cast<double>(static_cast<float>(p[1])),
                      static_cast<double>(static_cast<float>(p[2])));
        text += line;
    };
    for (const MeshFacet& facet : facets) {
        append("facet normal", facet.normal);
        text += "outer loop\n";
        for (const Point& vertex : facet.vertices) {
            append("vertex", vertex);
        }
        text += "endloop\nendfacet\n";
    }
    return text + "endsolid reference\n";
}

// For example, with R = 10, the flat point (5π, y, 0) has angle π/2 and bends to (10, y, -10).
Point bend(const Point& flat, double radius) {
    const double s = radius + flat[2];
    const double angle = flat[0] / radius;
    return {s * std::sin(angle), flat[1], s * std::cos(angle) - radius};
}

Point unbend(const Point& bent, double radius, double hint_x) {
    // With R < 0 the part lies beyond the axis from where R > 0 puts it: the
    // same formulas with the direction from the axis turned round.
    const double sign = radius > 0 ? 1.0 : -1.0;
    // Here bent x is s sin(angle) and from_axis_z is s cos(angle), with s = R + z. Flipping both
    // signs when R < 0 makes atan2 recover the angle in (-π, π].
    const double from_axis_z = bent[2] + radius;
    const double angle = std::atan2(sign * bent[0], sign * from_axis_z);
    const double turn = 2 * std::numbers::pi;
    // Picks the branch nearest the hint. For example, with R = 10, the point (10, 0, -10) has
    // from_axis_z 0 and angle π/2; a hint of 0 gives 0 turns, so x = 5π and z = 10 - 10 = 0.
    const double turns = std::round((hint_x / radius - angle) / turn);
    return {radius * (angle + turn * turns), bent[1],
            sign * std::hypot(bent[0], from_axis_z) - radius};
}

double distance_to_bent_facet(const Point& bent, const std::array<Point, 3>& flat_facet,
                              double radius) {
    // A facet wider than a turn overlaps itself once bent: every branch of
    // the angle that falls on it is a candidate.
    const auto [low, high] = std::minmax({flat_facet[0][0], flat_facet[1][0], flat_facet[2][0]});
    const double turn = 2 * std::numbers::pi * std::abs(radius);
    double best = std::numeric_limits<double>::infinity();
    double tried = std::numeric_limits<double>::quiet_NaN();
    // The hints run from low in steps of a turn and end clamped at high, so the last hint is
    // always high. A narrow facet gets only the hints low and high.
    for (double hint = low;; hint = std::min(hint + turn, high)) {
        const Point start = unbend(bent, radius, hint);
        // A start already searched is skipped. tried begins as NaN, which compares unequal to
        // everything, so the first start is always searched.
        if (start[0] != tried) {
            tried = start[0];
            best = std::min(best, nearest_on_bent_facet(bent, start, flat_facet, radius));
        }
        if (hint >= high) {
            break;
        }
    }
    return best;
}

Deviation largest_deviation(const Mesh& written, const std::vector<std::size_t>& source_of,
                            const Mesh& source, double radius) {
    // Every point of a bent facet lies within `reach` of its centre's bend:
    // no path on the flat facet stretches by more than the bend's largest
    // stretch, |R + z| / |R| round the tube, or 1.
    struct Reach {
        Point centre;
        double reach;
    };
    std::vector<Reach> reaches;
    for (const MeshFacet& facet : source) {
        const std::array<Point, 3>& v = facet.vertices;
        const Point centre = scaled(add(v[0], add(v[1], v[2])), 1.0 / 3);
        // far × stretch bounds how far any bent point of the facet can be from the bent centre. By
        // the triangle inequality, a facet whose bound cannot come within the current distance is
        // skipped.
        double far = 0;
        double stretch = 1;
        for (const Point& corner : v) {
            far = std::max(far, length(sub(corner, centre)));
            stretch = std::max(stretch, std::abs((radius + corner[2]) / radius));
        }
        reaches.push_back({bend(centre, radius), far * stretch});
    }
    // With i + j at most 4, each written facet gets 15 samples.
    constexpr int steps = 4; // corners, midpoints, quarter points, inside
    Deviation worst;
    for (std::size_t f = 0; f < written.size(); ++f) {
        const std::array<Point, 3>& v = written[f].vertices;
        if (f >= source_of.size() || source_of[f] >= source.size()) {
            // A written facet with no valid source stops the check: the result is infinite, at
            // that facet's first corner.
            return {std::numeric_limits<double>::infinity(), f, v[0]};
        }
        const std::size_t from = source_of[f];
        for (int i = 0; i <= steps; ++i) {
            for (int j = 0; i + j <= steps; ++j) {
                const double wi = double(i) / steps;
                const double wj = double(j) / steps;
                const Point sample =
                    add(scaled(v[0], 1 - wi - wj), add(scaled(v[1], wi), scaled(v[2], wj)));
                double distance = distance_to_bent_facet(sample, source[from].vertices, radius);
                // Off its own facet, a point may still lie on the bent
                // surface: a chord across a flat wall bends within the wall.
                for (std::size_t g = 0; g < source.size() && distance > worst.distance; ++g) {
                    if (g != from &&
                        length(sub(sample, reaches[g].centre)) - reaches[g].reach < distance) {
                        distance = std::min(
                            distance, distance_to_bent_facet(sample, source[g].vertices, radius));
                    }
                }
                // Written as !(<=) so that a NaN distance is also recorded. On a tie, the earlier
                // sample is kept.
                if (!(distance <= worst.distance)) {
                    worst = {distance, f, sample};
                }
            }
        }
    }
    return worst;
}

// Keys are the bits of six doubles, so 0.0 and -0.0 count as different coordinates. Two triangles
// that share an edge in opposite directions pass; sharing it in the same direction gives a forward
// count of 2.
std::string unmatched_edge(const Mesh& facets) {
    using Edge = std::array<std::uint64_t, 6>;
    auto edge = [](const Point& from, const Point& to) {
        Edge bits{};
        for (std::size_t i = 0; i < 3; ++i) {
            bits[i] = std::bit_cast<std::uint64_t>(from[i]);
            bits[3 + i] = std::bit_cast<std::uint64_t>(to[i]);
        }
        return bits;
    };
    std::map<Edge, int> count;
    for (const MeshFacet& facet : facets) {
        for (std::size_t i = 0; i < 3; ++i) {
            ++count[edge(facet.vertices[i], facet.vertices[(i + 1) % 3])];
        }
    }
    for (std::size_t f = 0; f < facets.size(); ++f) {
        for (std::size_t i = 0; i < 3; ++i) {
            const Point& from = facets[f].vertices[i];
            const Point& to = facets[f].vertices[(i + 1) % 3];
            const int forward = count[edge(from, to)];
            // find is used here so that a missing reverse edge is not inserted into the map.
            const auto reverse = count.find(edge(to, from));
            const int backward = reverse == count.end() ? 0 : reverse->second;
            if (forward != 1 || backward != 1) {
                std::ostringstream text;
                text << "facet " << f + 1 << ", edge " << point_text(from) << " to "
                     << point_text(to) << ": " << forward << " times, its reverse " << backward
                     << " times";
                return text.str();
            }
        }
    }
    return "";
}

namespace {

using PointBits = std::array<std::uint64_t, 3>;

PointBits bits_of(const Point& p) {
    return {std::bit_cast<std::uint64_t>(p[0]), std::bit_cast<std::uint64_t>(p[1]),
            std::bit_cast<std::uint64_t>(p[2])};
}

// Each facet's three edges, each an unordered pair of corners by bits.
std::vector<std::array<PointBits, 2>> undirected_edges(const MeshFacet& facet) {
    std::vector<std::array<PointBits, 2>> edges;
    for (std::size_t i = 0; i < 3; ++i) {
        PointBits from = bits_of(facet.vertices[i]);
        PointBits to = bits_of(facet.vertices[(i + 1) % 3]);
        // Ordering the two corners by their bits makes the edges (a, b) and (b, a) the same key.
        if (to < from) {
            std::swap(from, to);
        }
        edges.push_back({from, to});
    }
    return edges;
}

} // namespace

// Vertices and edges are deduplicated, but facets are counted as given. For example, a tetrahedron
// gives 4 - 6 + 4 = 2.
long long euler_characteristic(const Mesh& facets) {
    std::set<PointBits> vertices;
    std::set<std::array<PointBits, 2>> edges;
    for (const MeshFacet& facet : facets) {
        for (const Point& corner : facet.vertices) {
            vertices.insert(bits_of(corner));
        }
        for (const auto& edge : undirected_edges(facet)) {
            edges.insert(edge);
        }
    }
    return static_cast<long long>(vertices.size()) - static_cast<long long>(edges.size()) +
           static_cast<long long>(facets.size());
}

// A union-find over facets. Each facet is joined to the first facet seen on each of its edges.
// Facets that share only a corner stay separate pieces, and an empty mesh has 0 pieces.
std::size_t surface_pieces(const Mesh& facets) {
    std::vector<std::size_t> parent(facets.size());
    for (std::size_t i = 0; i < parent.size(); ++i) {
        parent[i] = i;
    }
    auto root = [&parent](std::size_t i) {
        while (parent[i] != i) {
            // Path halving: each node visited is pointed at its grandparent, which keeps later
            // lookups short.
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    std::map<std::array<PointBits, 2>, std::size_t> first_facet_on;
    for (std::size_t f = 0; f < facets.size(); ++f) {
        for (const auto& edge : undirected_edges(facets[f])) {
            const auto [at, added] = first_facet_on.try_emplace(edge, f);
            if (!added) {
                parent[root(f)] = root(at->second);
            }
        }
    }
    std::size_t pieces = 0;
    for (std::size_t f = 0; f < facets.size(); ++f) {
        if (root(f) == f) {
            ++pieces;
        }
    }
    return pieces;
}

double signed_volume(const Mesh& facets) {
    double six_times = 0;
    for (const MeshFacet& facet : facets) {
        const std::array<Point, 3>& v = facet.vertices;
        // Each term is six times the volume of the tetrahedron the facet makes with the origin. On
        // a closed mesh the terms for the origin cancel, so the sum does not depend on where the
        // origin is.
        six_times += dot(v[0], cross(v[1], v[2]));
    }
    return six_times / 6;
}

double bent_volume(const Mesh& flat_facets, double radius) {
    // Tetrahedra from the origin: each holds its volume at the centroid,
    // whose z is a quarter of its three other corners' sum.
    double volume = 0;
    // For example, for the unit cube [0,1]^3 the volume is 1 and the moment is 0.5, so R = 10
    // gives 1.05, which matches the integral of 1 + z/R.
    double moment = 0;
    for (const MeshFacet& facet : flat_facets) {
        const std::array<Point, 3>& v = facet.vertices;
        const double tetrahedron = dot(v[0], cross(v[1], v[2])) / 6;
        volume += tetrahedron;
        // The centroid of the tetrahedron made with the origin has z equal to a quarter of the
        // three corners' z, because the origin's z is 0.
        moment += tetrahedron * (v[0][2] + v[1][2] + v[2][2]) / 4;
    }
    return volume + moment / radius;
}

// Each facet adds half the length of the cross product of two of its edges.
double surface_area(const Mesh& facets) {
    double area = 0;
    for (const MeshFacet& facet : facets) {
        const std::array<Point, 3>& v = facet.vertices;
        area += length(cross(sub(v[1], v[0]), sub(v[2], v[0]))) / 2;
    }
    return area;
}

} // namespace tubewrap::reference
