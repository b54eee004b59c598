// An object of two parts: a model and the part bent onto it, one mesh in
// the 3MF core, told apart by the metadata PrusaSlicer writes in its own
// packages and reads back (Metadata/Slic3r_PE_model.config): each part a
// range of the object's triangles, with its name and its type, a part
// that adds material ("ModelPart") or one cut from the others
// ("NegativeVolume"). Slicers that read it join or cut the parts when
// slicing; a reader of the core alone sees one object, both bodies in one
// mesh.
#pragma once

#include "io/byte_writer.h"
#include "model/model_mesh.h"

#include <string_view>

namespace tubewrap {

// The part of the package the metadata goes in.
inline constexpr std::string_view object_parts_name = "Metadata/Slic3r_PE_model.config";

// What a package holds beside the part: where `model` is set, one object,
// the model's triangles first.
struct ObjectParts {
    const ModelMesh* model = nullptr;
    std::string_view model_name; // the object's name too
    std::string_view part_name;
    bool part_cuts = false; // the part is cut from the model (engraved), not added
};

// The metadata of object 1 whose first `model_triangles` triangles are
// the model's and the next `part_triangles` the part's. A part without
// triangles is left out: the format has no empty range.
void write_object_parts(ByteWriter& out, const ObjectParts& parts,
                        unsigned long long model_triangles, unsigned long long part_triangles);

} // namespace tubewrap
