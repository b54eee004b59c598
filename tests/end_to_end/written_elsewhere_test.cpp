// Inputs as other programs write them: 3MF packages the way slicers save
// projects (objects in other model parts, named by the production
// extension's paths), part names with escapes, the core format's faults
// that the 3MF Consortium's conformance cases hold, and files that are
// not STL at all. Each case runs the built tool with an earlier result in
// the folder: one that must be read gives exit 0 and the bytes of its
// near twin written plainly, one that must be refused gives exit 1, its
// one line and the folder as it was, beside a near twin that is read.
#include "end_to_end/package_fixtures.h"
#include "end_to_end/tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tubewrap {

namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

const std::string core_namespace =
    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"";
const std::string production_namespace =
    "xmlns:p=\"http://schemas.microsoft.com/3dmanufacturing/production/2015/06\"";

// A model's text: its head (unit millimetre), then `body`.
std::string model_of(const std::string& body, const std::string& attributes = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" " +
           core_namespace + " " + production_namespace + attributes + ">\n" + body + "\n</model>\n";
}

std::string mesh_object(int id, const std::string& type = "model") {
    return "<object id=\"" + std::to_string(id) + "\" type=\"" + type + "\">" + tetrahedron_mesh +
           "</object>\n";
}

// The parts of a package: its content types, the relationship to
// `root_name`, the root's text and the others.
Parts package_parts(const std::string& root, const Parts& others = {},
                    const std::string& root_name = "3D/3dmodel.model",
                    const std::string& target = "/3D/3dmodel.model") {
    std::string rels = relationships;
    rels.replace(rels.find("/3D/3dmodel.model"), 17, target);
    Parts parts = {
        {"[Content_Types].xml", content_types}, {"_rels/.rels", rels}, {root_name, root}};
    parts.insert(parts.end(), others.begin(), others.end());
    return parts;
}

// The project layout the common slicers save: the root holds an object
// of components, each a mesh object of 3D/Objects/object_1.model, and the
// build places it; the other part's build is empty.
const std::string moved = "transform=\"1 0 0 0 1 0 0 0 1 20 0 0\"";
const std::string raised = "transform=\"1 0 0 0 1 0 0 0 1 0 5 2\"";

Parts slicer_project(const std::string& path = "/3D/Objects/object_1.model",
                     const std::string& entry = "3D/Objects/object_1.model",
                     const std::string& root_target = "/3D/3dmodel.model",
                     const std::string& root_entry = "3D/3dmodel.model") {
    const std::string root =
        model_of("<resources><object id=\"3\" type=\"model\"><components>\n"
                 "<component p:path=\"" +
                     path + "\" objectid=\"1\" " + raised +
                     "/>\n"
                     "<component p:path=\"" +
                     path + "\" objectid=\"2\"/>\n" +
                     "</components></object></resources>\n<build><item objectid=\"3\" " + moved +
                     "/></build>",
                 " requiredextensions=\"p\"");
    const std::string objects =
        model_of("<resources>" + mesh_object(1) + mesh_object(2) + "</resources><build/>",
                 " requiredextensions=\"p\"");
    return package_parts(root, {{entry, objects}}, root_entry, root_target);
}

// The same objects and transforms in the root part alone.
Parts core_project() {
    return package_parts(model_of("<resources>" + mesh_object(1) + mesh_object(2) +
                                  "<object id=\"3\" type=\"model\"><components>\n"
                                  "<component objectid=\"1\" " +
                                  raised +
                                  "/>\n<component objectid=\"2\"/>\n</components></object>"
                                  "</resources>\n<build><item objectid=\"3\" " +
                                  moved + "/></build>"));
}

// A build of items that name the objects of other parts by paths, each
// part one object, as the consortium's production sample has it.
Parts items_with_paths(const std::string& second_part = "3D/Objects/b.model") {
    const std::string root =
        model_of("<resources/>\n<build>\n"
                 "<item objectid=\"1\" p:path=\"/3D/Objects/a.model\" " +
                     moved +
                     "/>\n"
                     "<item objectid=\"1\" p:path=\"/3D/Objects/b.model\"/>\n</build>",
                 " requiredextensions=\"p\"");
    const std::string part = model_of("<resources>" + mesh_object(1) + "</resources><build/>");
    return package_parts(root, {{"3D/Objects/a.model", part}, {second_part, part}});
}

