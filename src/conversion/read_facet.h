// Reading the next facet, overloaded on each form's reader, so that the
// loops over facets are written once for every form.
#pragma once

#include "stl/ascii/ascii_reader.h"
#include "stl/binary/binary_reader.h"
#include "threemf/package_input.h"

#include <utility>

namespace tubewrap {

inline FacetReadStatus read_facet(AsciiReader& reader, Facet& facet, FacetProgress& progress,
                                  InputFault& fault) {
    return read_ascii_facet(reader, facet, progress, fault);
}

inline FacetReadStatus read_facet(BinaryReader& reader, Facet& facet, FacetProgress& progress,
                                  InputFault& fault) {
    return read_binary_facet(reader, facet, progress, fault);
}

// A 3MF package's facets, each of an instance of an object of its build.
struct PackageReader {
    PackageInput* package = nullptr; // opened
    unsigned long long taken = 0;    // facets given
    PackageFault fault;              // kept here, not made for each facet
};

inline FacetReadStatus read_facet(PackageReader& reader, Facet& facet, FacetProgress& progress,
                                  InputFault& fault) {
    switch (read_package_facet(*reader.package, facet, reader.fault)) {
    case ModelRead::facet:
        ++reader.taken;
        progress.header_read = true;
        progress.vertices_read = 3;
        return FacetReadStatus::facet;
    case ModelRead::end:
        return FacetReadStatus::end;
    case ModelRead::fault:
        break;
    }
    fault = {};
    fault.kind = FaultKind::package;
    fault.package = std::move(reader.fault);
    return FacetReadStatus::fault;
}

} // namespace tubewrap
