// Why an STL input cannot be converted, as its readers and the bend find
// it: what went wrong and where. The front ends turn it into words.
#pragma once

#include "stl/token.h"

namespace tubewrap {

enum class FaultKind {
    input_ends,          // the text ends before its end marker
    read_failed,         // the system could not read the input (error)
    not_a_number,        // a number was expected; `found` holds the word there
    number_out_of_range, // a number's nearest float is infinite
    bend_out_of_range,   // a vertex bends to a point past float range
    normal_not_finite,   // a binary normal is NaN or infinite
    coordinate_not_finite,
    facets_missing,           // a binary input holds `held` of its `declared` facets
    bytes_after_facets,       // a binary input goes on after its `declared` facets
    not_stl,                  // neither text nor long enough for a binary header
    millimetres_out_of_range, // a 3MF point, scaled to millimetres, past float range
    obj_input,                // text that is an OBJ file
    bare_model_input,         // text that is a 3MF model outside a package
};

enum class FaultPlace {
    file,  // the input as a whole
    line,  // `where` is a line of a text input
    facet, // `where` is a facet's number, from 1, of a binary input
};

struct StlFault {
    FaultKind kind = FaultKind::input_ends;
    FaultPlace place = FaultPlace::file;
    long long where = 0;
    int error = 0; // read_failed: the errno
    unsigned long long held = 0, declared = 0;
    Token found;
};

} // namespace tubewrap
