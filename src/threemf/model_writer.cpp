/*
 * Streams a 3MF core model part: start_model writes the head, then each object takes start_object,
 * an optional add_held_mesh, any number of add_triangle calls and finish_object, and finish_model
 * writes one build item per object. Triangles are gathered 32 at a time and their corners merged
 * through the vertex index, each new point written at once inside vertices. Their index triples
 * wait in held_triangles or the scratch file until finish_object writes them under triangles. Only
 * the first failure is kept in model.error, which finish_model returns.
 */
#include "threemf/model_writer.h"

#include "io/byte_reader.h"
#include "platform/os.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace tubewrap {

namespace {

constexpr std::string_view model_head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<model unit=\"";
constexpr std::string_view model_namespace =
    "\" xml:lang=\"en-US\" "
    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n";

// Fewer than 2^31 points in a mesh, as the vertex index keeps to; a held
// mesh's count among them.
constexpr std::uint32_t most_mesh_points = 0x7fff'ffff;

// A later failure never overwrites an earlier one, so the cause reported is the first.
void fail(ModelWriter& model, int error) {
    if (model.error == 0) {
        model.error = error;
    }
}

// The fewest digits that read back as the float: the 3MF's points are then
// the binary STL's, bit for bit.
void write_float(ByteWriter& out, float value) {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    write_bytes(out, digits, static_cast<std::size_t>(written.ptr - digits));
}

void write_point(ByteWriter& out, const float (&p)[3]) {
    write_text(out, "<vertex x=\"");
    write_float(out, p[0]);
    write_text(out, "\" y=\"");
    write_float(out, p[1]);
    write_text(out, "\" z=\"");
    write_float(out, p[2]);
    write_text(out, "\"/>\n");
}

void write_triangle(ByteWriter& out, const std::uint32_t (&v)[3]) {
    write_text(out, "<triangle v1=\"");
    write_count(out, v[0]);
    write_text(out, "\" v2=\"");
    write_count(out, v[1]);
    write_text(out, "\" v3=\"");
    write_count(out, v[2]);
    write_text(out, "\"/>\n");
}

// The object's triangles, read back from the scratch file in the order
// they came; the next object's follow them there.
void write_triangles(ModelWriter& model) {
    // Flushing first puts every record of this object in the scratch file or the held string
    // before it is read back; a failed flush reports the writer's errno.
    if (!flush_writer(model.triangles)) {
        fail(model, model.triangles.error);
        return;
    }
    // A record is one triangle's three vertex indices, 12 bytes, in the process's native byte
    // order.
    constexpr std::size_t record = 3 * sizeof(std::uint32_t);
    if (model.triangles_in_memory) {
        // The bound stops before any trailing partial record.
        for (std::size_t at = 0; at + record <= model.held_triangles.size(); at += record) {
            std::uint32_t v[3];
            std::memcpy(v, model.held_triangles.data() + at, record);
            write_triangle(*model.out, v);
        }
        model.held_triangles.clear();
        return;
    }
    // Objects' records lie end to end: after an earlier object of 100 triangles this one starts at
    // byte 1200, and scratch_used moves past its own records.
    const long long start = model.scratch_used;
    model.scratch_used += static_cast<long long>(model.object_triangles * record);
    if (const int error = seek_file(model.scratch, start); error != 0) {
        fail(model, error);
        return;
    }
    // The reader reuses scratch_bytes, which the triangles writer no longer needs once flushed.
    ByteReader in =
        make_fd_reader(model.scratch, model.scratch_bytes, model.scratch_capacity - read_padding);
    for (unsigned long long left = model.object_triangles; left > 0; --left) {
        // A short read means the file holds fewer records than were counted; EIO stands in where
        // the reader gives no errno.
        if (ensure_available(in, record) < record) {
            fail(model, in.error != 0 ? in.error : EIO);
            return;
        }
        std::uint32_t v[3];
        std::memcpy(v, in.buffer + in.pos, record);
        in.pos += record;
        write_triangle(*model.out, v);
    }
    // Seeking back to the end of the records makes the next object's writer append after them
    // rather than overwrite them.
    if (const int error = seek_file(model.scratch, model.scratch_used); error != 0) {
        fail(model, error);
    }
}

// -1 marks no open file, so the destructor, start_model and finish_model may each call this in any
// order.
void close_scratch(ModelWriter& model) {
    if (model.scratch >= 0) {
        close_file(model.scratch);
        model.scratch = -1;
    }
}

} // namespace

