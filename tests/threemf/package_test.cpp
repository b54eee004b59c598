// A 3MF package as the tool writes it, read by Python's zipfile and XML
// parser as a second reader, and read back by the tool's own reader.
#include "package/zip_test_support.h"
#include "platform/os.h"
#include "threemf/package_input.h"
#include "threemf/package_output.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include <string>
#include <vector>

namespace tubewrap {
namespace {

using Corners = std::array<std::array<float, 3>, 3>;

// A tetrahedron's facets, turned out, moved by dx.
std::vector<Corners> tetrahedron(float dx) {
    // The four corners of a unit right tetrahedron, with x shifted by dx so that two copies can
    // sit apart.
    const std::array<float, 3> p[4] = {{dx, 0, 0}, {dx + 1, 0, 0}, {dx, 1, 0}, {dx, 0, 1}};
    // The winding makes every directed edge appear once and its reverse once. For example, (0,2,1)
    // gives 0→2 and (0,3,2) gives 2→0. The second reader therefore counts 0 open edges.
    return {{p[0], p[2], p[1]}, {p[0], p[1], p[3]}, {p[0], p[3], p[2]}, {p[1], p[2], p[3]}};
}

void add_objects(PackageOutput& package, const std::vector<std::vector<Corners>>& objects) {
    // Instances are numbered from 1 because the counter is raised before an object's first
    // triangle. That is why the reader test expects instance_number i / 4 + 1 and the build lists
    // objects '1' and '2'.
    unsigned long long instance = 0;
    for (const std::vector<Corners>& object : objects) {
        ++instance;
        for (const Corners& c : object) {
            // Copies the std::array corners into the plain float[3][3] that add_package_triangle
            // takes.
            const float corners[3][3] = {{c[0][0], c[0][1], c[0][2]},
                                         {c[1][0], c[1][1], c[1][2]},
                                         {c[2][0], c[2][1], c[2][2]}};
            add_package_triangle(package, corners, instance);
        }
    }
}

// The objects' package, beside the model that `parts` names, if any.
// `restarted`: the objects written, then the package started again and
// written in full, as a lost bet's pass is followed by the refined one.
std::string package_of(const std::vector<std::vector<Corners>>& objects, std::string_view unit,
                       const ObjectParts& parts = {}, bool restarted = false) {
    std::string bytes;
    // The capture writer appends to bytes only as its 4096-byte buffer fills or is flushed, so
    // bytes is incomplete until flush_writer runs.
    ByteWriter out = make_capture_writer(bytes, 1 << 12);
    auto package = std::make_unique<PackageOutput>();
    package->parts = parts;
    std::vector<char> scratch(1 << 12);
    start_package(*package, out, unit, "two & more", scratch.data(), scratch.size());
    // When restarted, a whole first pass is written and flushed, and its bytes are thrown away.
    // Then start_package runs again on the same PackageOutput and parts. The caller compares the
    // result with a single pass, so start_package must reset everything the first pass left
    // behind.
    if (restarted) {
        add_objects(*package, objects);
        flush_writer(out);
        bytes.clear();
        start_package(*package, out, unit, "two & more", scratch.data(), scratch.size());
    }
    add_objects(*package, objects);
    // finish_package returns 0 when the package was finished without an error.
    EXPECT_EQ(finish_package(*package), 0);
    // The flush must come after finish_package, or the end of the archive would still sit in the
    // writer's buffer and be missing from bytes.
    flush_writer(out);
    return bytes;
}

// What a second reader finds: the parts, the content types, the model's
// relationship and unit, each object's counts, points written twice and
// edges not matched by their reverse exactly once.
const char* const python_check = R"(
import sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(sorted(z.namelist()))
ct = ET.fromstring(z.read('[Content_Types].xml'))
print(sorted((d.get('Extension'), d.get('ContentType')) for d in ct))
rels = ET.fromstring(z.read('_rels/.rels'))
print([(r.get('Target'), r.get('Type')) for r in rels])
ns = {'m': 'http://schemas.microsoft.com/3dmanufacturing/core/2015/02'}
model = ET.fromstring(z.read('3D/3dmodel.model'))
print(model.get('unit'), model.find('m:metadata', ns).text)
for o in model.findall('m:resources/m:object', ns):
    points = [tuple(v.get(a) for a in 'xyz') for v in o.findall('m:mesh/m:vertices/m:vertex', ns)]
    tris = [tuple(int(t.get(a)) for a in ('v1', 'v2', 'v3'))
            for t in o.findall('m:mesh/m:triangles/m:triangle', ns)]
    edges = {}
    for a, b, c in tris:
        for e in ((a, b), (b, c), (c, a)):
            edges[e] = edges.get(e, 0) + 1
    open_edges = sum(1 for (a, b), n in edges.items() if n != 1 or edges.get((b, a)) != 1)
    print(o.get('id'), len(points), len(tris), len(points) - len(set(points)), open_edges)
print([i.get('objectid') for i in model.findall('m:build/m:item', ns)])
)";

// What the second reader says of a package's bytes.
std::string second_reading(const std::string& bytes) {
    // The Python script opens the package by path, so the bytes go to a scratch file with a .3mf
    // suffix.
    ScratchFile file(".3mf");
    write_file(file.path, bytes);
    const PythonRun run = run_python(python_check, {file.path.string()});
    // A nonzero status means the script failed, for example when testzip found a bad entry or an
    // XML part did not parse. The script's output is shown with the failure.
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
}

TEST(Package, ASecondReaderFindsTheIndexedMeshClosed) {
    // The test is skipped, with the reason python_unavailable gives, when no Python can run the
    // check.
    if (const std::string why = python_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // Each object reports 4 points, 4 triangles, 0 points written twice and 0 open edges. So each
    // tetrahedron's shared corners are written once and indexed, and each body is closed. The
    // title comes back as "two & more", so the writer escaped the ampersand in the XML.
    EXPECT_EQ(second_reading(package_of({tetrahedron(0), tetrahedron(5)}, "millimeter")),
              "['3D/3dmodel.model', '[Content_Types].xml', '_rels/.rels']\n"
              "[('model', 'application/vnd.ms-package.3dmanufacturing-3dmodel+xml'), ('rels', "
              "'application/vnd.openxmlformats-package.relationships+xml')]\n"
              "[('/3D/3dmodel.model', "
              "'http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel')]\n"
              "millimeter two & more\n"
              "1 4 4 0 0\n"
              "2 4 4 0 0\n"
              "['1', '2']\n");
}

// A tetrahedron held as a model is: its four points, its facets by index.
ModelMesh held_tetrahedron(float size) {
    ModelMesh mesh;
    // The same shape as tetrahedron(0), scaled by size, with the same winding but given by index
    // into points.
    mesh.points = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}};
    mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    return mesh;
}

