// A pass over every facet of the input that writes nothing (the survey,
// the extent): the input's source of facets, opened and read through
// every solid of a text input, as the command's conversion reads it
// (ConversionSettings::every_solid), each facet handed on. Reports the
// faults the conversion would, so a bad file fails before any output
// exists.
#pragma once

#include "conversion/part_conversion.h"
#include "source/facet_source.h"
#include "source/input_fault.h"

namespace tubewrap {

// Before each facet is read, `take.buffered(reader)` may consume whole
// facets straight from the reader's buffer; `take.facet(facet)` gets each
// facet read one at a time. false, with the fault, where the input is
// unusable.
template <class Take>
bool read_every_facet(ByteReader& in, const InputShape& shape, InputFault& fault, Take&& take) {
    FacetSource source;
    if (!open_facet_source(source, in, shape, true, fault)) {
        return false;
    }
    return with_reader(source, [&](auto& reader) {
        Facet facet;
        for (;;) {
            take.buffered(reader);
            FacetProgress progress;
            switch (read_facet(reader, facet, progress, fault)) {
            case FacetReadStatus::facet:
                take.facet(facet);
                break;
            case FacetReadStatus::end:
                return true;
            case FacetReadStatus::fault:
                return false;
            }
        }
    });
}

} // namespace tubewrap
