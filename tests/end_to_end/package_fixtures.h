// 3MF packages made for the end-to-end tests by Python's zipfile, an
// archive writer other than the tool's own.
#pragma once

#include "end_to_end/peer_readers.h" // python_missing: no python3, no packages
#include "end_to_end/tool_run.h"

#include <string>
#include <utility>
#include <vector>

namespace tubewrap {

// The usual content types and the relationship to 3D/3dmodel.model.
extern const std::string content_types;
extern const std::string relationships;

// The mesh of a tetrahedron with edges 4 long along the axes from the
// origin, turned out: four vertices, four triangles.
extern const std::string tetrahedron_mesh;

// Writes the package `name` of the parts (name, bytes) into the folder,
// deflated, in the order given.
void write_package(const ScratchFolder& folder, const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& parts);

// A package whose model is `model`, in the usual parts.
void write_model_package(const ScratchFolder& folder, const std::string& name,
                         const std::string& model);

} // namespace tubewrap
