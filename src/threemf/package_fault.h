// Why a 3MF package cannot be read: its container, its missing model, or
// the model itself.
#pragma once

#include "package/zip_fault.h"
#include "threemf/model_fault.h"

#include <string>

namespace tubewrap {

enum class PackageFaultKind {
    none,
    zip,                   // `zip` says what
    no_model,              // no part holds a 3D model
    two_models,            // the relationships name two root models, `part` and `other`
    relationships_doctype, // the relationships part has a document type declaration
    model,                 // `model` says what, in the part `part`
    no_mesh,               // the build places no mesh, or its meshes hold no triangle
};

struct PackageFault {
    PackageFaultKind kind = PackageFaultKind::none;
    ZipFault zip = ZipFault::none;
    int error = 0; // a failed read's errno
    ModelFault model;
    std::string part;  // the model part's name
    std::string other; // two_models: the second
};

} // namespace tubewrap
