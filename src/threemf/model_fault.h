// Why a 3MF model part cannot be read, and where, as the model reader
// finds it.
#pragma once

#include <cstdint>
#include <string>

namespace tubewrap {

enum class ModelFaultKind {
    none,
    read_failed,        // `error`
    not_xml,            // `detail` is the parser's words, at `line`
    not_a_model,        // the root is not a 3MF model
    unknown_unit,       // `detail`
    required_extension, // `detail` names it
    bad_number,         // an attribute that is not a finite number, at `line`
    index_out_of_range, // `triangle` of object `object` names no vertex
    unknown_object,     // a component or item names no object defined before it
    too_many_instances, // the build reaches more meshes than the tool takes
    too_deep,           // components nested beyond reason
    no_memory,
};

struct ModelFault {
    ModelFaultKind kind = ModelFaultKind::none;
    long long line = 0;
    int error = 0;
    std::uint32_t object = 0;        // the object's id
    unsigned long long triangle = 0; // its triangle's number, from 1
    std::string detail;
};

} // namespace tubewrap
