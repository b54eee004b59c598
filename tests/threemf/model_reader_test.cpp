#include "threemf/model_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

// The part's text, handed out a few bytes at a time so that elements
// fall across reads.
struct TextSource {
    std::string text;
    std::size_t at = 0;
    std::size_t piece = 7;
};

long read_text(void* context, char* bytes, std::size_t size) {
    auto& source = *static_cast<TextSource*>(context);
    const std::size_t n = std::min({size, source.piece, source.text.size() - source.at});
    std::copy_n(source.text.data() + source.at, n, bytes);
    source.at += n;
    return static_cast<long>(n);
}

int rewind_text(void* context) {
    static_cast<TextSource*>(context)->at = 0;
    return 0;
}

struct Reading {
    std::vector<Facet> facets;
    std::vector<unsigned long long> instance_of; // each facet's instance number
    ModelFault fault;
    std::string unit;
};

Reading read_all(const std::string& text, std::size_t piece = 7, int passes = 1) {
    TextSource source{text, 0, piece};
    ModelReader reader;
    Reading reading;
    if (open_model(reader, {&source, read_text, rewind_text}, reading.fault)) {
        reading.unit = reader.structure.unit;
        for (int pass = 0; pass < passes; ++pass) {
            if (pass > 0 && !restart_model(reader, reading.fault)) {
                break;
            }
            reading.facets.clear();
            reading.instance_of.clear();
            Facet facet;
            ModelRead read;
            while ((read = read_model_facet(reader, facet, reading.fault)) == ModelRead::facet) {
                reading.facets.push_back(facet);
                reading.instance_of.push_back(reader.instance_number);
            }
            if (read == ModelRead::fault) {
                break;
            }
        }
    }
    close_model(reader);
    return reading;
}

const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<model unit=\"millimeter\" "
                         "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n";

// A tetrahedron's mesh, its corners moved by (dx, 0, 0).
std::string tetrahedron(int id, int dx) {
    const std::string x0 = std::to_string(dx), x1 = std::to_string(dx + 1);
    return "<object id=\"" + std::to_string(id) + "\" type=\"model\"><mesh><vertices>" +
           "<vertex x=\"" + x0 + "\" y=\"0\" z=\"0\"/><vertex x=\"" + x1 +
           "\" y=\"0\" z=\"0\"/><vertex x=\"" + x0 + "\" y=\"1\" z=\"0\"/><vertex x=\"" + x0 +
           "\" y=\"0\" z=\"1\"/></vertices><triangles>"
           "<triangle v1=\"0\" v2=\"2\" v3=\"1\"/><triangle v1=\"0\" v2=\"1\" v3=\"3\"/>"
           "<triangle v1=\"0\" v2=\"3\" v3=\"2\"/><triangle v1=\"1\" v2=\"2\" v3=\"3\"/>"
           "</triangles></mesh></object>\n";
}

bool same_point(const Point& p, float x, float y, float z) {
    return p.x == x && p.y == y && p.z == z;
}

