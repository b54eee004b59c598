// The converter written plainly with C stdio (fscanf per field, fprintf
// per number): the baseline the benchmark measures tubewrap against. Its
// exponents have the C library's width, so its bytes differ; its work is
// the same.
#include <cmath>
#include <cstdio>
#include <cstring>

// Reads a tube radius from standard input, falling back to 100 when it cannot be parsed, then
// converts test.stl into test3.stl facet by facet, bending each vertex around a cylinder of that
// radius. Each facet is read in a fixed order: normal, "outer loop", three vertices, "endloop",
// "endfacet". Input tokens are echoed to standard output as they are read. Any short read returns
// 1 before the closing "endsolid" line is written.
int main() {
    float radius = 100.0f;
    std::fputs("Enter Tube Radius:\n", stdout);
    if (std::scanf("%f", &radius) != 1) {
        radius = 100.0f;
    }
    FILE* out = std::fopen("test3.stl", "w");
    if (out == nullptr) {
        std::fputs("Output File not found\n", stdout);
        return 1;
    }
    FILE* in = std::fopen("test.stl", "r");
    if (in == nullptr) {
        std::fputs("File not found\n", stdout);
        return 1;
    }
    char token[300] = "";
    char second[300] = "";
    float nx = 0, ny = 0, nz = 0;
    float vx = 2, vy = 3, vz = 4;
    const double half_pi = 1.5707963267948966;
    // Only the first header word is kept and the rest of the line is skipped; the output header is
    // always plain "solid".
    if (std::fscanf(in, "%299s%*[^\n]", token) < 1) {
        return 1;
    }
    std::fputs(token, stdout);
    std::fputs("solid\r\n", out);
    std::fputs("\nprinted..\n", stdout);
    for (;;) {
        // Accepting a count of one lets a bare "endsolid" at end of file still reach the check
        // below.
        if (std::fscanf(in, "%299s %299s", token, second) < 1) {
            return 1;
        }
        std::fputs(token, stdout);
        std::fputs(second, stdout);
        if (std::strcmp(token, "endsolid") == 0 || std::strcmp(token, "ENDSOLID") == 0) {
            break;
        }
        if (std::fscanf(in, "%f %f %f", &nx, &ny, &nz) != 3) {
            return 1;
        }
        std::fprintf(out, "  facet normal %.7E %.7E %.7E\r\n", nx, ny, nz);
        std::fputs("\nprinted..\n", stdout);
        // Consumes the "outer loop" words without checking them.
        if (std::fscanf(in, "%299s%299s", token, second) != 2) {
            return 1;
        }
        std::fputs("    outer loop \r\n", out);
        for (int i = 0; i < 3; ++i) {
            if (std::fscanf(in, "%299s%f%f%f", token, &vx, &vy, &vz) != 4) {
                return 1;
            }
            // X becomes arc length at radius r, and Z becomes distance from the axis. With r=100
            // and vx=157.08, vz=0: a≈0, so x≈100 and z≈-100. A vertex at vx=0, vz=0 stays at the
            // origin.
            double r = radius, s = r + vz, a = half_pi - vx / r;
            float x = static_cast<float>(s * std::cos(a));
            double z = s * std::sin(a) - r;
            // Y passes through unchanged.
            std::fprintf(out, "      vertex   %.7E %.7E %.7E\r\n", x, vy, z);
            vx = x;
            vz = static_cast<float>(z);
        }
        if (std::fscanf(in, "%299s", token) != 1) {
            return 1;
        }
        std::fputs("    endloop \r\n", out);
        if (std::fscanf(in, "%299s", token) != 1) {
            return 1;
        }
        std::fputs("  endfacet \r\n", out);
    }
    std::fputs("endsolid\r\n", out);
    std::fclose(in);
    std::fclose(out);
    std::fputs("FINISH!\n", stdout);
    return 0;
}
