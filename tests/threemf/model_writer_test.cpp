#include "threemf/model_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tubewrap {
namespace {

using Corners = float[3][3];

struct Written {
    std::string text;
    int error = 0;
    unsigned long long triangles = 0, dropped = 0;
};

// The objects' triangles through a model writer, as the model part's text.
Written write_model(const std::vector<std::vector<std::vector<float>>>& objects,
                    std::string_view title = "part", std::size_t scratch_capacity = 4096) {
    Written written;
    ByteWriter out = make_capture_writer(written.text, 256);
    std::vector<char> scratch(scratch_capacity);
    ModelWriter model;
    start_model(model, out, "millimeter", title, scratch.data(), scratch.size());
    for (const auto& triangles : objects) {
        start_object(model);
        for (const auto& t : triangles) {
            const Corners corners = {{t[0], t[1], t[2]}, {t[3], t[4], t[5]}, {t[6], t[7], t[8]}};
            add_triangle(model, corners);
        }
        finish_object(model);
    }
    written.error = finish_model(model);
    flush_writer(out);
    written.triangles = model.triangles_written;
    written.dropped = model.triangles_dropped;
    return written;
}

TEST(ModelWriter, WritesEachPointOnceAndTrianglesByIndex) {
    // Two triangles sharing an edge, then one whose corners are two points
    // (left out), in one object; a second object numbers its points anew,
    // one it shares with the first included.
    const Written written = write_model(
        {{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0.5f, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 1, 0, 0}},
         {{-0.0f, 1e-7f, 3.4e38f, 1, 1, 0.5f, 2, 3, 2}}},
        "a <b> & 'c'");
    EXPECT_EQ(written.error, 0);
    EXPECT_EQ(written.triangles, 3u);
    EXPECT_EQ(written.dropped, 1u);
    EXPECT_EQ(written.text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<model unit=\"millimeter\" xml:lang=\"en-US\" "
              "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
              "<metadata name=\"Title\">a &lt;b&gt; &amp; &apos;c&apos;</metadata>\n"
              "<resources>\n"
              "<object id=\"1\" type=\"model\">\n<mesh>\n<vertices>\n"
              "<vertex x=\"0\" y=\"0\" z=\"0\"/>\n"
              "<vertex x=\"1\" y=\"0\" z=\"0\"/>\n"
              "<vertex x=\"0\" y=\"1\" z=\"0\"/>\n"
              "<vertex x=\"1\" y=\"1\" z=\"0.5\"/>\n"
              "</vertices>\n<triangles>\n"
              "<triangle v1=\"0\" v2=\"1\" v3=\"2\"/>\n"
              "<triangle v1=\"1\" v2=\"3\" v3=\"2\"/>\n"
              "</triangles>\n</mesh>\n</object>\n"
              "<object id=\"2\" type=\"model\">\n<mesh>\n<vertices>\n"
              "<vertex x=\"-0\" y=\"1e-07\" z=\"3.4e+38\"/>\n"
              "<vertex x=\"1\" y=\"1\" z=\"0.5\"/>\n"
              "<vertex x=\"2\" y=\"3\" z=\"2\"/>\n"
              "</vertices>\n<triangles>\n"
              "<triangle v1=\"0\" v2=\"1\" v3=\"2\"/>\n"
              "</triangles>\n</mesh>\n</object>\n"
              "</resources>\n<build>\n<item objectid=\"1\"/>\n<item objectid=\"2\"/>\n</build>\n"
              "</model>\n");
}

