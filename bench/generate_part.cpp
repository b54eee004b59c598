// Writes a flat part of N facets as ASCII STL, the way common exporters
// write it: a solid name on the first line and "%e" numbers ("%f" with
// --fixed). A gently bumped grid, so the numbers vary like a real part's.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

struct Point {
    double x, y, z;
};

Point surface(int i, int j) {
    double x = 0.05 * i - 25.0;
    double y = 0.05 * j;
    return {x, y, 2.0 + 0.25 * std::sin(x / 3.0) * std::cos(y / 2.0)};
}

void write_facet(FILE* out, const char* number, Point a, Point b, Point c) {
    double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    char format[160];
    std::snprintf(format, sizeof format, "  facet normal %s %s %s\n", number, number, number);
    std::fprintf(out, format, nx / length, ny / length, nz / length);
    std::fputs("    outer loop\n", out);
    std::snprintf(format, sizeof format, "      vertex %s %s %s\n", number, number, number);
    for (Point p : {a, b, c}) {
        std::fprintf(out, format, p.x, p.y, p.z);
    }
    std::fputs("    endloop\n  endfacet\n", out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: generate_part FACETS OUTPUT [--fixed]\n");
        return 2;
    }
    long facets = std::atol(argv[1]);
    const char* number = argc > 3 && std::strcmp(argv[3], "--fixed") == 0 ? "%f" : "%e";
    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::fputs("solid bench_part\n", out);
    const int columns = 1000; // two facets per grid cell
    for (long k = 0; k < facets; ++k) {
        long cell = k / 2;
        int i = static_cast<int>(cell % columns), j = static_cast<int>(cell / columns);
        if (k % 2 == 0) {
            write_facet(out, number, surface(i, j), surface(i + 1, j), surface(i + 1, j + 1));
        } else {
            write_facet(out, number, surface(i, j), surface(i + 1, j + 1), surface(i, j + 1));
        }
    }
    std::fputs("endsolid bench_part\n", out);
    return std::fclose(out) == 0 ? 0 : 1;
}
