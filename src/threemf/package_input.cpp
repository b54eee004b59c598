#include "threemf/package_input.h"

#include "package/part_name.h"

#include <expat.h>

#include <cerrno>
#include <cstring>

namespace tubewrap {

namespace {

constexpr std::string_view relationships_part = "_rels/.rels";
constexpr std::string_view model_relationship =
    "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";
constexpr std::string_view usual_model_part = "3D/3dmodel.model";

long read_model_bytes(void* context, char* bytes, std::size_t size) {
    auto& package = *static_cast<PackageInput*>(context);
    const std::size_t got = read_entry(package.entry, bytes, size);
    if (got == 0 && package.entry.fault != ZipFault::none) {
        return -(package.entry.error != 0 ? package.entry.error : EIO);
    }
    return static_cast<long>(got);
}

// The entry of a part name: decoded, as part names are written, or, where
// that finds none, as written, since some writers name their entries so.
ZipFault find_part_entry(ZipArchive& archive, std::string_view name, ZipEntry& entry) {
    std::string decoded;
    if (part_entry_name(name, decoded) && decoded != name) {
        const ZipFault found = find_entry(archive, decoded, entry, NameMatch::ignoring_ascii_case);
        if (found != ZipFault::no_such_entry) {
            return found;
        }
    }
    if (name.starts_with('/')) {
        name.remove_prefix(1);
    }
    return find_entry(archive, name, entry, NameMatch::ignoring_ascii_case);
}

int open_model_part(void* context, std::size_t part, std::string_view name) {
    auto& package = *static_cast<PackageInput*>(context);
    if (package.parts.size() <= part) {
        package.parts.resize(part + 1);
    }
    PackageInput::FoundPart& found = package.parts[part];
    if (!found.found) {
        const ZipFault looked = find_part_entry(package.archive, name, found.entry);
        if (looked == ZipFault::no_such_entry) {
            return ENOENT;
        }
        if (looked != ZipFault::none) {
            return package.archive.error != 0 ? package.archive.error : EIO;
        }
        found.found = true;
    }
    if (!open_entry(package.entry, package.archive, found.entry)) {
        return package.entry.error != 0 ? package.entry.error : EIO;
    }
    return 0;
}

// The package's relationships to its model: their targets, each once.
struct RelationshipSearch {
    XML_Parser parser = nullptr;
    std::vector<std::string> targets;
    bool doctype = false;
};

void XMLCALL relationship_element(void* context, const XML_Char* name,
                                  const XML_Char** attributes) {
    auto& search = *static_cast<RelationshipSearch*>(context);
    const std::string_view element(name);
    if (element != "Relationship" && !element.ends_with(":Relationship")) {
        return;
    }
    const XML_Char* type = nullptr;
    const XML_Char* target = nullptr;
    bool external = false;
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
        if (std::strcmp(a[0], "Type") == 0) {
            type = a[1];
        } else if (std::strcmp(a[0], "Target") == 0) {
            target = a[1];
        } else if (std::strcmp(a[0], "TargetMode") == 0) {
            external = std::strcmp(a[1], "External") == 0;
        }
    }
    if (type == nullptr || target == nullptr || external || type != model_relationship) {
        return;
    }
    const std::string_view part = target[0] == '/' ? target + 1 : target;
    for (const std::string& known : search.targets) {
        if (same_name_ignoring_case(known, part)) {
            return;
        }
    }
    search.targets.emplace_back(part);
}

// The relationships part is XML like a model, with the same reason to
// refuse a document type.
void XMLCALL relationships_doctype(void* context, const XML_Char* /*name*/,
                                   const XML_Char* /*system*/, const XML_Char* /*public_id*/,
                                   int /*has_internal_subset*/) {
    auto& search = *static_cast<RelationshipSearch*>(context);
    search.doctype = true;
    XML_StopParser(search.parser, XML_FALSE);
}

// The model parts the package's relationships name: none where they name
// none or cannot be read.
RelationshipSearch related_model_parts(PackageInput& package) {
    RelationshipSearch search;
    ZipEntry rels;
    if (find_entry(package.archive, relationships_part, rels, NameMatch::ignoring_ascii_case) !=
        ZipFault::none) {
        return search;
    }
    ZipEntryReader reader;
    if (!open_entry(reader, package.archive, rels)) {
        return search;
    }
    search.parser = XML_ParserCreate(nullptr);
    if (search.parser == nullptr) {
        return search;
    }
    XML_SetUserData(search.parser, &search);
    XML_SetStartElementHandler(search.parser, relationship_element);
    XML_SetStartDoctypeDeclHandler(search.parser, relationships_doctype);
    char bytes[4096];
    for (;;) {
        const std::size_t got = read_entry(reader, bytes, sizeof bytes);
        if (XML_Parse(search.parser, bytes, static_cast<int>(got), got == 0) == XML_STATUS_ERROR ||
            got == 0) {
            break;
        }
    }
    XML_ParserFree(search.parser);
    search.parser = nullptr;
    return search;
}

bool fail_zip(PackageFault& fault, ZipFault zip, int error) {
    fault.kind = PackageFaultKind::zip;
    fault.zip = zip;
    fault.error = error;
    return false;
}

// A model fault, or the fault of the entry that holds the part, which
// the model reader sees only as a failed read.
bool fail_model(PackageInput& package, PackageFault& fault) {
    if (package.entry.fault != ZipFault::none) {
        return fail_zip(fault, package.entry.fault, package.entry.error);
    }
    fault.kind = PackageFaultKind::model;
    fault.part = fault.model.part;
    return false;
}

// The model found and its structure read, once the archive is open.
bool open_opened_package(PackageInput& package, PackageFault& fault) {
    // 1. The relationship names the model; a package without one is still
    //    read where its model has the usual name. Two are two parts, of
    //    which neither can be told for the one to make.
    const RelationshipSearch search = related_model_parts(package);
    if (search.doctype) {
        fault.kind = PackageFaultKind::relationships_doctype;
        return false;
    }
    if (search.targets.size() > 1) {
        fault.kind = PackageFaultKind::two_models;
        fault.part = search.targets[0];
        fault.other = search.targets[1];
        return false;
    }
    // 2. Its entry, under the name it is found by.
    package.parts.assign(1, {});
    ZipEntry& root = package.parts[0].entry;
    std::string part = search.targets.empty() ? "" : search.targets[0];
    ZipFault found =
        part.empty() ? ZipFault::no_such_entry : find_part_entry(package.archive, part, root);
    if (found == ZipFault::no_such_entry) {
        part = usual_model_part;
        found = find_entry(package.archive, part, root, NameMatch::ignoring_ascii_case);
    }
    if (found == ZipFault::no_such_entry) {
        fault.kind = PackageFaultKind::no_model;
        return false;
    }
    if (found != ZipFault::none) {
        return fail_zip(fault, found, package.archive.error);
    }
    package.parts[0].found = true;
    package.part = part;
    // 3. The structure of the root and the parts it names.
    if (!open_model(package.model, {&package, read_model_bytes, open_model_part}, part,
                    fault.model)) {
        return fail_model(package, fault);
    }
    if (package.model.structure.instances == 0) {
        fault.kind = PackageFaultKind::no_mesh;
        return false;
    }
    package.facets_in_pass = 0;
    return true;
}

} // namespace

