// Reading the next facet, overloaded on each form's reader, so that the
// loops over facets are written once for both forms.
#pragma once

#include "stl/ascii/ascii_reader.h"
#include "stl/binary/binary_reader.h"

namespace tubewrap {

inline FacetReadStatus read_facet(AsciiReader& reader, Facet& facet, FacetProgress& progress,
                                  InputFault& fault) {
    return read_ascii_facet(reader, facet, progress, fault);
}

inline FacetReadStatus read_facet(BinaryReader& reader, Facet& facet, FacetProgress& progress,
                                  InputFault& fault) {
    return read_binary_facet(reader, facet, progress, fault);
}

} // namespace tubewrap
