// Writes a flat part of N facets as ASCII STL, the way common exporters
// write it: a solid name on the first line and "%e" numbers ("%f" with
// --fixed). A gently bumped grid 50 wide of cells 0.05 square, so the
// numbers vary like a real part's; with --cell WIDTH, cells that wide
// across the bend (still 0.05 along it): a coarse part, whose refinement
// cuts each facet into many.
// With --binary, the same facets as binary STL (little-endian floats).
// With --closed, a closed slab of about N facets instead of the open sheet:
// a bumped top, a flat bottom at z = 0, two side walls and two end walls
// of the same outline, for the runs that close the part into a ring.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <numbers>

namespace {

struct Point {
    double x, y, z;
};

Point surface(double width, int i, int j) {
    double x = width * i - 25.0;
    double y = 0.05 * j;
    return {x, y, 2.0 + 0.25 * std::sin(x / 3.0) * std::cos(y / 2.0)};
}

Point unit_normal(Point a, Point b, Point c) {
    double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    return {nx / length, ny / length, nz / length};
}

void write_facet(FILE* out, const char* number, Point a, Point b, Point c) {
    Point n = unit_normal(a, b, c);
    char format[160];
    std::snprintf(format, sizeof format, "  facet normal %s %s %s\n", number, number, number);
    std::fprintf(out, format, n.x, n.y, n.z);
    std::fputs("    outer loop\n", out);
    std::snprintf(format, sizeof format, "      vertex %s %s %s\n", number, number, number);
    for (Point p : {a, b, c}) {
        std::fprintf(out, format, p.x, p.y, p.z);
    }
    std::fputs("    endloop\n  endfacet\n", out);
}

// Byte by byte, so the file is little-endian whatever the host.
unsigned char* put_u32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        *at++ = static_cast<unsigned char>(value >> (8 * i));
    }
    return at;
}

unsigned char* put_point(unsigned char* at, Point p) {
    for (double value : {p.x, p.y, p.z}) {
        at = put_u32(at, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
    }
    return at;
}

constexpr std::size_t binary_record = 50;

void write_binary_facet(FILE* out, Point a, Point b, Point c) {
    unsigned char record[binary_record] = {};
    unsigned char* at = put_point(record, unit_normal(a, b, c));
    for (Point p : {a, b, c}) {
        at = put_point(at, p);
    }
    // The last two bytes, the attribute count, stay 0.
    std::fwrite(record, 1, sizeof record, out);
}

// A binary header must not start with "solid", or readers take the file
// for ASCII.
void write_binary_start(FILE* out, std::uint32_t facets) {
    unsigned char start[84];
    std::memset(start, ' ', 80);
    const char name[] = "binary bench_part";
    std::memcpy(start, name, sizeof name - 1);
    put_u32(start + 80, facets);
    std::fwrite(start, 1, sizeof start, out);
}

// The closed slab: a grid of columns by rows cells, 0.05 square, for the
// top and again for the bottom; one quad per cell edge along each side
// wall, one per row along each end wall.
struct Slab {
    int columns, rows;
};

// Near square up to the open sheet's 1000 columns, then longer rows.
Slab slab_for(long facets) {
    const long columns = std::clamp(std::lround(std::sqrt(static_cast<double>(facets))), 1L, 1000L);
    const double rest = static_cast<double>(facets - 4 * columns);
    const long rows = std::max(1L, std::lround(rest / static_cast<double>(4 * columns + 4)));
    // j + 1 must stay an int.
    return {static_cast<int>(columns), static_cast<int>(std::min(rows, long{INT_MAX - 1}))};
}

long long slab_facets(Slab slab) {
    const long long columns = slab.columns, rows = slab.rows;
    return 4 * columns * rows + 4 * columns + 4 * rows;
}

// Every vertex comes from its grid indices alone, so neighbouring facets
// share it bit for bit. The bump takes its phase from i modulo the
// columns: both ends get the very same z for each y, hence one outline.
Point slab_point(Slab slab, int i, int j, bool top) {
    const double x = 0.05 * i - 0.025 * slab.columns;
    const double y = 0.05 * j;
    if (!top) {
        return {x, y, 0.0};
    }
    const double phase = 6.0 * std::numbers::pi * (i % slab.columns) / slab.columns;
    return {x, y, 2.0 + 0.25 * std::cos(phase) * std::cos(y / 2.0)};
}

// Corners counter-clockwise seen from outside, so the facets face out.
template <typename Write> void write_quad(Write& write, Point a, Point b, Point c, Point d) {
    write(a, b, c);
    write(a, c, d);
}

template <typename Write> void write_slab(Write& write, Slab slab) {
    auto top = [&](int i, int j) { return slab_point(slab, i, j, true); };
    auto bottom = [&](int i, int j) { return slab_point(slab, i, j, false); };
    const int columns = slab.columns, rows = slab.rows;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            write_quad(write, top(i, j), top(i + 1, j), top(i + 1, j + 1), top(i, j + 1));
        }
    }
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            write_quad(write, bottom(i, j), bottom(i, j + 1), bottom(i + 1, j + 1),
                       bottom(i + 1, j));
        }
    }
    for (int i = 0; i < columns; ++i) {
        write_quad(write, bottom(i, 0), bottom(i + 1, 0), top(i + 1, 0), top(i, 0));
        write_quad(write, bottom(i, rows), top(i, rows), top(i + 1, rows), bottom(i + 1, rows));
    }
    for (int j = 0; j < rows; ++j) {
        write_quad(write, bottom(0, j), top(0, j), top(0, j + 1), bottom(0, j + 1));
        write_quad(write, bottom(columns, j), bottom(columns, j + 1), top(columns, j + 1),
                   top(columns, j));
    }
}

} // namespace

