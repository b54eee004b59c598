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
    doctype,            // a document type declaration, at `line`
    not_utf8,           // the text is declared in the encoding `detail`
    undeclared_prefix,  // the element `detail` has a prefix no declaration binds
    not_a_model,        // the root is not a 3MF model
    unknown_unit,       // `detail`
    unit_differs,       // a part in the unit `detail`, the root in `target`
    required_extension, // the prefix `detail` of the namespace `target` ("" if undeclared)
    missing_element,    // the root model lacks the element `detail`
    bad_object_type,    // object `object` has the type `detail`
    other_in_build,     // the build reaches object `object`, of type "other"
    bad_number,         // an attribute that is not a finite number, at `line`
    index_out_of_range, // `triangle` of object `object` names vertex `detail` of its `vertices`
    object_twice,       // object `object` is defined twice in one part
    unknown_object,     // `detail` names no object defined before it in its part
    not_in_part,        // `detail` names an object the part `target` does not define
    missing_part,       // the package lacks the model part `target`, named at `line`
    path_outside_root,  // a component outside the root names the part `target`
    too_many_instances, // the build reaches more meshes than the tool takes
    too_deep,           // components nested beyond reason
    no_memory,
};

struct ModelFault {
    ModelFaultKind kind = ModelFaultKind::none;
    std::string part; // the entry name of the model part the fault is in
    long long line = 0;
    int error = 0;
    std::uint32_t object = 0;        // the object's id
    unsigned long long triangle = 0; // its triangle's number, from 1
    unsigned long long vertices = 0; // its vertices
    std::string detail;
    std::string target; // another part, a namespace or a unit, as the kind says
};

} // namespace tubewrap
