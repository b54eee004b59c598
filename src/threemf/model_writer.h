// The 3D model part of a 3MF package, written as a mesh streams in: each
// object's distinct points once, in the order they first appear, and its
// triangles as indices into them. The triangles wait in a scratch file
// until the object's points are all written, since the format puts the
// points first; memory holds the index of points alone.
#pragma once

#include "io/byte_writer.h"
#include "model/model_mesh.h"
#include "threemf/vertex_index.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tubewrap {

// Triangles looked up together, their points' slots asked for first.
inline constexpr std::size_t triangle_batch = 32;

struct ModelWriter {
    ByteWriter* out = nullptr; // the model part's bytes
    VertexIndex points;
    char* scratch_bytes = nullptr; // buffers the triangles to and from the scratch file
    std::size_t scratch_capacity = 0;
    int scratch = -1; // the triangles, each object's after the last's
    // Where set (a run with no files, such as the page's), the triangles
    // wait in memory instead, 12 bytes each.
    bool triangles_in_memory = false;
    std::string held_triangles;
    long long scratch_used = 0; // bytes of the objects finished
    ByteWriter triangles;
    unsigned long long object_triangles = 0;  // of the object being written
    unsigned objects = 0;                     // started so far; ids from 1
    unsigned long long triangles_written = 0; // in all objects, a held mesh's aside
    // A mesh held in memory that opens the object (add_held_mesh): its
    // triangles written, and its points' count, which the streamed
    // points' indices follow.
    unsigned long long held_triangles_written = 0;
    std::uint32_t index_base = 0;
    // Triangles two of whose corners are one point: a 3MF triangle must
    // name three distinct vertices, so they are left out.
    unsigned long long triangles_dropped = 0;
    int error = 0;                          // the first failure: an errno, or ENOMEM
    float batch[triangle_batch][3][3] = {}; // the triangles not yet looked up
    std::size_t batched = 0;

    ModelWriter() = default;
    ModelWriter(const ModelWriter&) = delete;
    ModelWriter& operator=(const ModelWriter&) = delete;
    ~ModelWriter(); // closes the scratch file of a model never finished
};

// Writes the model's head: the unit ("millimeter", or the input's) and a
// title in its metadata. `scratch_bytes` (capacity bytes) outlive the
// writer. A writer can start a model again, whether or not it finished
// the last.
void start_model(ModelWriter& model, ByteWriter& out, std::string_view unit, std::string_view title,
                 char* scratch_bytes, std::size_t capacity);

// Begins the next object, whose triangles follow.
void start_object(ModelWriter& model);

// Opens the object just begun with a mesh held in memory: its points as
// they are, and its triangles before any added after. Its points are not
// merged with those that follow, so the two meshes stay apart by index
// as they are by triangle: PrusaSlicer takes a part's points to be the
// span of indices its triangles name.
void add_held_mesh(ModelWriter& model, const ModelMesh& mesh);

// A triangle of the object, its corners x, y, z in turning order.
void add_triangle(ModelWriter& model, const float (&corners)[3][3]);

// Ends the object: its points, then its triangles.
void finish_object(ModelWriter& model);

// Ends the model: a build item for every object. Returns the first
// failure's errno, or 0.
int finish_model(ModelWriter& model);

// Writes a count in decimal.
void write_count(ByteWriter& out, unsigned long long value);

// Writes text with the five characters XML reserves escaped.
void write_xml_escaped(ByteWriter& out, std::string_view text);

} // namespace tubewrap
