// Reads the 3D model part of a 3MF package as facets, the way the STL
// readers give them. A first pass reads the model's structure: its
// objects, their components and the build; each mesh object of the build
// then gets one instance for every way the build reaches it, with the
// transforms of the item and the components on the way composed. The
// facets come in rounds, one pass over the part each: round k gives the
// k-th instance of every object that has one, so that only the vertices
// of the object being read are held. Objects outside the build are not
// given.
#pragma once

#include "stl/facet.h"
#include "threemf/model_fault.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tubewrap {

// The bytes of the model part, from the start again where rewound:
// `read` gives up to `size` bytes (0 at the end, negative: -errno).
struct ModelSource {
    void* context = nullptr;
    long (*read)(void* context, char* bytes, std::size_t size) = nullptr;
    int (*rewind)(void* context) = nullptr; // 0 or an errno
};

// Row-major, as 3MF writes it: x' = x m00 + y m10 + z m20 + m30, and so on.
struct ModelTransform {
    double m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

struct ModelInstance {
    ModelTransform transform;
    bool mirrored = false; // a negative determinant: the corners' turning order is reversed
};

struct ModelObjectEntry {
    std::uint32_t id = 0;
    bool has_mesh = false;
    std::size_t first_component = 0, components = 0;
    std::vector<ModelInstance> instances; // of a mesh object, in the order the build reaches it
};

struct ModelComponent {
    std::uint32_t object = 0;
    ModelTransform transform;
};

struct ModelStructure {
    std::string unit = "millimeter";
    std::vector<ModelObjectEntry> objects; // in the order defined
    std::vector<ModelComponent> components;
    std::size_t rounds = 0; // the most instances of one object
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

// Reads the structure; false with the fault.
bool open_model(ModelReader& reader, const ModelSource& source, ModelFault& fault);

// The next facet of the next instance, its normal from its corners.
ModelRead read_model_facet(ModelReader& reader, Facet& facet, ModelFault& fault);

// Starts the facets again from the first (a new pass of the conversion).
bool restart_model(ModelReader& reader, ModelFault& fault);

void close_model(ModelReader& reader);

// Whether the unit is one 3MF names.
bool is_model_unit(const std::string& unit);

} // namespace tubewrap
