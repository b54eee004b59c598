#include "conversion/part_extent.h"

#include "conversion/facet_pass.h"
#include "platform/compiler.h"
#include "refine/corner_extent.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace tubewrap {

namespace {

// The whole records of a batch, read as floats where they lie, with the
// extremes kept in registers; returns how many it took (all of them). A
// function of its own, so that its registers are its own too: inlined
// into the pass, the extremes spill to the stack. Not checked for
// infinities and NaN here: an infinite corner leaves the extent infinite,
// which the caller then reads again for its fault, and a NaN falls out
// of every comparison, leaving its fault to the pass that converts. Only
// a facet that reaches an end found so far can add to the outlines, so
// only such a one is noted there.
TUBEWRAP_NOINLINE std::size_t measure_records(const RecordBatch batch, const Bend& orientation,
                                              Box& box, EndOutlines* outlines) {
    // The floats' places in a record: x of the first vertex, then y.
    const std::size_t around = orientation.axis == TubeAxis::y ? 3 : 4;
    const std::size_t along = orientation.axis == TubeAxis::y ? 4 : 3;
    float x_low = box.x.low, x_high = box.x.high;
    float y_low = box.y.low, y_high = box.y.high;
    float z_low = box.z.low, z_high = box.z.high;
    const float no_end = -std::numeric_limits<float>::infinity();
    float near = outlines != nullptr ? outlines->x.low : no_end;
    float far = outlines != nullptr ? outlines->x.high : -no_end;
    std::size_t done = 0;
    for (; done < batch.count; ++done) {
        const char* const record = batch_record(batch, done);
        prefetch_ahead(batch, done);
        float v[12];
        std::memcpy(v, record, sizeof v);
        const float low = least_of(v[around], v[around + 3], v[around + 6]);
        const float high = greatest_of(v[around], v[around + 3], v[around + 6]);
        if ((low <= near || high >= far) && outlines != nullptr) [[unlikely]] {
            note_outline_facet(*outlines, oriented_facet(orientation, binary_record_facet(record)));
            near = outlines->x.low;
            far = outlines->x.high;
        }
        x_low = std::min(x_low, low);
        x_high = std::max(x_high, high);
        y_low = std::min(y_low, least_of(v[along], v[along + 3], v[along + 6]));
        y_high = std::max(y_high, greatest_of(v[along], v[along + 3], v[along + 6]));
        z_low = std::min(z_low, least_of(v[5], v[8], v[11]));
        z_high = std::max(z_high, greatest_of(v[5], v[8], v[11]));
    }
    box = {{x_low, x_high}, {y_low, y_high}, {z_low, z_high}};
    return done;
}

struct ExtentTake {
    Bend orientation;
    PartExtent& extent;
    EndOutlines* outlines;
    BufferedTextState* text;

    // The text facets the buffer holds, up to the first the text reader
    // must take.
    void buffered(AsciiReader& reader) {
        if (text == nullptr) {
            return;
        }
        Facet read;
        for (;;) {
            buffer_facet_window(*reader.in);
            if (!read_buffered_facet(reader, *text, read)) {
                return;
            }
            facet(read);
        }
    }

    // The whole records in the buffer.
    void buffered(BinaryReader& reader) {
        const std::size_t done =
            measure_records(buffered_records(reader), orientation, extent.box, outlines);
        extent.facets += done;
        take_records(reader, done);
    }

    template <class Reader> void buffered(Reader& /*reader*/) {} // one at a time

    void facet(const Facet& facet) {
        const Facet oriented = oriented_facet(orientation, facet);
        note_extent(extent, oriented);
        if (outlines != nullptr) {
            note_outline_facet(*outlines, oriented);
        }
    }
};

struct CheckTake {
    template <class Reader> void buffered(Reader& /*reader*/) {}
    void facet(const Facet& /*facet*/) {}
};

} // namespace

bool extent_is_finite(const PartExtent& extent) {
    for (const float value : {extent.box.x.low, extent.box.y.low, extent.box.z.low,
                              extent.box.x.high, extent.box.y.high, extent.box.z.high}) {
        if (!std::isfinite(value)) {
            return extent.facets == 0;
        }
    }
    return true;
}

bool check_part(ByteReader& in, const InputShape& shape, InputFault& fault) {
    return read_every_facet(in, shape, fault, CheckTake{});
}

bool measure_part(ByteReader& in, const InputShape& shape, TubeAxis axis, PartExtent& extent,
                  EndOutlines* outlines, InputFault& fault, PassContext& context) {
    Bend orientation;
    orientation.axis = axis;
    return read_every_facet(in, shape, fault,
                            ExtentTake{orientation, extent, outlines, context.text_reading});
}

} // namespace tubewrap
