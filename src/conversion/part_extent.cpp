#include "conversion/part_extent.h"

#include "conversion/facet_pass.h"

namespace tubewrap {

namespace {

struct ExtentTake {
    Bend orientation;
    PartExtent& extent;
    EndOutlines* outlines;
    template <class Reader> void buffered(Reader& /*reader*/) {}
    void facet(const Facet& facet) {
        const Facet oriented = oriented_facet(orientation, facet);
        note_extent(extent, oriented);
        if (outlines != nullptr) {
            note_outline_facet(*outlines, oriented);
        }
    }
};

} // namespace

bool measure_stl(ByteReader& in, const InputShape& shape, TubeAxis axis, PartExtent& extent,
                 EndOutlines* outlines, InputFault& fault) {
    Bend orientation;
    orientation.axis = axis;
    return read_every_facet(in, shape, fault, ExtentTake{orientation, extent, outlines});
}

} // namespace tubewrap