// 24 bytes hold the 20 digits of the largest unsigned long long.
void write_count(ByteWriter& out, unsigned long long value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    write_bytes(out, digits, static_cast<std::size_t>(written.ptr - digits));
}

// All five are escaped so the text can stand in element content and in attributes quoted either
// way.
void write_xml_escaped(ByteWriter& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&':
            write_text(out, "&amp;");
            break;
        case '<':
            write_text(out, "&lt;");
            break;
        case '>':
            write_text(out, "&gt;");
            break;
        case '"':
            write_text(out, "&quot;");
            break;
        case '\'':
            write_text(out, "&apos;");
            break;
        default:
            // Every other byte, including those of multi-byte UTF-8, passes through unchanged.
            write_bytes(out, &c, 1);
        }
    }
}

ModelWriter::~ModelWriter() {
    close_scratch(*this);
}

void start_model(ModelWriter& model, ByteWriter& out, std::string_view unit, std::string_view title,
                 char* scratch_bytes, std::size_t capacity) {
    // Closing an earlier model's scratch file makes this model's records start again at offset 0;
    // triangles_in_memory stays as the caller set it.
    close_scratch(model);
    model.scratch_used = 0;
    model.object_triangles = 0;
    model.objects = 0;
    model.triangles_written = 0;
    model.held_triangles_written = 0;
    model.triangles_dropped = 0;
    model.error = 0;
    model.batched = 0;
    model.out = &out;
    model.scratch_bytes = scratch_bytes;
    model.scratch_capacity = capacity;
    write_text(out, model_head);
    // The unit goes in unescaped, unlike the title.
    write_text(out, unit);
    write_text(out, model_namespace);
    write_text(out, "<metadata name=\"Title\">");
    write_xml_escaped(out, title);
    write_text(out, "</metadata>\n<resources>\n");
}

void start_object(ModelWriter& model) {
    // The first object gets id 1, matching the ids finish_model's build loop writes.
    ++model.objects;
    // Points are merged within one object only, so each object's vertex indices start again from
    // 0.
    clear_vertex_index(model.points);
    model.object_triangles = 0;
    model.index_base = 0;
    if (model.triangles_in_memory) {
        model.held_triangles.clear();
        model.triangles =
            make_capture_writer(model.held_triangles, model.scratch_bytes, model.scratch_capacity);
    } else {
        // The scratch file is made on the first object that needs it and kept for the rest of the
        // model; a negative return carries the errno, negated.
        if (model.scratch < 0) {
            model.scratch = create_scratch_file();
            if (model.scratch < 0) {
                fail(model, -model.scratch);
            }
        }
        model.triangles =
            make_fd_writer(model.scratch, model.scratch_bytes, model.scratch_capacity);
    }
    ByteWriter& out = *model.out;
    write_text(out, "<object id=\"");
    write_count(out, model.objects);
    write_text(out, "\" type=\"model\">\n<mesh>\n<vertices>\n");
}