// Beside a model, the part's objects (two instances of a 3MF input) go
// into the model's one object after its triangles, and the metadata of
// the object's parts names both, with their ranges and types, as
// PrusaSlicer writes them; a second reader finds one object, both
// bodies closed, and the model's corner at 0 0 0 written again for the
// part's: the two share no point.
TEST(Package, BesideAModelOneObjectOfTwoParts) {
    if (const std::string why = python_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const ModelMesh model = held_tetrahedron(3);
    struct Case {
        bool part_cuts;
        const char* type;
    };
    // The same package is built twice: once with the part as a ModelPart, and once with part_cuts
    // set so that it is written as a NegativeVolume.
    for (const Case c : {Case{false, "ModelPart"}, Case{true, "NegativeVolume"}}) {
        SCOPED_TRACE(c.type);
        // Given in aggregate order: the held model, the name written for the model and its object,
        // the part's name, and whether the part cuts.
        const ObjectParts parts{&model, "mug & co.stl", "label.stl", c.part_cuts};
        const std::string bytes = package_of({tetrahedron(0), tetrahedron(5)}, "millimeter", parts);
        // The line "1 12 12 1 0" reads as follows. There is one object with 12 points: the model's
        // 4, then 4 from each tetrahedron. It has 12 triangles. One point, the corner at 0 0 0
        // shared by the model and tetrahedron(0), is written twice. No edge is open. The config
        // entry also adds a 'config' content type.
        EXPECT_EQ(second_reading(bytes),
                  "['3D/3dmodel.model', 'Metadata/Slic3r_PE_model.config', "
                  "'[Content_Types].xml', '_rels/.rels']\n"
                  "[('config', 'text/xml'), "
                  "('model', 'application/vnd.ms-package.3dmanufacturing-3dmodel+xml'), ('rels', "
                  "'application/vnd.openxmlformats-package.relationships+xml')]\n"
                  "[('/3D/3dmodel.model', "
                  "'http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel')]\n"
                  "millimeter two & more\n"
                  "1 12 12 1 0\n"
                  "['1']\n");
        // The tool's own ZIP reader returns entries in archive order, and the config is the fourth
        // of the four.
        const ReadBack read = read_archive_memory(bytes);
        ASSERT_EQ(read.fault, ZipFault::none);
        ASSERT_EQ(read.entries.size(), 4u);
        EXPECT_EQ(read.entries[3].first, "Metadata/Slic3r_PE_model.config");
        // Both volumes end alike: an identity matrix and zero for every repair count.
        const std::string volume_end =
            "   <metadata type=\"volume\" key=\"matrix\" value=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 "
            "1\"/>\n"
            "   <mesh edges_fixed=\"0\" degenerate_facets=\"0\" facets_removed=\"0\" "
            "facets_reversed=\"0\" backwards_edges=\"0\"/>\n"
            "  </volume>\n";
        // firstid and lastid are inclusive triangle ranges within the one object. The held model's
        // 4 triangles are 0 to 3, and the part's 8 triangles from two tetrahedra are 4 to 11. The
        // names are escaped as &amp; inside the attribute values.
        EXPECT_EQ(read.entries[3].second,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n"
                  " <object id=\"1\" instances_count=\"1\">\n"
                  "  <metadata type=\"object\" key=\"name\" value=\"mug &amp; co.stl\"/>\n"
                  "  <volume firstid=\"0\" lastid=\"3\">\n"
                  "   <metadata type=\"volume\" key=\"name\" value=\"mug &amp; co.stl\"/>\n"
                  "   <metadata type=\"volume\" key=\"volume_type\" value=\"ModelPart\"/>\n" +
                      volume_end +
                      "  <volume firstid=\"4\" lastid=\"11\">\n"
                      "   <metadata type=\"volume\" key=\"name\" value=\"label.stl\"/>\n"
                      "   <metadata type=\"volume\" key=\"volume_type\" value=\"" +
                      c.type + "\"/>\n" + volume_end + " </object>\n</config>\n");
        // A pass given up and started again leaves no trace.
        EXPECT_EQ(package_of({tetrahedron(0), tetrahedron(5)}, "millimeter", parts, true), bytes);
    }
}

// A part that wrote no triangle has no range: the metadata names the
// model alone, and without a model the package is as it always was.
TEST(Package, BesideAModelAPartOfNoTrianglesIsLeftOut) {
    const ModelMesh model = held_tetrahedron(3);
    // No objects are given, so the part writes no triangle while the model still holds its 4.
    // part_cuts keeps its default.
    const ReadBack read =
        read_archive_memory(package_of({}, "millimeter", {&model, "mug.stl", "label.stl"}));
    ASSERT_EQ(read.fault, ZipFault::none);
    ASSERT_EQ(read.entries.size(), 4u);
    const std::string& config = read.entries[3].second;
    EXPECT_NE(config.find("<volume firstid=\"0\" lastid=\"3\">"), std::string::npos) << config;
    // A part without triangles gets no volume, so its name appears nowhere in the config.
    EXPECT_EQ(config.find("label.stl"), std::string::npos) << config;
    // Without parts, the archive has three entries, and the first carries no mention of config.
    const ReadBack alone = read_archive_memory(package_of({tetrahedron(0)}, "millimeter"));
    ASSERT_EQ(alone.entries.size(), 3u);
    EXPECT_EQ(alone.entries[0].second.find("config"), std::string::npos);
}

TEST(Package, ReadsBackWhatItWrote) {
    ScratchFile file(".3mf");
    // The second tetrahedron is offset by 0.1f, so non-integer coordinates must survive the trip
    // through text bit for bit.
    const std::vector<std::vector<Corners>> objects = {tetrahedron(0), tetrahedron(0.1f)};
    // The package is written in inches, so the read below must report the unit without converting
    // the coordinates. The facets are compared with the raw values written.
    write_file(file.path, package_of(objects, "inch"));
    const int fd = open_for_reading(file.path.string().c_str());
    ASSERT_GE(fd, 0);
    auto package = std::make_unique<PackageInput>();
    PackageFault fault;
    // On failure, the fault kind is printed as a number.
    ASSERT_TRUE(open_package(*package, fd, fault)) << static_cast<int>(fault.kind);
    EXPECT_EQ(model_unit_name(package->model.structure.unit), "inch");
    for (int pass = 0; pass < 2; ++pass) { // read twice, as a refined run does
        SCOPED_TRACE(pass);
        if (pass > 0) {
            // After the first pass, restart_package must bring the reader back to the first facet
            // of the first object.
            ASSERT_TRUE(restart_package(*package, fault));
        }
        std::size_t i = 0;
        Facet facet;
        ModelRead read;
        while ((read = read_package_facet(*package, facet, fault)) == ModelRead::facet) {
            // Guards the objects lookup below, so that an extra facet stops the test instead of
            // indexing past the 8 facets written.
            ASSERT_LT(i, 8u);
            // Facets come back in the order written: facet i is facet i % 4 of tetrahedron i / 4.
            const Corners& wanted = objects[i / 4][i % 4];
            for (std::size_t v = 0; v < 3; ++v) {
                EXPECT_EQ(facet.vertices[v].x, wanted[v][0]);
                EXPECT_EQ(facet.vertices[v].y, wanted[v][1]);
                EXPECT_EQ(facet.vertices[v].z, wanted[v][2]);
            }
            EXPECT_EQ(package->model.instance_number, i / 4 + 1);
            ++i;
        }
        // The loop must stop at ModelRead::end, not at a fault, and only after exactly 8 facets.
        EXPECT_EQ(read, ModelRead::end);
        EXPECT_EQ(i, 8u);
    }
    // The package is closed first, then the descriptor, which the test opened and closes itself.
    close_package(*package);
    close_file(fd);
}

TEST(Package, NamesWhatIsMissingOrDamaged) {
    struct Case {
        const char* name;
        std::string bytes;
        PackageFaultKind kind;
        ZipFault zip = ZipFault::none;
    };
    const std::string good = package_of({tetrahedron(0)}, "millimeter");
    // Half an archive keeps its start but loses what follows, and the reader reports this as
    // cut_short.
    std::string cut = good.substr(0, good.size() / 2);
    // Each damaged input is named by a PackageFaultKind. The ZipFault is set only for the two
    // faults found in the archive itself and stays none for the others.
    const Case cases[] = {
        {"not a ZIP", "solid not a package\n", PackageFaultKind::zip, ZipFault::not_a_zip},
        {"cut short", cut, PackageFaultKind::zip, ZipFault::cut_short},
        {"no model", write_archive({{"[Content_Types].xml", "<Types/>"}, {"readme.txt", "hi"}}),
         PackageFaultKind::no_model},
        {"a model that is not XML", write_archive({{"3D/3dmodel.model", "<model"}}),
         PackageFaultKind::model},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFile file(".3mf");
        write_file(file.path, c.bytes);
        const int fd = open_for_reading(file.path.string().c_str());
        ASSERT_GE(fd, 0);
        auto package = std::make_unique<PackageInput>();
        PackageFault fault;
        EXPECT_FALSE(open_package(*package, fd, fault));
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.zip, c.zip);
        // close_package is called even after a failed open, so it must accept a package that never
        // opened.
        close_package(*package);
        close_file(fd);
    }
}

