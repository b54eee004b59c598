/*
 * Tests that model files become one indexed mesh: a two-triangle ASCII STL, a binary STL written
 * from a generated pipe, a 3MF zip package built here, and inputs that fail. Each test passes
 * bytes to read_model_bytes or a path to read_model_mesh, which fill a ModelMesh and a
 * ModelReadFault. The checks cover shared corner indices, exact coordinates, placement by the
 * build item and unit, and the fault fields on failure.
 */
#include "model/made_models.h"
#include "model/model_reading.h"
#include "package/zip_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string_view>

namespace tubewrap {
namespace {

// The facets share the corners (1, 0, 0) and (0, 1, 0), so six vertices give four distinct points.
const std::string two_facets = "solid two\n"
                               "facet normal 0 0 1 outer loop\n"
                               "vertex 0 0 0 vertex 1 0 0 vertex 0 1 0\n"
                               "endloop endfacet\n"
                               "facet normal 0 0 1 outer loop\n"
                               "vertex 1 0 0 vertex 1 1 0 vertex 0 1 0\n"
                               "endloop endfacet\n"
                               "endsolid two\n";

// The two facets with the text `was` changed to `now`, read.
bool read_changed(std::string_view was, std::string_view now, ModelMesh& mesh,
                  ModelReadFault& fault) {
    std::string text = two_facets;
    // `was` must occur in the text: if find returns npos, std::string::replace throws
    // std::out_of_range.
    text.replace(text.find(was), was.size(), now);
    return read_model_bytes(text, mesh, fault);
}

TEST(ModelReading, SharesCornersByTheirBits) {
    ModelMesh mesh;
    ModelReadFault fault;
    ASSERT_TRUE(read_model_bytes(two_facets, mesh, fault));
    EXPECT_EQ(mesh.points.size(), 4u);
    ASSERT_EQ(mesh.triangles.size(), 2u);
    // Corners are joined when their coordinates are equal, not by where they appear in the file.
    EXPECT_EQ(mesh.triangles[0][1], mesh.triangles[1][0]); // (1, 0, 0)
    EXPECT_EQ(mesh.triangles[0][2], mesh.triangles[1][2]); // (0, 1, 0)
}

TEST(ModelReading, TakesMinusZeroForZero) {
    ModelMesh mesh;
    ModelReadFault fault;
    // This turns the second facet's first corner into (1, -0, 0). It must still join (1, 0, 0): -0
    // and 0 differ in their bits, so comparing raw bits would give five points.
    ASSERT_TRUE(read_changed("vertex 1 0 0 vertex 1 1", "vertex 1 -0 0 vertex 1 1", mesh, fault));
    EXPECT_EQ(mesh.points.size(), 4u);
}

TEST(ModelReading, ReadsBinaryStlAsItsTextTwin) {
    const MadeModel pipe = made_pipe(24);
    ModelMesh mesh;
    ModelReadFault fault;
    // The mesh goes out as binary STL and is read back, so counts, triangle order and corners must
    // all match the source.
    ASSERT_TRUE(read_model_bytes(binary_stl(pipe.mesh), mesh, fault));
    ASSERT_EQ(mesh.points.size(), pipe.mesh.points.size());
    ASSERT_EQ(mesh.triangles.size(), pipe.mesh.triangles.size());
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            const Point& a = mesh.points[mesh.triangles[t][k]];
            const Point& b = pipe.mesh.points[pipe.mesh.triangles[t][k]];
            // Exact float equality: the binary path may not round any coordinate.
            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z);
        }
    }
}

// A 3MF package of one tetrahedron placed by its build item.
std::string package_with(const std::string& unit, const std::string& transform) {
    // A tetrahedron with legs of 4 along each axis; both the unit and the build item's transform
    // are spliced into the model part.
    const std::string model =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<model unit=\"" +
        unit +
        "\" xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">"
        "<resources><object id=\"1\" type=\"model\"><mesh><vertices>"
        "<vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"4\" y=\"0\" z=\"0\"/>"
        "<vertex x=\"0\" y=\"4\" z=\"0\"/><vertex x=\"0\" y=\"0\" z=\"4\"/>"
        "</vertices><triangles><triangle v1=\"0\" v2=\"2\" v3=\"1\"/>"
        "<triangle v1=\"0\" v2=\"1\" v3=\"3\"/><triangle v1=\"0\" v2=\"3\" v3=\"2\"/>"
        "<triangle v1=\"1\" v2=\"2\" v3=\"3\"/></triangles></mesh></object></resources>"
        "<build><item objectid=\"1\" transform=\"" +
        transform + "\"/></build></model>";
    const std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"model\" "
        "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/></Types>";
    // The package relationship points the reader at the model part, /3D/3dmodel.model.
    const std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
        "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>"
        "</Relationships>";
    // The three parts are zipped into one archive held in memory.
    return write_archive(
        {{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {"3D/3dmodel.model", model}});
}

TEST(ModelReading, PlacesA3mfModelByItsBuildInMillimetres) {
    // Moved by (10, 20, 30) and in centimetres: the corner (4, 0, 0) is
    // at (140, 200, 300) mm.
    ModelMesh mesh;
    ModelReadFault fault;
    // The first nine transform numbers are the identity and the last three the move, so (4, 0, 0)
    // goes to (14, 20, 30) cm; the centimetre unit then scales it by ten.
    ASSERT_TRUE(
        read_model_bytes(package_with("centimeter", "1 0 0 0 1 0 0 0 1 10 20 30"), mesh, fault))
        << static_cast<int>(fault.failure);
    EXPECT_EQ(mesh.points.size(), 4u);
    EXPECT_EQ(mesh.triangles.size(), 4u);
    bool found = false;
    // The order of the points is not asserted, so any point may be the moved corner.
    for (const Point& p : mesh.points) {
        found = found || (p.x == 140.0f && p.y == 200.0f && p.z == 300.0f);
    }
    EXPECT_TRUE(found);
}

TEST(ModelReading, FailsAsAnInputDoesWithThePlace) {
    ModelMesh mesh;
    ModelReadFault fault;
    // The changed "vertex 0 1 0" is on the third line of the text, so `where` holds that line
    // number, counted from one.
    EXPECT_FALSE(read_changed("vertex 0 1 0", "vertex 0 x 0", mesh, fault));
    EXPECT_EQ(fault.failure, ModelReadFailure::input_fault);
    EXPECT_EQ(fault.fault.kind, FaultKind::not_a_number);
    EXPECT_EQ(fault.fault.place, FaultPlace::line);
    EXPECT_EQ(fault.fault.where, 3);

    // OBJ-style text is rejected with its own fault kind instead of being read as STL.
    EXPECT_FALSE(read_model_bytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", mesh, fault));
    EXPECT_EQ(fault.fault.kind, FaultKind::obj_input);

    EXPECT_FALSE(read_model_mesh("no such folder/mug.stl", mesh, fault));
    EXPECT_EQ(fault.failure, ModelReadFailure::file_error);
    // For a file error, the system's errno is kept in fault.error.
    EXPECT_EQ(fault.error, ENOENT);
}

} // namespace
} // namespace tubewrap
