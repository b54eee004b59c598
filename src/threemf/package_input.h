// A 3MF package read as facets: the ZIP opened, the root model found by
// the package's relationship (or at its usual name), and the meshes of
// its model parts read by the model reader, straight from the inflating
// entry of each part in turn.
#pragma once

#include "package/zip_reader.h"
#include "threemf/model_reader.h"
#include "threemf/package_fault.h"

#include <string>
#include <string_view>
#include <vector>

namespace tubewrap {

struct PackageInput {
    ZipArchive archive;
    ZipEntryReader entry; // the model part being read
    // Each model part's entry, by the model reader's part number, once found.
    struct FoundPart {
        bool found = false;
        ZipEntry entry;
    };
    std::vector<FoundPart> parts;
    ModelReader model;
    std::string part;                      // the root model's entry name
    unsigned long long facets_in_pass = 0; // given since the first facet
};

// Opens the package in the regular file `fd` (kept open by the caller)
// and reads its model's structure; false with the fault.
bool open_package(PackageInput& package, int fd, PackageFault& fault);

// The same over the package's bytes in memory, which outlive it.
bool open_package_memory(PackageInput& package, std::string_view bytes, PackageFault& fault);

// The next facet, in the model's unit; end after the last; fault with the
// fault, no_mesh where a whole pass gave none.
ModelRead read_package_facet(PackageInput& package, Facet& facet, PackageFault& fault);

// From the first facet again.
bool restart_package(PackageInput& package, PackageFault& fault);

void close_package(PackageInput& package);

} // namespace tubewrap