Parts items_in_root() {
    return package_parts(model_of("<resources>" + mesh_object(1) + mesh_object(2) +
                                  "</resources>\n<build>\n<item objectid=\"1\" " + moved +
                                  "/>\n<item objectid=\"2\"/>\n</build>"));
}

// A core model of one mesh object placed by one item, with `extra` in its
// resources and attributes on its model element.
Parts plain(const std::string& extra = "", const std::string& attributes = "",
            const std::string& item = "<item objectid=\"1\"/>") {
    return package_parts(model_of("<resources>" + mesh_object(1) + extra + "</resources>\n<build>" +
                                      item + "</build>",
                                  attributes));
}

struct Case {
    std::string name;
    Parts parts;
    // After "tubewrap: part.3mf: " for a refusal; "" where the part is read.
    std::string said;
    // The near twin: read, and where the case is read too, to the same bytes.
    Parts twin;
};

std::vector<Case> cases() {
    const std::string beam_lattice =
        " xmlns:b=\"http://schemas.microsoft.com/3dmanufacturing/beamlattice/2017/02\"";
    const std::string materials =
        " xmlns:m=\"http://schemas.microsoft.com/3dmanufacturing/material/2015/02\"";
    Parts two_models = plain();
    two_models[1].second.replace(two_models[1].second.find("</Relationships>"), 16,
                                 "<Relationship Target=\"/3D/second.model\" Id=\"rel1\" "
                                 "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/"
                                 "3dmodel\"/></Relationships>");
    two_models.emplace_back("3D/second.model", two_models[2].second);
    Parts dtd = plain();
    dtd[2].second.insert(dtd[2].second.find("<model"), "<!DOCTYPE model [<!ENTITY e \"e\">]>\n");
    return {
        // Read: the production extension, and escapes in part names.
        {"components in another part, as slicers save projects", slicer_project(), "",
         core_project()},
        {"build items naming other parts", items_with_paths(), "", items_in_root()},
        {"escaped part names",
         slicer_project("/3D/Objects/object%201.model", "3D/Objects/object 1.model",
                        "/3D/my%20model.model", "3D/my model.model"),
         "", core_project()},
        {"faults of the materials extension pass",
         plain("<m:colorgroup id=\"5\"><m:color/></m:colorgroup>", materials,
               "<item objectid=\"1\"/>"),
         "", plain()},
        // Refused: the production extension's faults.
        {"a part the package lacks",
         {items_with_paths("3D/Objects/c.model")},
         "3D/3dmodel.model:6: the model names the part 3D/Objects/b.model, which the 3MF package "
         "does not hold",
         items_with_paths()},
        {"a path outside the root",
         package_parts(model_of("<resources/>\n<build><item objectid=\"2\" "
                                "p:path=\"/3D/Objects/a.model\"/></build>"),
                       {{"3D/Objects/a.model",
                         model_of("<resources>" + mesh_object(1) +
                                  "<object id=\"2\"><components>\n<component objectid=\"1\" "
                                  "p:path=\"/3D/Objects/a.model\"/></components></object>"
                                  "</resources><build/>")}}),
         "3D/Objects/a.model:5: a component names the part 3D/Objects/a.model, but only the root "
         "model may name other parts",
         package_parts(model_of("<resources/>\n<build><item objectid=\"2\" "
                                "p:path=\"/3D/Objects/a.model\"/></build>"),
                       {{"3D/Objects/a.model",
                         model_of("<resources>" + mesh_object(1) +
                                  "<object id=\"2\"><components>\n<component objectid=\"1\"/>"
                                  "</components></object></resources><build/>")}})},
        // Refused: the core's structure, as its conformance cases break it.
        {"no build element",
         package_parts(model_of("<resources>" + mesh_object(1) + "</resources>")),
         "3D/3dmodel.model: the model has no <build> element, which names what to make", plain()},
        {"an object of an invalid type", plain(mesh_object(2, "invalidtype")),
         "3D/3dmodel.model:4: object 2 has the type \"invalidtype\", which is not one 3MF names "
         "(model, solidsupport, support, surface, other)",
         plain(mesh_object(2, "support"))},
        {"a build item of type other",
         plain(mesh_object(2, "other"), "", "<item objectid=\"1\"/>\n<item objectid=\"2\"/>"),
         "3D/3dmodel.model:7: the build places object 2, of the type \"other\", which a build may "
         "not hold",
         plain(mesh_object(2, "other"))},
        {"an empty build", plain("", "", ""), "the 3MF package holds no mesh", plain()},
        {"two models", two_models,
         "the 3MF package's relationships name two 3D models, 3D/3dmodel.model and "
         "3D/second.model, where a package has one",
         plain()},
        {"a document type declaration", dtd,
         "3D/3dmodel.model:2: the model has a document type declaration (<!DOCTYPE>), which 3MF "
         "does not allow and this tool does not accept",
         plain()},
        {"a prefix no namespace declaration binds", plain("<dc:created>2024</dc:created>"),
         "3D/3dmodel.model:4: the element <dc:created> has a prefix that no namespace "
         "declaration binds",
         plain("<dc:created xmlns:dc=\"http://purl.org/dc/terms/\">2024</dc:created>")},
        {"an extension that is not read, required",
         plain("", beam_lattice + " requiredextensions=\"b\""),
         "3D/3dmodel.model:2: the model requires the beam lattice extension, which this tool "
         "does not read",
         plain("", beam_lattice)},
    };
}

