/*
 * Writes the PrusaSlicer config that splits object 1's single mesh into volumes: the object's
 * name, then up to two ranges of its triangle ids, the model's from 0 and the part's straight
 * after. The counts must match the triangles the model writer put in that object.
 */
#include "threemf/object_parts.h"

#include "threemf/model_writer.h"

namespace tubewrap {

namespace {

void write_volume_metadata(ByteWriter& out, std::string_view key, std::string_view value) {
    write_text(out, "   <metadata type=\"volume\" key=\"");
    write_text(out, key);
    write_text(out, "\" value=\"");
    write_xml_escaped(out, value);
    write_text(out, "\"/>\n");
}

// As PrusaSlicer writes a volume of its own: the matrix that places it in
// the object (none: the mesh is where it goes) and the repairs it made
// (none).
void write_volume(ByteWriter& out, unsigned long long first, unsigned long long count,
                  std::string_view name, std::string_view type) {
    write_text(out, "  <volume firstid=\"");
    write_count(out, first);
    write_text(out, "\" lastid=\"");
    // lastid is inclusive: first 100 and count 50 give 100 to 149; a count of 0 would wrap, which
    // the callers' checks prevent.
    write_count(out, first + count - 1);
    write_text(out, "\">\n");
    write_volume_metadata(out, "name", name);
    write_volume_metadata(out, "volume_type", type);
    // The identity as a 4×4 matrix, row by row.
    write_volume_metadata(out, "matrix", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
    write_text(out, "   <mesh edges_fixed=\"0\" degenerate_facets=\"0\" facets_removed=\"0\" "
                    "facets_reversed=\"0\" backwards_edges=\"0\"/>\n"
                    "  </volume>\n");
}

} // namespace

void write_object_parts(ByteWriter& out, const ObjectParts& parts,
                        unsigned long long model_triangles, unsigned long long part_triangles) {
    // Object id 1 and a single instance, the first object the model writer numbers.
    write_text(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<config>\n"
                    " <object id=\"1\" instances_count=\"1\">\n"
                    "  <metadata type=\"object\" key=\"name\" value=\"");
    write_xml_escaped(out, parts.model_name);
    write_text(out, "\"/>\n");
    if (model_triangles > 0) {
        write_volume(out, 0, model_triangles, parts.model_name, "ModelPart");
    }
    if (part_triangles > 0) {
        // The part's range starts where the model's ends, so it starts at 0 when the model
        // contributes no triangles.
        write_volume(out, model_triangles, part_triangles, parts.part_name,
                     parts.part_cuts ? "NegativeVolume" : "ModelPart");
    }
    write_text(out, " </object>\n</config>\n");
}

} // namespace tubewrap
