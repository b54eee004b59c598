// A 3MF package written as a mesh streams in: the content types, the
// relationship to the model, and the model part, deflated into a ZIP. A
// new object starts wherever the input's instance changes (each object of
// a 3MF input stays an object; an STL input is one), except beside a model:
// then the one object holds the model and the part (object_parts.h).
#pragma once

#include "package/zip_writer.h"
#include "threemf/model_writer.h"
#include "threemf/object_parts.h"

#include <cstddef>
#include <string_view>

namespace tubewrap {

// The model part's name in the packages the tool writes.
inline constexpr std::string_view model_part_name = "3D/3dmodel.model";

struct PackageOutput {
    ZipWriter zip;
    ModelWriter model;
    bool failed = false; // the model part could not start (zip.fault says why)
    bool object_open = false;
    unsigned long long instance = 0; // of the input, that the open object holds
    // Set before the package starts, and kept when it starts again.
    ObjectParts parts;
};

// Writes the package's first parts and the model's head into `out`, in
// `unit` ("millimeter", or a 3MF input's) under `title`. `scratch` (of
// `capacity` bytes) buffers the triangles waiting for their object's
// points, and outlives the package; they wait in a scratch file, or
// `in_memory` (where the run has no files).
void start_package(PackageOutput& package, ByteWriter& out, std::string_view unit,
                   std::string_view title, char* scratch, std::size_t capacity,
                   bool in_memory = false);

// A bent triangle's corners (x, y, z in turning order) of the input's
// instance `instance`.
void add_package_triangle(PackageOutput& package, const float (&corners)[3][3],
                          unsigned long long instance);

// Ends the model, the part and the package. Returns 0, or the errno of
// the first failure (ENOMEM where the points outgrew memory).
int finish_package(PackageOutput& package);

} // namespace tubewrap
