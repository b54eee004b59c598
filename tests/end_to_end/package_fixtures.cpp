/*
 * Builds 3MF test packages with Python's zipfile instead of the tool's own archive writer.
 * write_package stages each part's bytes in a numbered scratch file, runs the embedded script with
 * the package name followed by (part name, staged file) pairs, and then deletes the staged files.
 * write_model_package adds the fixed content types and root relationship, so callers supply only
 * the model.
 */
#include "end_to_end/package_fixtures.h"

#include <cstdio>
#include <stdexcept>

namespace tubewrap {

namespace {

// A package of the parts, deflated by Python's zipfile.
const char* const package_writer = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(2, len(sys.argv), 2):
        z.writestr(sys.argv[i], open(sys.argv[i + 1], 'rb').read())
)";

} // namespace

// Declares the content types by extension, so every part ending in .rels or .model gets its type
// without a per-part override.
const std::string content_types =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"model\" "
    "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/></Types>\n";

// The single relationship points at /3D/3dmodel.model, the part name write_model_package uses, so
// renaming either one breaks the link.
const std::string relationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>\n";

void write_package(const ScratchFolder& folder, const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& parts) {
    // The script reads the archive name from argv[1] and then steps through argv two at a time, so
    // the name must come before the pairs.
    std::vector<std::string> command = {TUBEWRAP_PYTHON, "-c", package_writer, name};
    FolderContents staged;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Generated names such as part0.staged keep part names like "[Content_Types].xml" or
        // "_rels/.rels" off the file system; the real part name travels only as an argument.
        const std::string staged_name = "part" + std::to_string(i) + ".staged";
        staged[staged_name] = parts[i].second;
        command.push_back(parts[i].first);
        command.push_back(staged_name);
    }
    // The staged files must exist before the run, because the script opens each one by name.
    write_folder(folder, staged);
    const ToolRun packed = run_program(folder, command);
    // The throw skips the cleanup below, so staged files stay in the folder after a failed run.
    if (packed.exit_status != 0) {
        throw std::runtime_error("zipfile could not write " + name + ": " + packed.console +
                                 packed.errors);
    }
    // The result of std::remove is not checked.
    for (const auto& part : staged) {
        std::remove((folder.path + "/" + part.first).c_str());
    }
}

void write_model_package(const ScratchFolder& folder, const std::string& name,
                         const std::string& model) {
    write_package(folder, name,
                  {{"[Content_Types].xml", content_types},
                   {"_rels/.rels", relationships},
                   {"3D/3dmodel.model", model}});
}

const std::string tetrahedron_mesh = "<mesh><vertices>"
                                     "<vertex x=\"0\" y=\"0\" z=\"0\"/>"
                                     "<vertex x=\"4\" y=\"0\" z=\"0\"/>"
                                     "<vertex x=\"0\" y=\"4\" z=\"0\"/>"
                                     "<vertex x=\"0\" y=\"0\" z=\"4\"/>"
                                     "</vertices><triangles>"
                                     "<triangle v1=\"0\" v2=\"2\" v3=\"1\"/>"
                                     "<triangle v1=\"0\" v2=\"1\" v3=\"3\"/>"
                                     "<triangle v1=\"0\" v2=\"3\" v3=\"2\"/>"
                                     "<triangle v1=\"1\" v2=\"2\" v3=\"3\"/>"
                                     "</triangles></mesh>";

} // namespace tubewrap