namespace {

// Points are written as soon as the index first sees them, so the vertices appear in order of
// first use and a triangle's indices name points already written.
void index_triangle(ModelWriter& model, const float (&corners)[3][3]) {
    std::uint32_t v[3];
    for (int i = 0; i < 3; ++i) {
        const float(&p)[3] = corners[i];
        const IndexLookup found = index_of(model.points, p[0], p[1], p[2]);
        // The bound keeps index_base + index below 2^31 - 1: with 10 held points, an index must be
        // under 0x7fff'fff5.
        if (found.failed || found.index >= most_mesh_points - model.index_base) {
            fail(model, ENOMEM);
            return;
        }
        if (found.added) {
            write_point(*model.out, p);
        }
        v[i] = model.index_base + found.index;
    }
    // Corners that merged into one point make the triangle degenerate; it is dropped, but any
    // point it added stays written.
    if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) {
        ++model.triangles_dropped;
        return;
    }
    write_bytes(model.triangles, reinterpret_cast<const char*>(v), sizeof v);
    ++model.object_triangles;
    ++model.triangles_written;
}

// The batch's points are looked up in order, so each is still written
// where it first appears; their slots are asked for first, and the index
// made large enough for all of them, so that none moves meanwhile.
void index_batch(ModelWriter& model) {
    const std::size_t n = model.batched;
    // The batch is emptied before the error check, so a batch met after a failure is discarded.
    model.batched = 0;
    if (model.error != 0 || n == 0) {
        return;
    }
    // 3n is the most new points n triangles can bring.
    if (!reserve_points(model.points, 3 * n)) {
        fail(model, ENOMEM);
        return;
    }
    for (std::size_t t = 0; t < n; ++t) {
        for (const float(&p)[3] : model.batch[t]) {
            prefetch_point(model.points, p[0], p[1], p[2]);
        }
    }
    for (std::size_t t = 0; t < n; ++t) {
        index_triangle(model, model.batch[t]);
    }
}

} // namespace

void add_held_mesh(ModelWriter& model, const ModelMesh& mesh) {
    // Every held index must stay below the same limit the streamed points keep to.
    if (mesh.points.size() >= most_mesh_points) {
        fail(model, ENOMEM);
        return;
    }
    // The held points go out unmerged and in their own order, so the held triangles' indices need
    // no shifting; this is why the held mesh must open the object.
    for (const Point& p : mesh.points) {
        const float corners[3] = {p.x, p.y, p.z};
        write_point(*model.out, corners);
    }
    for (const std::array<std::uint32_t, 3>& t : mesh.triangles) {
        if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) {
            ++model.triangles_dropped;
            continue;
        }
        const std::uint32_t v[3] = {t[0], t[1], t[2]};
        write_bytes(model.triangles, reinterpret_cast<const char*>(v), sizeof v);
        ++model.object_triangles;
        // Held triangles are counted apart from triangles_written.
        ++model.held_triangles_written;
    }
    // Streamed points' indices then follow the held ones: with 8 held points the first streamed
    // point gets index 8.
    model.index_base = static_cast<std::uint32_t>(mesh.points.size());
}

void add_triangle(ModelWriter& model, const float (&corners)[3][3]) {
    // Lookups wait until 32 triangles are gathered or finish_object flushes the rest.
    std::memcpy(model.batch[model.batched], corners, sizeof corners);
    if (++model.batched == triangle_batch) {
        index_batch(model);
    }
}

void finish_object(ModelWriter& model) {
    // The last partial batch must be indexed before vertices closes, or its points would land
    // after that tag.
    index_batch(model);
    write_text(*model.out, "</vertices>\n<triangles>\n");
    write_triangles(model);
    write_text(*model.out, "</triangles>\n</mesh>\n</object>\n");
}

int finish_model(ModelWriter& model) {
    ByteWriter& out = *model.out;
    write_text(out, "</resources>\n<build>\n");
    // One item per object, ids 1 to objects, each placed with no transform.
    for (unsigned id = 1; id <= model.objects; ++id) {
        write_text(out, "<item objectid=\"");
        write_count(out, id);
        write_text(out, "\"/>\n");
    }
    write_text(out, "</build>\n</model>\n");
    close_scratch(model);
    // The output's own error counts only where nothing failed before it.
    if (model.error == 0 && out.error != 0) {
        model.error = out.error;
    }
    return model.error;
}

} // namespace tubewrap
