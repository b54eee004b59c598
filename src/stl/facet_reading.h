// What the readers of every form share: how a read ended, and how far a
// facet got before a fault.
#pragma once

namespace tubewrap {

enum class FacetReadStatus {
    facet, // the facet is filled in
    end,   // the input's facets are all read
    fault, // the fault says what and where
};

// A fault inside a facet keeps what was read before it, so that the bend
// of an earlier vertex is checked first, as a reader that bends as it goes
// would find it.
struct FacetProgress {
    bool header_read = false; // the facet's header and normal were read
    int vertices_read = 0;
};

} // namespace tubewrap
