#include "stl/binary/binary_reader.h"

#include "stl/input_form.h"

#include <cmath>
#include <cstring>

namespace tubewrap {

namespace {

bool is_finite(const Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

FacetReadStatus fail_file(StlFault& fault, FaultKind kind) {
    fault.kind = kind;
    fault.place = FaultPlace::file;
    return FacetReadStatus::fault;
}

FacetReadStatus fail_facet(const BinaryReader& reader, StlFault& fault, FaultKind kind) {
    fault.kind = kind;
    fault.place = FaultPlace::facet;
    fault.where = static_cast<long long>(reader.taken);
    return FacetReadStatus::fault;
}

FacetReadStatus fail_read(const BinaryReader& reader, StlFault& fault) {
    fault.error = reader.in->error;
    return fail_file(fault, FaultKind::read_failed);
}

} // namespace

void open_binary_stl(BinaryReader& reader) {
    ByteReader& in = *reader.in;
    reader.declared = binary_facet_count({in.buffer + in.pos, binary_head_size});
    reader.taken = 0;
    in.pos += binary_head_size;
}

FacetReadStatus read_binary_facet_slowly(BinaryReader& reader, Facet& facet,
                                         FacetProgress& progress, StlFault& fault) {
    ByteReader& in = *reader.in;
    progress = {};
    if (reader.taken == reader.declared) {
        const bool more = peek_byte(in) >= 0;
        if (in.error != 0) {
            return fail_read(reader, fault);
        }
        if (more) {
            fault.declared = reader.declared;
            return fail_file(fault, FaultKind::bytes_after_facets);
        }
        return FacetReadStatus::end;
    }
    if (ensure_available(in, binary_record_size) < binary_record_size) {
        if (in.error != 0) {
            return fail_read(reader, fault);
        }
        fault.held = reader.taken;
        fault.declared = reader.declared;
        return fail_file(fault, FaultKind::facets_missing);
    }
    facet = binary_record_facet(in.buffer + in.pos);
    in.pos += binary_record_size;
    ++reader.taken;
    progress.header_read = true;
    if (!is_finite(facet.normal)) {
        return fail_facet(reader, fault, FaultKind::normal_not_finite);
    }
    for (int i = 0; i < 3; ++i) {
        if (!is_finite(facet.vertices[i])) {
            return fail_facet(reader, fault, FaultKind::coordinate_not_finite);
        }
        progress.vertices_read = i + 1;
    }
    return FacetReadStatus::facet;
}

void describe_damaged_binary(std::string_view head, long long size, StlFault& fault) {
    fault.place = FaultPlace::file;
    if (head.size() < binary_head_size || size < 0) {
        fault.kind = FaultKind::not_stl;
        return;
    }
    fault.declared = binary_facet_count(head);
    fault.held = (static_cast<unsigned long long>(size) - binary_head_size) / binary_record_size;
    fault.kind =
        fault.held < fault.declared ? FaultKind::facets_missing : FaultKind::bytes_after_facets;
}

} // namespace tubewrap