int main(int argc, char** argv) {
    bool fixed = false, binary = false, closed = false;
    double width = 0.05; // of a cell, across the bend
    bool known = argc >= 3;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fixed") == 0) {
            fixed = true;
        } else if (std::strcmp(argv[i], "--binary") == 0) {
            binary = true;
        } else if (std::strcmp(argv[i], "--closed") == 0) {
            closed = true;
        } else if (std::strcmp(argv[i], "--cell") == 0 && i + 1 < argc) {
            width = std::atof(argv[++i]);
            known = known && width > 0.0 && width <= 50.0;
        } else {
            known = false;
        }
    }
    if (!known || (fixed && binary) || (closed && width != 0.05)) {
        std::fprintf(stderr, "usage: generate_part FACETS OUTPUT [--fixed | --binary] "
                             "[--closed | --cell WIDTH]\n");
        return 2;
    }
    long facets = std::atol(argv[1]);
    const Slab slab = slab_for(std::max(facets, 0L));
    if (facets >= 0 && closed) {
        facets = slab_facets(slab) > LONG_MAX ? -1 : static_cast<long>(slab_facets(slab));
    }
    if (facets < 0 || (binary && facets > static_cast<long>(UINT32_MAX))) {
        std::fprintf(stderr, "generate_part: %s facets cannot be written\n", argv[1]);
        return 2;
    }
    const char* number = fixed ? "%f" : "%e";
    FILE* out = std::fopen(argv[2], binary ? "wb" : "w");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    if (binary) {
        write_binary_start(out, static_cast<std::uint32_t>(facets));
    } else {
        std::fputs("solid bench_part\n", out);
    }
    auto write = [&](Point a, Point b, Point c) {
        if (binary) {
            write_binary_facet(out, a, b, c);
        } else {
            write_facet(out, number, a, b, c);
        }
    };
    if (closed) {
        write_slab(write, slab);
    }
    // Two facets per grid cell; 1000 cells across at the usual size.
    const long columns = std::max(1L, std::lround(50.0 / width));
    for (long k = 0; !closed && k < facets; ++k) {
        long at = k / 2;
        int i = static_cast<int>(at % columns), j = static_cast<int>(at / columns);
        Point a = surface(width, i, j);
        Point b = k % 2 == 0 ? surface(width, i + 1, j) : surface(width, i + 1, j + 1);
        Point c = k % 2 == 0 ? surface(width, i + 1, j + 1) : surface(width, i, j + 1);
        write(a, b, c);
    }
    if (!binary) {
        std::fputs("endsolid bench_part\n", out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
