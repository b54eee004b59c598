// Finding the round faces of a 1M-facet model against reading it once:
// a fine mug (a CAD export's strips, in rows along its height) written as
// binary STL, then in alternating rounds read into memory and its faces
// found; the medians and their ratio.
#include "model/model_reading.h"
#include "model/round_faces.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

using tubewrap::ModelMesh;

// Points are stored once and shared: each triangle holds three indices into points, so a corner
// shared by neighbouring triangles is written with identical coordinates in every record that uses
// it.
struct Mesh {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// A ring of `sides` corners of radius r at height z; its first index.
std::uint32_t ring(Mesh& m, double r, double z, int sides) {
    // Rings are appended one after another, so the index of the first corner is the point count
    // before the push, and corner i of this ring is first + i.
    const auto first = static_cast<std::uint32_t>(m.points.size());
    for (int i = 0; i < sides; ++i) {
        // Corners are evenly spaced, and corner 0 always lies on the +x axis, so rings of equal
        // sides line up corner for corner.
        const double a = 2 * std::numbers::pi * i / sides;
        m.points.push_back({static_cast<float>(r * std::cos(a)),
                            static_cast<float>(r * std::sin(a)), static_cast<float>(z)});
    }
    return first;
}

// Joins two rings of the same number of corners into a band of 2 * sides triangles; the (i + 1) %
// sides step takes the last corner back to corner 0, which closes the band. When outward is false,
// the order of each triangle's corners is reversed, so it faces the other way.
void quads(Mesh& m, std::uint32_t low, std::uint32_t high, int sides, bool outward) {
    for (int i = 0; i < sides; ++i) {
        const auto a = low + static_cast<std::uint32_t>(i);
        const auto b = low + static_cast<std::uint32_t>((i + 1) % sides);
        const auto c = high + static_cast<std::uint32_t>((i + 1) % sides);
        const auto d = high + static_cast<std::uint32_t>(i);
        if (outward) {
            m.triangles.push_back({a, b, c});
            m.triangles.push_back({a, c, d});
        } else {
            m.triangles.push_back({a, c, b});
            m.triangles.push_back({a, d, c});
        }
    }
}

// Wall radius 40 and bore 36, 90 high, floor 5 up: 4 sides x rows x 2
// facets of wall and bore, 4 sides of rim and base.
Mesh fine_mug(int sides, int rows) {
    // The outer rings run from z = 0 to 90 and the inner rings from z = 5 to 90. Facets: 2 * rows
    // * sides per wall, plus sides * 2 for the rim and sides per base fan, giving 4 * sides *
    // (rows + 1).
    Mesh m;
    std::vector<std::uint32_t> outer, inner;
    for (int j = 0; j <= rows; ++j) {
        outer.push_back(ring(m, 40, 90.0 * j / rows, sides));
        inner.push_back(ring(m, 36, 5 + 85.0 * j / rows, sides));
    }
    for (int j = 0; j < rows; ++j) {
        quads(m, outer[static_cast<std::size_t>(j)], outer[static_cast<std::size_t>(j) + 1], sides,
              true);
        quads(m, inner[static_cast<std::size_t>(j)], inner[static_cast<std::size_t>(j) + 1], sides,
              false);
    }
    // The rim band joins the top inner ring to the top outer ring at z = 90.
    quads(m, inner.back(), outer.back(), sides, true); // the rim
    // Two centre points: the one at z = 0 fans the outer bottom ring, and the one at z = 5 fans
    // the bore's floor. The two fans take opposite corner orders.
    const auto base = static_cast<std::uint32_t>(m.points.size());
    m.points.push_back({0, 0, 0});
    m.points.push_back({0, 0, 5});
    for (int i = 0; i < sides; ++i) {
        const auto a = static_cast<std::uint32_t>(i);
        const auto b = static_cast<std::uint32_t>((i + 1) % sides);
        m.triangles.push_back({base, outer[0] + b, outer[0] + a});
        m.triangles.push_back({base + 1, inner[0] + a, inner[0] + b});
    }
    return m;
}

void write_binary(const Mesh& m, const char* path) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        std::perror(path);
        std::exit(1);
    }
    // The rest of the 80 bytes is zero-filled, so the header does not start with "solid".
    char header[80] = "fine mug";
    std::fwrite(header, 1, 80, f);
    const auto count = static_cast<std::uint32_t>(m.triangles.size());
    // The count and the floats are written as the host holds them in memory.
    std::fwrite(&count, 4, 1, f);
    for (const auto& t : m.triangles) {
        // Twelve floats: the first three, the normal, stay zero. The three vertices follow at
        // float offsets 3, 6 and 9. With the 2 bytes written next, each record is 50 bytes.
        float record[12] = {};
        for (std::size_t k = 0; k < 3; ++k) {
            std::memcpy(record + 3 + 3 * k, m.points[t[k]].data(), 12);
        }
        std::fwrite(record, 4, 12, f);
        // The literal holds three zero bytes counting its terminator; only two are written, as the
        // attribute count.
        std::fwrite("\0\0", 1, 2, f);
    }
    std::fclose(f);
}

// Sorts a copy. For an even count this takes the upper of the two middle values; of 4 values, it
// takes the third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    // Each --rounds must be followed by a value; when --rounds appears more than once, the last
    // one given wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::atoi(argv[i + 1]);
        }
    }
    const char* folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/fine_mug.stl";
    const Mesh mug = fine_mug(5000, 49); // 5000 x (4 x 49 + 4) = 1,000,000 facets
    write_binary(mug, path.c_str());
    std::vector<double> reads, finds;
    std::size_t faces = 0;
    // Every round reads a fresh model, so the read and the face search are timed back to back on
    // the same data.
    for (int round = 0; round < rounds; ++round) {
        using clock = std::chrono::steady_clock;
        ModelMesh model;
        tubewrap::ModelReadFault fault;
        const auto start = clock::now();
        if (!tubewrap::read_model_mesh(path, model, fault)) {
            std::fprintf(stderr, "the fine mug could not be read\n");
            return 1;
        }
        const auto read = clock::now();
        // Only the last round's face count is kept for the report.
        faces = tubewrap::find_round_faces(model).size();
        const auto found = clock::now();
        reads.push_back(std::chrono::duration<double>(read - start).count());
        finds.push_back(std::chrono::duration<double>(found - read).count());
    }
    std::remove(path.c_str());
    const double r = median(reads);
    const double f = median(finds);
    // The final figure is the median find time divided by the median read time.
    std::printf("round faces of a %zu-facet mug (%zu found), medians of %d rounds: "
                "read %.3f s, faces found %.3f s, %.2fx the read\n",
                mug.triangles.size(), faces, rounds, r, f, f / r);
    return 0;
}