TEST(WrittenElsewhereTest, PackagesAreReadOrRefusedForWhatTheyHold) {
    ScratchFolder scratch;
    if (const std::string why = python_missing(scratch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        write_package(folder, "twin.3mf", c.twin);
        write_package(folder, "part.3mf", c.parts);
        write_folder(folder, {{"out.stl", earlier_output}});
        const ToolRun twin = run_command(folder, {"-q", "-r", "50", "twin.3mf", "twin.stl"});
        ASSERT_EQ(twin.exit_status, 0) << twin.errors;
        const FolderContents before = read_folder(folder);
        const ToolRun run = run_command(folder, {"-q", "-r", "50", "part.3mf", "out.stl"});
        if (c.said.empty()) {
            EXPECT_EQ(run.exit_status, 0) << run.errors;
            EXPECT_EQ(run.errors, "");
            FolderContents wanted = before;
            wanted["out.stl"] = twin.folder.at("twin.stl");
            EXPECT_EQ(folder_difference(run.folder, wanted), "");
        } else {
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.errors, "tubewrap: part.3mf: " + c.said + "\n");
            EXPECT_EQ(folder_difference(run.folder, before), "");
        }
    }
}

// Text in another form than STL is named for what it is by the command,
// beside the STL it nearly is; the dialogue, which reads its test.stl as
// STL whatever it holds, says what it always said.
TEST(WrittenElsewhereTest, TextThatIsNotSTLIsNamed) {
    const std::string stl = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                            "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n";
    struct Form {
        std::string name, text, said;
    };
    const Form forms[] = {
        {"OBJ", "# by a modeller\nmtllib part.mtl\no Part\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         "the input is an OBJ file; this tool reads STL and 3MF, so export the part as one of "
         "those"},
        {"a bare model",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" " +
             core_namespace + "><resources>" + mesh_object(1) +
             "</resources><build><item objectid=\"1\"/></build></model>\n",
         "the input is a 3MF model not packed in a 3MF package; export the part as a .3mf "
         "package (or STL), which holds the model with its relationship"},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        ScratchFolder folder;
        write_folder(folder, {{"part.stl", f.text},
                              {"near.stl", "# by hand\n" + stl.substr(stl.find("facet"))},
                              {"out.stl", earlier_output}});
        const FolderContents before = read_folder(folder);
        for (const std::string input : {"part.stl", "-"}) {
            const ToolRun run = run_command(folder, {"-r", "50", input, "out.stl"},
                                            input == "-" ? f.text : std::string());
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.errors,
                      "tubewrap: " + std::string(input == "-" ? "(standard input)" : "part.stl") +
                          ": " + f.said + "\n");
            EXPECT_EQ(folder_difference(run.folder, before), "");
        }
        // Text that begins as OBJ may, but whose first statement is no
        // OBJ's, is read as STL, as it was.
        const ToolRun near = run_command(folder, {"-q", "-r", "50", "near.stl", "out.stl"});
        EXPECT_EQ(near.exit_status, 0) << near.errors;
        EXPECT_NE(near.folder.at("out.stl"), earlier_output);
    }
    ScratchFolder dialogue;
    write_folder(dialogue, {{"test.stl", forms[0].text}});
    const ToolRun typed = run_tool(dialogue, "30\n");
    EXPECT_EQ(typed.exit_status, 1);
    EXPECT_NE(typed.console.find("Input error at line 3: expected a number, found \"o\""),
              std::string::npos)
        << typed.console;
    EXPECT_EQ(typed.folder.count("test3.stl"), 0u);
}

} // namespace

} // namespace tubewrap
