// The text form's reader, one step at a time: facets by position (the
// words are read, not checked), numbers by the exact rule, until the end
// marker, or through every solid that follows it. Faults are given by line.
#pragma once

#include "io/byte_reader.h"
#include "stl/facet.h"
#include "stl/facet_reading.h"
#include "stl/stl_fault.h"
#include "stl/token.h"

#include <string_view>

namespace tubewrap {

struct AsciiReader {
    ByteReader* in = nullptr;
    // Set before opening: an end marker followed by the solid keyword
    // opens the next solid, whose facets then follow, rather than ending
    // the read (files put one after another hold several solids).
    bool every_solid = false;
    // The words a caller may echo: after opening, the solid keyword in
    // `first`; after each facet, its header's two words; at the end, the
    // marker and its name (the previous header's second word where the
    // marker has none). Reading every solid, the name is skipped with the
    // rest of the marker's line, so `second` keeps the last header's word.
    Token first, second;
    long long vertex_lines[3] = {}; // where each vertex of the last facet ended
    unsigned long long solids = 0;  // opened so far
};

// Reads the first word; the rest of the first line is the solid's name.
bool open_ascii_stl(AsciiReader& reader, StlFault& fault);

FacetReadStatus read_ascii_facet(AsciiReader& reader, Facet& facet, FacetProgress& progress,
                                 StlFault& fault);

inline bool is_end_marker(std::string_view token) {
    return token == "endsolid" || token == "ENDSOLID";
}

inline bool is_solid_keyword(std::string_view token) {
    return token == "solid" || token == "SOLID";
}

} // namespace tubewrap