TEST(ModelReader, GivesTheBuildsMeshesWithTheirTransforms) {
    // Object 1 is in the build twice, once moved by 10 in y; object 2 not
    // at all; object 3 holds object 1 moved by 5 in z and mirrored in x.
    const std::string text = head + "<resources>" + tetrahedron(1, 0) + tetrahedron(2, 100) +
                             "<object id=\"3\"><components><component objectid=\"1\" "
                             "transform=\"-1 0 0 0 1 0 0 0 1 0 0 5\"/></components></object>"
                             "</resources><build><item objectid=\"1\"/>"
                             "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 0 10 0\"/>"
                             "<item objectid=\"3\"/></build></model>\n";
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        const Reading reading = read_all(text, piece, 2); // the second pass as the first
        ASSERT_EQ(reading.fault.kind, ModelFaultKind::none) << reading.fault.detail;
        EXPECT_EQ(reading.unit, "millimeter");
        ASSERT_EQ(reading.facets.size(), 12u);
        // Round 1: object 1 as placed; round 2: its second and third
        // instances, one each round as the build reaches them.
        EXPECT_EQ(reading.instance_of,
                  (std::vector<unsigned long long>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
        const Facet& first = reading.facets[0];
        EXPECT_TRUE(same_point(first.vertices[0], 0, 0, 0));
        EXPECT_TRUE(same_point(first.vertices[1], 0, 1, 0));
        EXPECT_TRUE(same_point(first.vertices[2], 1, 0, 0));
        EXPECT_EQ(first.normal.z, -1.0f);
        const Facet& moved = reading.facets[4];
        EXPECT_TRUE(same_point(moved.vertices[1], 0, 11, 0));
        // Mirrored, the corners are taken the other way round so that the
        // facet still faces out: 0 2 1 becomes 0 1 2.
        const Facet& mirrored = reading.facets[8];
        EXPECT_TRUE(same_point(mirrored.vertices[0], 0, 0, 5));
        EXPECT_TRUE(same_point(mirrored.vertices[1], -1, 0, 5));
        EXPECT_TRUE(same_point(mirrored.vertices[2], 0, 1, 5));
        EXPECT_EQ(mirrored.normal.z, -1.0f);
    }
}

TEST(ModelReader, NamesWhatIsWrong) {
    struct Case {
        const char* name;
        std::string text;
        ModelFaultKind kind;
        long long line;                  // 0: not checked
        unsigned long long triangle = 0; // of the object named
    };
    const std::string item = "<build><item objectid=\"1\"/></build></model>";
    const Case cases[] = {
        {"not XML", "this is no model", ModelFaultKind::not_xml, 1},
        {"cut short", head + "<resources>" + tetrahedron(1, 0), ModelFaultKind::not_xml, 0},
        {"not a model", "<model/>", ModelFaultKind::not_a_model, 0},
        {"a unit of its own",
         "<model unit=\"furlong\" xmlns=\"http://schemas.microsoft.com/"
         "3dmanufacturing/core/2015/02\"><resources/><build/></model>",
         ModelFaultKind::unknown_unit, 1},
        {"an extension required",
         "<model requiredextensions=\"p\" xmlns=\"http://schemas.microsoft.com/"
         "3dmanufacturing/core/2015/02\"><resources/><build/></model>",
         ModelFaultKind::required_extension, 1},
        {"an index past the vertices",
         head +
             "<resources><object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" "
             "z=\"0\"/></vertices><triangles>\n<triangle v1=\"0\" v2=\"0\" v3=\"0\"/>\n"
             "<triangle v1=\"0\" v2=\"1\" v3=\"0\"/></triangles></mesh></object>"
             "</resources>" +
             item,
         ModelFaultKind::index_out_of_range, 5, 2},
        {"a coordinate that is no number",
         head +
             "<resources><object id=\"1\"><mesh><vertices>\n<vertex x=\"nan\" y=\"0\" "
             "z=\"0\"/></vertices></mesh></object></resources>" +
             item,
         ModelFaultKind::bad_number, 4},
        {"an infinite coordinate",
         head +
             "<resources><object id=\"1\"><mesh><vertices><vertex x=\"1e39\" y=\"0\" "
             "z=\"0\"/></vertices></mesh></object></resources>" +
             item,
         ModelFaultKind::bad_number, 0},
        {"an item of no object",
         head + "<resources>" + tetrahedron(1, 0) +
             "</resources><build><item objectid=\"7\"/></build></model>",
         ModelFaultKind::unknown_object, 0},
        {"a component used before it is defined",
         head +
             "<resources><object id=\"2\"><components><component objectid=\"1\"/>"
             "</components></object>" +
             tetrahedron(1, 0) + "</resources>" + item,
         ModelFaultKind::unknown_object, 0},
        {"a document type",
         "<?xml version=\"1.0\"?><!DOCTYPE model [<!ENTITY a \"aaaa\">]><model/>",
         ModelFaultKind::not_xml, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading reading = read_all(c.text);
        EXPECT_EQ(reading.fault.kind, c.kind) << reading.fault.detail;
        if (c.line != 0) {
            EXPECT_EQ(reading.fault.line, c.line);
        }
        if (c.triangle != 0) {
            EXPECT_EQ(reading.fault.object, 1u);
            EXPECT_EQ(reading.fault.triangle, c.triangle);
        }
    }
}

// Far more facets than a chunk of text holds at once come through the
// parser's stops and restarts in order.
TEST(ModelReader, ALargeMeshComesWholeAndInOrder) {
    std::string mesh = head + "<resources><object id=\"1\"><mesh><vertices>";
    const int n = 20000;
    for (int i = 0; i <= n; ++i) {
        mesh += "<vertex x=\"" + std::to_string(i) + "\" y=\"0\" z=\"0\"/><vertex x=\"" +
                std::to_string(i) + "\" y=\"1\" z=\"0\"/>";
    }
    mesh += "</vertices><triangles>";
    for (int i = 0; i < n; ++i) {
        mesh += "<triangle v1=\"" + std::to_string(2 * i) + "\" v2=\"" + std::to_string(2 * i + 2) +
                "\" v3=\"" + std::to_string(2 * i + 1) + "\"/>";
    }
    mesh += "</triangles></mesh></object></resources><build><item objectid=\"1\"/></build>"
            "</model>";
    const Reading reading = read_all(mesh, 1 << 20);
    ASSERT_EQ(reading.fault.kind, ModelFaultKind::none) << reading.fault.detail;
    ASSERT_EQ(reading.facets.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(reading.facets[static_cast<std::size_t>(i)].vertices[1].x,
                  static_cast<float>(i + 1));
    }
}

} // namespace
} // namespace tubewrap