// Declares the production namespace as p, which the build item's p:path below needs.
const std::string core_model_head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" "
    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\" "
    "xmlns:p=\"http://schemas.microsoft.com/3dmanufacturing/production/2015/06\">";

// The smallest mesh a reader should accept: three points and one triangle over them.
const std::string one_triangle = "<mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/>"
                                 "<vertex x=\"1\" y=\"0\" z=\"0\"/><vertex x=\"0\" y=\"1\" "
                                 "z=\"0\"/></vertices><triangles><triangle v1=\"0\" v2=\"1\" "
                                 "v3=\"2\"/></triangles></mesh>";

// A package's relationships to model parts.
std::string relationships_to(const std::vector<std::string>& targets,
                             const std::string& doctype = "") {
    // An optional document type is placed right after the XML declaration, so that a test can
    // check that relationships carrying one are refused.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doctype +
                       "<Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    int id = 0;
    for (const std::string& target : targets) {
        // Ids run rel0, rel1 and so on, and every target gets the 3D model relationship type.
        text += "<Relationship Target=\"" + target + "\" Id=\"rel" + std::to_string(id++) +
                "\" Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>";
    }
    return text + "</Relationships>";
}

struct Opened {
    bool open = false;
    PackageFault fault;
    std::string part;
    std::size_t facets = 0;
    // end records what stopped the reading loop: ModelRead::end on a clean finish, or the fault
    // value, with the details in fault.
    ModelRead end = ModelRead::end;
};