// Points told apart by their bits: -0 and 0 are two; many points grow
// the index past its first size, and the triangles pass through a scratch
// buffer far smaller than they take.
TEST(ModelWriter, ManyPointsAndTrianglesKeepTheirOrder) {
    std::vector<std::vector<float>> strip;
    const int n = 5000;
    for (int i = 0; i < n; ++i) {
        const auto x = static_cast<float>(i);
        strip.push_back({x, 0, 0, x + 1, 0, 0, x, 1, 0});
        strip.push_back({x + 1, 0, 0, x + 1, 1, 0, x, 1, 0});
    }
    strip.push_back({0.0f, 0, 0, -0.0f, 0, 0, 0, 1, 0});
    const Written written = write_model({strip}, "strip", 64);
    EXPECT_EQ(written.error, 0);
    EXPECT_EQ(written.triangles, 2u * n + 1);
    EXPECT_EQ(written.dropped, 0u);
    // 2 (n + 1) points, and -0 beside 0.
    std::size_t points = 0;
    for (std::size_t at = 0; (at = written.text.find("<vertex ", at)) != std::string::npos; ++at) {
        ++points;
    }
    EXPECT_EQ(points, 2u * (n + 1) + 1);
    EXPECT_NE(written.text.find("<vertex x=\"-0\" y=\"0\" z=\"0\"/>\n"), std::string::npos);
    // Past the first cell, x = i + 1 is point 2 i + 2 at y = 0 and 2 i + 3
    // at y = 1: the last cell's second triangle, then the one with -0.
    EXPECT_NE(written.text.find("<triangle v1=\"10000\" v2=\"10001\" v3=\"9999\"/>\n"
                                "<triangle v1=\"0\" v2=\"10002\" v3=\"2\"/>\n</triangles>"),
              std::string::npos);
}

// A held mesh opens the object: its points as they are, its triangles
// first (one naming a point twice left out), and the streamed points
// numbered after its own, a point it shares by its bits included, so
// that the two meshes share no index.
TEST(ModelWriter, AHeldMeshOpensTheObjectWithPointsOfItsOwn) {
    ModelMesh held;
    held.points = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    held.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 3}, {1, 2, 3}};
    std::string text;
    ByteWriter out = make_capture_writer(text, 256);
    std::vector<char> scratch(64);
    ModelWriter model;
    start_model(model, out, "millimeter", "mug", scratch.data(), scratch.size());
    start_object(model);
    add_held_mesh(model, held);
    const Corners label = {{2, 0, 0}, {3, 0, 0}, {2, 1, 0.5f}};
    add_triangle(model, label);
    finish_object(model);
    EXPECT_EQ(finish_model(model), 0);
    flush_writer(out);
    EXPECT_EQ(model.held_triangles_written, 3u);
    EXPECT_EQ(model.triangles_written, 1u);
    EXPECT_EQ(model.triangles_dropped, 1u);
    const std::size_t from = text.find("<object");
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(text.substr(from), "<object id=\"1\" type=\"model\">\n<mesh>\n<vertices>\n"
                                 "<vertex x=\"0\" y=\"0\" z=\"0\"/>\n"
                                 "<vertex x=\"2\" y=\"0\" z=\"0\"/>\n"
                                 "<vertex x=\"0\" y=\"2\" z=\"0\"/>\n"
                                 "<vertex x=\"0\" y=\"0\" z=\"2\"/>\n"
                                 "<vertex x=\"2\" y=\"0\" z=\"0\"/>\n"
                                 "<vertex x=\"3\" y=\"0\" z=\"0\"/>\n"
                                 "<vertex x=\"2\" y=\"1\" z=\"0.5\"/>\n"
                                 "</vertices>\n<triangles>\n"
                                 "<triangle v1=\"0\" v2=\"2\" v3=\"1\"/>\n"
                                 "<triangle v1=\"0\" v2=\"1\" v3=\"3\"/>\n"
                                 "<triangle v1=\"1\" v2=\"2\" v3=\"3\"/>\n"
                                 "<triangle v1=\"4\" v2=\"5\" v3=\"6\"/>\n"
                                 "</triangles>\n</mesh>\n</object>\n"
                                 "</resources>\n<build>\n<item objectid=\"1\"/>\n</build>\n"
                                 "</model>\n");
}

} // namespace
} // namespace tubewrap
