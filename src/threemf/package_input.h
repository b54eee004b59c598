// A 3MF package read as facets: the ZIP opened, the model part found by
// the package's relationship (or at its usual name), and its meshes read
// by the model reader, straight from the inflating entry.
#pragma once

#include "package/zip_reader.h"
#include "threemf/model_reader.h"
#include "threemf/package_fault.h"

#include <string>
#include <string_view>

namespace tubewrap {

struct PackageInput {
    ZipArchive archive;
    ZipEntry model_entry;
    ZipEntryReader entry;
    ModelReader model;
    std::string part;
};

// Opens the package in the regular file `fd` (kept open by the caller)
// and reads its model's structure; false with the fault.
bool open_package(PackageInput& package, int fd, PackageFault& fault);

// The same over the package's bytes in memory, which outlive it.
bool open_package_memory(PackageInput& package, std::string_view bytes, PackageFault& fault);

// The next facet; end after the last; fault with the fault.
ModelRead read_package_facet(PackageInput& package, Facet& facet, PackageFault& fault);

// From the first facet again.
bool restart_package(PackageInput& package, PackageFault& fault);

void close_package(PackageInput& package);

} // namespace tubewrap
