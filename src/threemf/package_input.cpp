#include "threemf/package_input.h"

#include <expat.h>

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

int rewind_model_bytes(void* context) {
    auto& package = *static_cast<PackageInput*>(context);
    return open_entry(package.entry, package.archive, package.model_entry) ? 0 : EIO;
}

struct RelationshipSearch {
    std::string target;
};

void XMLCALL relationship_element(void* context, const XML_Char* name,
                                  const XML_Char** attributes) {
    auto& search = *static_cast<RelationshipSearch*>(context);
    if (!search.target.empty() ||
        std::string_view(name).find("Relationship") == std::string_view::npos) {
        return;
    }
    const XML_Char* type = nullptr;
    const XML_Char* target = nullptr;
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
        if (std::strcmp(a[0], "Type") == 0) {
            type = a[1];
        } else if (std::strcmp(a[0], "Target") == 0) {
            target = a[1];
        }
    }
    if (type != nullptr && target != nullptr && type == model_relationship) {
        search.target = target[0] == '/' ? target + 1 : target;
    }
}

// The model part the package's relationships name, or "" where they name
// none or cannot be read.
std::string related_model_part(PackageInput& package) {
    ZipEntry rels;
    if (find_entry(package.archive, relationships_part, rels, NameMatch::ignoring_ascii_case) !=
        ZipFault::none) {
        return "";
    }
    ZipEntryReader reader;
    if (!open_entry(reader, package.archive, rels)) {
        return "";
    }
    RelationshipSearch search;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) {
        return "";
    }
    XML_SetUserData(parser, &search);
    XML_SetStartElementHandler(parser, relationship_element);
    char bytes[4096];
    for (;;) {
        const std::size_t got = read_entry(reader, bytes, sizeof bytes);
        if (XML_Parse(parser, bytes, static_cast<int>(got), got == 0) == XML_STATUS_ERROR ||
            got == 0) {
            break;
        }
    }
    XML_ParserFree(parser);
    return search.target;
}

bool fail_zip(PackageFault& fault, ZipFault zip, int error) {
    fault.kind = PackageFaultKind::zip;
    fault.zip = zip;
    fault.error = error;
    return false;
}

// The model found and its structure read, once the archive is open.
bool open_opened_package(PackageInput& package, PackageFault& fault) {
    // The relationship names the model; a package without one is still
    // read where its model has the usual name.
    std::string part = related_model_part(package);
    ZipFault found = part.empty() ? ZipFault::no_such_entry
                                  : find_entry(package.archive, part, package.model_entry,
                                               NameMatch::ignoring_ascii_case);
    if (found == ZipFault::no_such_entry) {
        part = usual_model_part;
        found =
            find_entry(package.archive, part, package.model_entry, NameMatch::ignoring_ascii_case);
    }
    if (found == ZipFault::no_such_entry) {
        fault.kind = PackageFaultKind::no_model;
        return false;
    }
    if (found != ZipFault::none) {
        return fail_zip(fault, found, package.archive.error);
    }
    package.part = part;
    if (!open_entry(package.entry, package.archive, package.model_entry)) {
        return fail_zip(fault, package.entry.fault, package.entry.error);
    }
    if (!open_model(package.model, {&package, read_model_bytes, rewind_model_bytes}, fault.model)) {
        if (package.entry.fault != ZipFault::none) { // the part itself is damaged
            return fail_zip(fault, package.entry.fault, package.entry.error);
        }
        fault.kind = PackageFaultKind::model;
        fault.part = part;
        return false;
    }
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
    if (read == ModelRead::fault) {
        if (package.entry.fault != ZipFault::none) {
            fail_zip(fault, package.entry.fault, package.entry.error);
        } else {
            fault.kind = PackageFaultKind::model;
            fault.part = package.part;
        }
    }
    return read;
}

bool restart_package(PackageInput& package, PackageFault& fault) {
    if (!restart_model(package.model, fault.model)) {
        if (package.entry.fault != ZipFault::none) {
            return fail_zip(fault, package.entry.fault, package.entry.error);
        }
        fault.kind = PackageFaultKind::model;
        fault.part = package.part;
        return false;
    }
    return true;
}

void close_package(PackageInput& package) {
    close_model(package.model);
}

} // namespace tubewrap