Opened open_and_read(const std::string& bytes) {
    Opened opened;
    auto package = std::make_unique<PackageInput>();
    // Reads the archive straight from the string, without a file or descriptor.
    opened.open = open_package_memory(*package, bytes, opened.fault);
    if (opened.open) {
        opened.part = package->part;
        Facet facet;
        // Facets are counted until the reader reports anything other than a facet. Any fault lands
        // in opened.fault.
        while ((opened.end = read_package_facet(*package, facet, opened.fault)) ==
               ModelRead::facet) {
            ++opened.facets;
        }
    }
    // The package is closed whether or not the open succeeded.
    close_package(*package);
    return opened;
}

// A part name is decoded to its entry's name, wherever it is written: in
// the relationship and in a path. An entry named with the escapes as
// written is found too.
TEST(Package, FindsPartsByTheirDecodedNames) {
    // The root model has no objects of its own. Its one build item points, through a
    // percent-encoded p:path, to a second model part.
    const std::string root_text = core_model_head +
                                  "<resources/><build><item objectid=\"1\" "
                                  "p:path=\"/3D/Objects/second%20part.model\"/></build></model>";
    const std::string object_text = core_model_head + "<resources><object id=\"1\">" +
                                    one_triangle + "</object></resources><build/></model>";
    // In the first package the entries are named with a plain space. In the second they are named
    // with %20, exactly as written in the relationship and the path. Both must open and yield the
    // one triangle.
    const std::vector<std::pair<std::string, std::vector<NamedBytes>>> packages = {
        {"decoded entries",
         {{"_rels/.rels", relationships_to({"/3D/my%20model.model"})},
          {"3D/my model.model", root_text},
          {"3D/Objects/second part.model", object_text}}},
        {"entries named as written",
         {{"_rels/.rels", relationships_to({"/3D/my%20model.model"})},
          {"3D/my%20model.model", root_text},
          {"3D/Objects/second%20part.model", object_text}}},
    };
    for (const auto& [name, entries] : packages) {
        SCOPED_TRACE(name);
        const Opened opened = open_and_read(write_archive(entries));
        ASSERT_TRUE(opened.open) << static_cast<int>(opened.fault.kind) << " "
                                 << static_cast<int>(opened.fault.model.kind);
        // The single facet can only come from the second part, so the p:path reference was
        // followed.
        EXPECT_EQ(opened.facets, 1u);
        EXPECT_EQ(opened.end, ModelRead::end);
    }
}

