// Reads the 3D model parts of a 3MF package as facets, the way the STL
// readers give them. A first pass reads the structure: the root model's
// objects, components and build, then the objects of each other model
// part that the root names by the production extension's path (a
// component's or a build item's `p:path`), read as a stream from the
// package too. Each mesh object the build reaches then gets one instance
// for every way it does, with the transforms of the item and the
// components on the way composed. The facets come in rounds, one pass
// over a part each: round k of a part gives the k-th instance of each of
// its objects that has one, so that only the vertices of the object being
// read are held. The root's rounds come first, then each other part's, in
// the order the root first names them. Objects outside the build are not
// given.
#pragma once

#include "stl/facet.h"
#include "threemf/model_fault.h"
#include "threemf/model_unit.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tubewrap {

// The bytes of the model parts, one part open at a time.
struct ModelSource {
    void* context = nullptr;
    // Up to `size` of the open part's next bytes (0 at its end, negative:
    // -errno).
    long (*read)(void* context, char* bytes, std::size_t size) = nullptr;
    // Opens the model part `part` (0: the root), by its name as the model
    // writes it, at its first byte: 0, ENOENT where the package holds no
    // such part, or an errno.
    int (*open)(void* context, std::size_t part, std::string_view name) = nullptr;
};

// Row-major, as 3MF writes it: x' = x m00 + y m10 + z m20 + m30, and so on.
struct ModelTransform {
    double m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

struct ModelInstance {
    ModelTransform transform;
    bool mirrored = false; // a negative determinant: the corners' turning order is reversed
};

enum class ModelObjectType { model, solid_support, support, surface, other };

struct ModelObjectEntry {
    std::size_t part = 0; // the model part that defines it
    std::uint32_t id = 0;
    ModelObjectType type = ModelObjectType::model;
    bool has_mesh = false;
    std::size_t first_component = 0, components = 0;
    std::vector<ModelInstance> instances; // of a mesh object, in the order the build reaches it
};

struct ModelComponent {
    std::size_t part = 0; // of the object it names
    std::uint32_t object = 0;
    ModelTransform transform;
    long long line = 0; // where it is, for what is told once every part is read
};

struct ModelPart {
    std::string name;       // as the root names it, less its leading "/"
    long long named_at = 0; // the root model's line that first names it
    std::size_t rounds = 0; // the most instances of one of its objects
};

struct ModelStructure {
    ModelUnit unit = ModelUnit::millimeter; // the root model's, which every part shares
    std::vector<ModelPart> parts;           // the root first
    std::vector<ModelObjectEntry> objects;  // part by part, each in the order defined
    std::vector<ModelComponent> components;
    unsigned long long instances = 0;
};

struct ModelReaderState; // the parser and what it has read

struct ModelReader {
    ModelSource source;
    ModelStructure structure;
    ModelReaderState* state = nullptr;
    // Counts, for the caller: the instance the last facet belongs to
    // changes exactly when a new one starts.
    unsigned long long instance_number = 0; // from 1, as given
};

enum class ModelRead { facet, end, fault };

// Reads the structure, from the root part `root` on; false with the fault.
bool open_model(ModelReader& reader, const ModelSource& source, std::string_view root,
                ModelFault& fault);

// The next facet of the next instance, in the model's unit, its normal
// from its corners.
ModelRead read_model_facet(ModelReader& reader, Facet& facet, ModelFault& fault);

// Starts the facets again from the first (a new pass of the conversion).
bool restart_model(ModelReader& reader, ModelFault& fault);

void close_model(ModelReader& reader);

// A facet's normal from its corners, by the right-hand rule, as the
// reader gives each (3MF holds no normals).
void set_corner_normal(Facet& facet);

} // namespace tubewrap
