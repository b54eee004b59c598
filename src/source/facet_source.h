// One source of facets over every input form: the text reader, the binary
// reader or a 3MF package's, chosen once by the input's form, with what
// differs between them (where a fault is placed, the words a front end
// echoes, the instance a facet belongs to, what can be asked for ahead)
// said once per reader here. The passes and the conversion ask it for
// the next facet one at a time, or take a batch of whole binary records
// from the buffer; both fill the same Facet.
#pragma once

#include "io/byte_reader.h"
#include "platform/compiler.h"
#include "source/input_fault.h"
#include "stl/ascii/ascii_reader.h"
#include "stl/binary/binary_reader.h"
#include "stl/input_form.h"
#include "threemf/package_input.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>
#include <utility>

namespace tubewrap {

struct InputShape {
    InputForm form;
    long long size;                  // negative where unknown
    PackageInput* package = nullptr; // three_mf: the package, opened and at its first facet
};

// Buffers the input's first 84 bytes and tells its form; `size` is the
// input's size, negative where unknown (a pipe). A 3MF package is for the
// caller to open.
InputShape detect_input_form(ByteReader& in, long long size);

// A 3MF package's facets, each of an instance of an object of its build,
// in millimetres whatever the model's unit, as STL is read and the tool
// bends: each coordinate as placed, times the unit's length, in single
// precision.
struct PackageReader {
    PackageInput* package = nullptr; // opened
    ModelUnit unit = ModelUnit::millimeter;
    unsigned long long taken = 0; // facets given
    PackageFault fault;           // kept here, not made for each facet
};

struct FacetSource {
    InputForm form = InputForm::ascii;
    AsciiReader ascii;
    BinaryReader binary;
    PackageReader package;
};

// Text that is not STL but another form (OBJ, a bare 3MF model) is named
// for what it is, rather than failing where STL's words are looked for:
// false with that fault. `in` is at the text's start.
bool tell_foreign_text(ByteReader& in, InputFault& fault);

// Opens the reader for the input's form at its start: a text input's
// first word read (every solid after the first end marker too, where
// `every_solid`), a binary head taken, a package at its first facet.
// false, with the fault, for a text input that opens wrong or a binary
// one whose size does not fit its count. A package must be open.
bool open_facet_source(FacetSource& source, ByteReader& in, const InputShape& shape,
                       bool every_solid, InputFault& fault);

// Calls `f` with the source's reader: the one place the form is looked at.
template <class F> decltype(auto) with_reader(FacetSource& source, F&& f) {
    switch (source.form) {
    case InputForm::ascii:
        return std::forward<F>(f)(source.ascii);
    case InputForm::binary:
        return std::forward<F>(f)(source.binary);
    case InputForm::three_mf:
    case InputForm::damaged_binary: // never opened
        break;
    }
    return std::forward<F>(f)(source.package);
}

// A facet in `unit` scaled to millimetres, its normal from its new
// corners; false where a coordinate grows past float range.
bool scale_to_millimetres(Facet& facet, ModelUnit unit);

// The next facet, one at a time, from each form's reader.

inline FacetReadStatus read_facet(AsciiReader& reader, Facet& facet, FacetProgress& progress,
                                  InputFault& fault) {
    return read_ascii_facet(reader, facet, progress, fault);
}

inline FacetReadStatus read_facet(BinaryReader& reader, Facet& facet, FacetProgress& progress,
                                  InputFault& fault) {
    return read_binary_facet(reader, facet, progress, fault);
}

inline FacetReadStatus read_facet(PackageReader& reader, Facet& facet, FacetProgress& progress,
                                  InputFault& fault) {
    switch (read_package_facet(*reader.package, facet, reader.fault)) {
    case ModelRead::facet:
        ++reader.taken;
        if (reader.unit != ModelUnit::millimeter && !scale_to_millimetres(facet, reader.unit)) {
            fault = {};
            fault.kind = FaultKind::millimetres_out_of_range;
            fault.place = FaultPlace::facet;
            fault.where = static_cast<long long>(reader.taken);
            return FacetReadStatus::fault;
        }
        progress.header_read = true;
        progress.vertices_read = 3;
        return FacetReadStatus::facet;
    case ModelRead::end:
        return FacetReadStatus::end;
    case ModelRead::fault:
        break;
    }
    fault = package_input_fault(std::move(reader.fault));
    return FacetReadStatus::fault;
}

// Where a fault in the last facet read is placed: the line its vertex
// ended on, or its facet number.
inline void place_vertex_fault(const AsciiReader& reader, int vertex, InputFault& fault) {
    fault.place = FaultPlace::line;
    fault.where = reader.vertex_lines[vertex];
}

inline void place_vertex_fault(const BinaryReader& reader, int /*vertex*/, InputFault& fault) {
    fault.place = FaultPlace::facet;
    fault.where = static_cast<long long>(reader.taken);
}

inline void place_vertex_fault(const PackageReader& reader, int /*vertex*/, InputFault& fault) {
    fault.place = FaultPlace::facet;
    fault.where = static_cast<long long>(reader.taken);
}

// The words a front end echoes: the last header's two (a binary header
// is "facetnormal" and ""), and the end marker's. A package has none.
struct EchoWords {
    std::string_view first, second;
};

inline EchoWords header_words(const AsciiReader& reader) {
    return {token_text(reader.first), token_text(reader.second)};
}

inline EchoWords header_words(const BinaryReader& /*reader*/) {
    return {"facetnormal", ""};
}

inline EchoWords header_words(const PackageReader& /*reader*/) {
    return {};
}

inline EchoWords end_words(const AsciiReader& reader) {
    return header_words(reader); // the marker and its name, once read
}

inline EchoWords end_words(const BinaryReader& /*reader*/) {
    return {"endsolid", ""};
}

inline EchoWords end_words(const PackageReader& /*reader*/) {
    return {};
}

// The instance of the 3MF build the last facet belongs to, which a 3MF
// output keeps as an object of its own; 0 for STL.
inline unsigned long long instance_of(const AsciiReader& /*reader*/) {
    return 0;
}

inline unsigned long long instance_of(const BinaryReader& /*reader*/) {
    return 0;
}

inline unsigned long long instance_of(const PackageReader& reader) {
    return reader.package->model.instance_number;
}

// The solids read so far: a text input's, one binary's, a package's
// instances of its build.
inline unsigned long long solids_of(const AsciiReader& reader) {
    return reader.solids;
}

inline unsigned long long solids_of(const BinaryReader& /*reader*/) {
    return 1;
}

inline unsigned long long solids_of(const PackageReader& reader) {
    return reader.package->model.structure.instances;
}

// A batch of whole binary records where they lie in the buffer: the same
// records the reader would give one at a time, of which the caller takes
// the first `done` with take_records.
struct RecordBatch {
    const char* first = nullptr;
    std::size_t count = 0;
};

// Up to `most` records, none past the count in the head.
inline RecordBatch buffered_records(const BinaryReader& reader,
                                    std::size_t most = std::numeric_limits<std::size_t>::max()) {
    const ByteReader& in = *reader.in;
    // In size_t once bounded by the buffer, which a 32-bit size_t holds.
    const auto count = static_cast<std::size_t>(std::min<unsigned long long>(
        {(in.end - in.pos) / binary_record_size, reader.declared - reader.taken, most}));
    return {in.buffer + in.pos, count};
}

inline const char* batch_record(const RecordBatch& batch, std::size_t i) {
    return batch.first + i * binary_record_size;
}

// Asks for the record a few ahead of the i-th, so that it is in the cache
// by the time it is read.
TUBEWRAP_ALWAYS_INLINE void prefetch_ahead(const RecordBatch& batch, std::size_t i) {
    if (i + records_asked_ahead < batch.count) {
        prefetch(batch_record(batch, i + records_asked_ahead));
    }
}

inline void take_records(BinaryReader& reader, std::size_t done) {
    reader.in->pos += done * binary_record_size;
    reader.taken += done;
}

} // namespace tubewrap