TEST(Package, RefusesWhatLeavesTheModelInDoubt) {
    const std::string model = core_model_head + "<resources><object id=\"1\">" + one_triangle +
                              "</object></resources><build><item objectid=\"1\"/></build></model>";
    // An object whose mesh has no points and no triangles. This passes the open, and it is refused
    // only when reading reaches the end.
    const std::string empty_mesh = core_model_head +
                                   "<resources><object id=\"1\"><mesh><vertices/><triangles/>"
                                   "</mesh></object></resources><build><item objectid=\"1\"/>"
                                   "</build></model>";
    struct Case {
        const char* name;
        std::vector<NamedBytes> entries;
        PackageFaultKind kind;
        bool opens = false; // the fault comes at the end of the first pass
    };
    // The cases are two different model targets, a document type in the relationships, a build
    // naming nothing, and meshes without a triangle. Only the last opens before it fails.
    const Case cases[] = {
        {"two models",
         {{"_rels/.rels", relationships_to({"/3D/a.model", "/3D/b.model"})},
          {"3D/a.model", model},
          {"3D/b.model", model}},
         PackageFaultKind::two_models},
        {"a document type in the relationships",
         {{"_rels/.rels", relationships_to({"/3D/a.model"}, "<!DOCTYPE Relationships>")},
          {"3D/a.model", model}},
         PackageFaultKind::relationships_doctype},
        {"a build of nothing",
         {{"3D/3dmodel.model", core_model_head + "<resources/><build/></model>"}},
         PackageFaultKind::no_mesh},
        {"meshes without a triangle",
         {{"3D/3dmodel.model", empty_mesh}},
         PackageFaultKind::no_mesh,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Opened opened = open_and_read(write_archive(c.entries));
        EXPECT_EQ(opened.open, c.opens);
        EXPECT_EQ(opened.fault.kind, c.kind);
        if (c.opens) {
            // In the case that opens, the fault shows up as the result of the first pass's last
            // read, not at open.
            EXPECT_EQ(opened.end, ModelRead::fault);
        }
    }
    // The same target twice is one model.
    const Opened once = open_and_read(
        write_archive({{"_rels/.rels", relationships_to({"/3D/a.model", "/3D/A.model"})},
                       {"3D/a.model", model}}));
    // Targets that differ only in letter case count as one model, and the single lower-case entry
    // serves both.
    EXPECT_TRUE(once.open);
    EXPECT_EQ(once.facets, 1u);
}

} // namespace
} // namespace tubewrap
