#include "threemf/model_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace tubewrap {
namespace {

// The parts' texts, handed out a few bytes at a time so that elements
// fall across reads; the first is the root.
struct TextSource {
    std::vector<std::pair<std::string, std::string>> parts; // name, text
    std::size_t open = 0;
    std::size_t at = 0;
    std::size_t piece = 7;
    std::vector<std::string> opened; // each part's name as it is opened
};

long read_text(void* context, char* bytes, std::size_t size) {
    auto& source = *static_cast<TextSource*>(context);
    const std::string& text = source.parts[source.open].second;
    const std::size_t n = std::min({size, source.piece, text.size() - source.at});
    std::copy_n(text.data() + source.at, n, bytes);
    source.at += n;
    return static_cast<long>(n);
}

int open_text(void* context, std::size_t /*part*/, std::string_view name) {
    auto& source = *static_cast<TextSource*>(context);
    source.opened.emplace_back(name);
    for (std::size_t i = 0; i < source.parts.size(); ++i) {
        if (source.parts[i].first == name) {
            source.open = i;
            source.at = 0;
            return 0;
        }
    }
    return ENOENT;
}

struct Reading {
    std::vector<Facet> facets;
    std::vector<unsigned long long> instance_of; // each facet's instance number
    ModelFault fault;
    std::string unit;
    std::vector<std::string> opened;
};

const std::string root_part = "3D/3dmodel.model";

// The root's text and any other parts (name, text), read `passes` times.
Reading read_parts(const std::string& text,
                   const std::vector<std::pair<std::string, std::string>>& others,
                   std::size_t piece = 7, int passes = 1) {
    TextSource source;
    source.parts.emplace_back(root_part, text);
    source.parts.insert(source.parts.end(), others.begin(), others.end());
    source.piece = piece;
    ModelReader reader;
    Reading reading;
    if (open_model(reader, {&source, read_text, open_text}, root_part, reading.fault)) {
        reading.unit = model_unit_name(reader.structure.unit);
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
    reading.opened = source.opened;
    return reading;
}

Reading read_all(const std::string& text, std::size_t piece = 7, int passes = 1) {
    return read_parts(text, {}, piece, passes);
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
         ModelFaultKind::doctype, 1},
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

const std::string production_head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<model unit=\"millimeter\" requiredextensions=\"p\" "
    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\" "
    "xmlns:p=\"http://schemas.microsoft.com/3dmanufacturing/production/2015/06\">\n";

// A model part of its own with the objects given, and a build of its own,
// which is not used.
std::string object_part(const std::string& objects) {
    return production_head + "<resources>" + objects +
           "</resources><build><item objectid=\"1\"/></build></model>\n";
}

// The root holds no mesh: object 5 is two components, object 1 of the
// part a.model moved up by 10, and object 2 of b.model; the build places
// object 5 moved along x by 100, and object 1 of b.model through its own
// path. The parts' rounds follow the root's, in the order the root first
// names them, each opened once a pass.
TEST(ModelReader, ReadsObjectsOfOtherPartsThatTheRootNames) {
    const std::string root =
        production_head + "<resources><object id=\"5\" type=\"model\"><components>\n"
                          "<component objectid=\"1\" p:path=\"/3D/Objects/a.model\" "
                          "transform=\"1 0 0 0 1 0 0 0 1 0 0 10\"/>\n"
                          "<component objectid=\"2\" p:path=\"/3D/Objects/b.model\"/>\n"
                          "</components></object></resources>\n"
                          "<build><item objectid=\"5\" transform=\"1 0 0 0 1 0 0 0 1 100 0 0\"/>\n"
                          "<item objectid=\"1\" p:path=\"/3D/Objects/b.model\"/></build></model>\n";
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"3D/Objects/b.model", object_part(tetrahedron(1, 20) + tetrahedron(2, 30))},
        {"3D/Objects/a.model", object_part(tetrahedron(1, 10))},
    };
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        const Reading reading = read_parts(root, parts, piece, 2);
        ASSERT_EQ(reading.fault.kind, ModelFaultKind::none) << reading.fault.detail;
        ASSERT_EQ(reading.facets.size(), 12u);
        // a.model's object 1, then b.model's objects 1 and 2 in the order
        // defined.
        EXPECT_EQ(reading.instance_of,
                  (std::vector<unsigned long long>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
        EXPECT_TRUE(same_point(reading.facets[0].vertices[0], 110, 0, 10));
        EXPECT_TRUE(same_point(reading.facets[4].vertices[0], 20, 0, 0));
        EXPECT_TRUE(same_point(reading.facets[8].vertices[0], 130, 0, 0));
        // Two passes of the structure's (the root, a, b) and of the
        // facets' (the root holds no instance).
        const std::vector<std::string> opened_once = {root_part, "3D/Objects/a.model",
                                                      "3D/Objects/b.model"};
        std::vector<std::string> opened = opened_once;
        for (int pass = 0; pass < 2; ++pass) {
            opened.insert(opened.end(), opened_once.begin() + 1, opened_once.end());
        }
        EXPECT_EQ(reading.opened, opened);
    }
}

TEST(ModelReader, NamesWhatIsWrongAcrossParts) {
    struct Case {
        const char* name;
        std::string root;
        std::string other; // the text of 3D/o.model, where there is one
        ModelFaultKind kind;
        std::string part; // where the fault is told
        long long line;
        std::string target = {};
    };
    const std::string item = "<build><item objectid=\"1\" p:path=\"/3D/o.model\"/></build></model>";
    const std::string root = production_head + "<resources/>\n" + item;
    const Case cases[] = {
        {"a part the package lacks", root, "", ModelFaultKind::missing_part, root_part, 4,
         "3D/o.model"},
        {"an object the part lacks", root, object_part(tetrahedron(2, 0)),
         ModelFaultKind::not_in_part, root_part, 4, "3D/o.model"},
        {"a path outside the root", root,
         object_part(tetrahedron(2, 0) + "\n<object id=\"1\"><components><component objectid=\"2\" "
                                         "p:path=\"/3D/p.model\"/></components></object>"),
         ModelFaultKind::path_outside_root, "3D/o.model", 5, "3D/p.model"},
        {"a part in another unit", root,
         "<model unit=\"inch\" xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">"
         "<resources>" +
             tetrahedron(1, 0) + "</resources><build/></model>",
         ModelFaultKind::unit_differs, "3D/o.model", 1, "millimeter"},
        {"a part that requires what is not read", root,
         "<model xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"\n"
         "xmlns:b=\"http://schemas.microsoft.com/3dmanufacturing/beamlattice/2017/02\" "
         "requiredextensions=\"b\"><resources>" +
             tetrahedron(1, 0) + "</resources><build/></model>",
         ModelFaultKind::required_extension, "3D/o.model", 1,
         "http://schemas.microsoft.com/3dmanufacturing/beamlattice/2017/02"},
        {"a fault in the other part's mesh", root,
         production_head + "<resources><object id=\"1\"><mesh><vertices>\n" +
             "<vertex x=\"0\" y=\"0\" z=\"nan\"/></vertices></mesh></object></resources>"
             "<build/></model>",
         ModelFaultKind::bad_number, "3D/o.model", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> parts;
        if (!c.other.empty()) {
            parts.emplace_back("3D/o.model", c.other);
        }
        const Reading reading = read_parts(c.root, parts);
        EXPECT_EQ(reading.fault.kind, c.kind) << reading.fault.detail;
        EXPECT_EQ(reading.fault.part, c.part);
        EXPECT_EQ(reading.fault.line, c.line);
        EXPECT_EQ(reading.fault.target, c.target);
    }
}

// What the core's rules forbid, and what they let pass that looks like it.
TEST(ModelReader, HoldsTheModelToTheCoresStructure) {
    struct Case {
        const char* name;
        std::string text;
        ModelFaultKind kind; // none: read
        long long line = 0;
        std::string detail = {};
    };
    const std::string mesh_item = "<build><item objectid=\"1\"/></build></model>";
    const std::string m_namespace =
        " xmlns:m=\"http://schemas.microsoft.com/3dmanufacturing/material/2015/02\"";
    const Case cases[] = {
        {"no build", head + "<resources>" + tetrahedron(1, 0) + "</resources></model>",
         ModelFaultKind::missing_element, 0, "build"},
        {"no resources", head + "<build/></model>", ModelFaultKind::missing_element, 3,
         "resources"},
        {"no resources, the build naming an object",
         head + "<metadata name=\"Title\">t</metadata>\n<build><item objectid=\"1\"/></build>"
                "</model>",
         ModelFaultKind::missing_element, 4, "resources"},
        {"no resources nor build", head + "</model>", ModelFaultKind::missing_element, 0,
         "resources"},
        {"a type 3MF does not name",
         head + "<resources>\n<object id=\"1\" type=\"part\"/></resources>" + mesh_item,
         ModelFaultKind::bad_object_type, 4, "part"},
        {"an item of type other",
         head + "<resources>" +
             "<object id=\"1\" type=\"other\"><mesh><vertices/><triangles/></mesh></object>" +
             "</resources>\n<build>\n<item objectid=\"1\"/></build></model>",
         ModelFaultKind::other_in_build, 5},
        {"type other reached through a component",
         head + "<resources>" +
             "<object id=\"1\" type=\"other\"><mesh><vertices/><triangles/></mesh></object>" +
             "<object id=\"2\"><components><component objectid=\"1\"/></components></object>" +
             "</resources>\n<build><item objectid=\"2\"/></build></model>",
         ModelFaultKind::other_in_build, 4},
        {"type other outside the build",
         head + "<resources>" + tetrahedron(1, 0) +
             "<object id=\"2\" type=\"other\"><mesh><vertices/><triangles/></mesh></object>" +
             "</resources>" + mesh_item,
         ModelFaultKind::none},
        {"every type 3MF names",
         head + "<resources>" + tetrahedron(1, 0) +
             "<object id=\"2\" type=\"solidsupport\"/><object id=\"3\" type=\"support\"/>"
             "<object id=\"4\" type=\"surface\"/></resources>" +
             mesh_item,
         ModelFaultKind::none},
        {"a prefix declared nowhere among the core's elements",
         head + "<dc:created>2015</dc:created><resources>" + tetrahedron(1, 0) + "</resources>" +
             mesh_item,
         ModelFaultKind::undeclared_prefix, 3, "dc:created"},
        {"a prefix declared nowhere inside an extension's element",
         "<model xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"" +
             m_namespace + "><resources><m:properties><ms:metal/></m:properties>" +
             tetrahedron(1, 0) + "</resources>" + mesh_item,
         ModelFaultKind::none},
        {"the materials extension required",
         "<model requiredextensions=\"m\" "
         "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"" +
             m_namespace + "><resources>" + tetrahedron(1, 0) + "</resources>" + mesh_item,
         ModelFaultKind::none},
        {"an extension of a prefix declared nowhere",
         "<model requiredextensions=\"q\" "
         "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"><resources/>"
         "<build/></model>",
         ModelFaultKind::required_extension, 1, "q"},
        {"text in UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><model/>",
         ModelFaultKind::not_utf8, 1, "UTF-16"},
        {"text in utf-8, as any case may write it",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<model "
         "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"><resources>" +
             tetrahedron(1, 0) + "</resources>" + mesh_item,
         ModelFaultKind::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading reading = read_all(c.text);
        EXPECT_EQ(reading.fault.kind, c.kind) << reading.fault.detail;
        EXPECT_EQ(reading.fault.line, c.line);
        EXPECT_EQ(reading.fault.detail, c.detail);
        if (c.kind == ModelFaultKind::none) {
            EXPECT_EQ(reading.facets.size(), 4u);
        }
    }
}

// An index past the vertices says which it is, and how many there are,
// even one too large for any index.
TEST(ModelReader, AnIndexPastTheVerticesIsTold) {
    for (const char* index : {"4", "4294967295", "4294967296", "123456789012345678901234567890"}) {
        SCOPED_TRACE(index);
        std::string text = head + "<resources>" + tetrahedron(1, 0) + "</resources>" +
                           "<build><item objectid=\"1\"/></build></model>";
        const std::string last = "<triangle v1=\"1\" v2=\"2\" v3=\"3\"/>";
        text.replace(text.find(last), last.size(),
                     "<triangle v1=\"1\" v2=\"" + std::string(index) + "\" v3=\"3\"/>");
        const Reading reading = read_all(text);
        EXPECT_EQ(reading.fault.kind, ModelFaultKind::index_out_of_range);
        EXPECT_EQ(reading.fault.detail, index);
        EXPECT_EQ(reading.fault.vertices, 4u);
        EXPECT_EQ(reading.fault.triangle, 4u);
    }
    for (const char* index : {"-1", "1.5", "x", ""}) {
        SCOPED_TRACE(index);
        std::string text = head + "<resources>" + tetrahedron(1, 0) + "</resources>" +
                           "<build><item objectid=\"1\"/></build></model>";
        const std::string first = "v1=\"0\" v2=\"2\"";
        text.replace(text.find(first), first.size(), "v1=\"0\" v2=\"" + std::string(index) + "\"");
        EXPECT_EQ(read_all(text).fault.kind, ModelFaultKind::bad_number);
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
