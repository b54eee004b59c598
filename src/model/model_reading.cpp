/*
 * Reads a whole model into a ModelMesh, from a path or from bytes in memory. read_model_mesh opens
 * the path: a file of known size goes straight to read_model_from, while a stream of unknown size
 * is first copied into a string and handed to read_model_bytes. read_model_from detects the
 * input's form, opens a 3MF package or checks ASCII text, opens a facet source over it, and sizes
 * a point weld from the input's size. take_facets then welds each facet's three corners into the
 * mesh. Each failure is recorded in ModelReadFault and reported as false.
 */
#include "model/model_reading.h"

#include "model/point_weld.h"
#include "platform/os.h"
#include "source/facet_source.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

namespace tubewrap {

namespace {

// Records `input` as the fault and returns false, so that callers can return this call directly.
bool fail_with(ModelReadFault& fault, InputFault&& input) {
    fault.failure = ModelReadFailure::input_fault;
    fault.fault = std::move(input);
    return false;
}

// Reads facets until the input ends or faults. Each corner is welded to a point index, so a corner
// met again gets the index it had before. Returns true only at the end of the input.
template <class Reader>
bool take_facets(Reader& reader, ModelMesh& mesh, PointWeld& weld, ModelReadFault& fault) {
    Facet facet;
    for (;;) {
        FacetProgress progress;
        InputFault input;
        switch (read_facet(reader, facet, progress, input)) {
        case FacetReadStatus::facet:
            mesh.triangles.push_back({weld_point(weld, facet.vertices[0]),
                                      weld_point(weld, facet.vertices[1]),
                                      weld_point(weld, facet.vertices[2])});
            continue;
        case FacetReadStatus::end:
            return true;
        case FacetReadStatus::fault:
            break;
        }
        // Reached only from the fault case: its `break` leaves the switch, not the loop.
        return fail_with(fault, std::move(input));
    }
}

// Every facet of the input `in` (at its start; `size` negative where
// unknown), or of the package its bytes make.
bool read_model_from(ByteReader& in, long long size, std::string_view bytes, ModelMesh& mesh,
                     ModelReadFault& fault) {
    InputShape shape = detect_input_form(in, size);
    std::unique_ptr<PackageInput> package;
    if (shape.form == InputForm::three_mf) {
        package = std::make_unique<PackageInput>();
        PackageFault opened;
        // Bytes with a data pointer mean the input is in memory, so the package is opened from
        // them; otherwise it is opened from the reader's descriptor.
        const bool open = bytes.data() != nullptr ? open_package_memory(*package, bytes, opened)
                                                  : open_package(*package, in.fd, opened);
        if (!open) {
            close_package(*package);
            return fail_with(fault, package_input_fault(std::move(opened)));
        }
        shape.package = package.get();
    } else if (InputFault foreign;
               shape.form == InputForm::ascii && !tell_foreign_text(in, foreign)) {
        return fail_with(fault, std::move(foreign));
    }
    FacetSource source;
    InputFault input;
    if (!open_facet_source(source, in, shape, true, input)) {
        return fail_with(fault, std::move(input));
    }
    // About 50 bytes a binary facet, half a new point a facet on a closed mesh.
    const auto expected = static_cast<std::size_t>(std::max(size, 0LL) / 100);
    // Anything the caller left in `mesh` is cleared before the weld starts, since the weld holds a
    // pointer to this mesh.
    mesh = {};
    PointWeld weld;
    start_point_weld(weld, mesh, expected);
    mesh.triangles.reserve(expected * 2);
    const bool read =
        with_reader(source, [&](auto& reader) { return take_facets(reader, mesh, weld, fault); });
    // The package is closed only after every facet has been taken from it.
    if (package != nullptr) {
        close_package(*package);
    }
    return read;
}

} // namespace

bool read_model_bytes(std::string_view bytes, ModelMesh& mesh, ModelReadFault& fault) {
    ReadStorage storage;
    ByteReader in = make_memory_reader(bytes, storage);
    return read_model_from(in, static_cast<long long>(bytes.size()), bytes, mesh, fault);
}

bool read_model_mesh(std::string_view path, ModelMesh& mesh, ModelReadFault& fault) {
    const int fd = open_for_reading(std::string(path).c_str());
    if (fd < 0) {
        fault.failure = ModelReadFailure::file_error;
        fault.error = -fd;
        return false;
    }
    auto storage = std::make_unique<ReadStorage>();
    ByteReader in = make_fd_reader(fd, *storage);
    const long long size = file_size(fd);
    if (size >= 0) {
        read_through_views(in, size);
        const bool read = read_model_from(in, size, {}, mesh, fault);
        close_reader(in);
        return read;
    }
    // A stream is read to its end first: a package is read at offsets.
    std::string bytes;
    for (;;) {
        // A return of 0 means nothing more is available, at the end or on an error; the error is
        // read from the reader after the loop.
        if (ensure_available(in, 1) == 0) {
            break;
        }
        bytes.append(in.buffer + in.pos, in.end - in.pos);
        in.pos = in.end;
    }
    const int error = in.error;
    close_reader(in);
    if (error != 0) {
        fault.failure = ModelReadFailure::file_error;
        fault.error = error;
        return false;
    }
    // The collected bytes are read as memory input, so a package among them is opened from memory.
    return read_model_bytes(bytes, mesh, fault);
}

} // namespace tubewrap