bool open_package(PackageInput& package, int fd, PackageFault& fault) {
    if (!open_zip(package.archive, fd)) {
        return fail_zip(fault, package.archive.fault, package.archive.error);
    }
    return open_opened_package(package, fault);
}

bool open_package_memory(PackageInput& package, std::string_view bytes, PackageFault& fault) {
    if (!open_zip_memory(package.archive, bytes)) {
        return fail_zip(fault, package.archive.fault, package.archive.error);
    }
    return open_opened_package(package, fault);
}

ModelRead read_package_facet(PackageInput& package, Facet& facet, PackageFault& fault) {
    const ModelRead read = read_model_facet(package.model, facet, fault.model);
    switch (read) {
    case ModelRead::facet:
        ++package.facets_in_pass;
        break;
    case ModelRead::end:
        if (package.facets_in_pass == 0) { // meshes without a triangle
            fault.kind = PackageFaultKind::no_mesh;
            return ModelRead::fault;
        }
        break;
    case ModelRead::fault:
        fail_model(package, fault);
        break;
    }
    return read;
}

bool restart_package(PackageInput& package, PackageFault& fault) {
    package.facets_in_pass = 0;
    return restart_model(package.model, fault.model) || fail_model(package, fault);
}

void close_package(PackageInput& package) {
    close_model(package.model);
}

} // namespace tubewrap
