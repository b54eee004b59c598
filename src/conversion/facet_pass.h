// A pass over every facet of the input that writes nothing (the survey,
// the extent): the reader for the form found, opened and read through
// every solid of a text input, as the command's conversion reads it
// (ConversionSettings::every_solid), each facet handed on. Reports the
// faults the conversion would, so a bad file fails before any output
// exists.
#pragma once

#include "conversion/read_facet.h"
#include "conversion/stl_conversion.h"
#include "stl/input_fault.h"

#include <algorithm>

namespace tubewrap {

// Before each facet is read, `take.buffered(reader)` may consume whole
// facets straight from the reader's buffer; `take.facet(facet)` gets each
// facet read one at a time. false, with the fault, where the input is
// unusable.
template <class Take>
bool read_every_facet(ByteReader& in, const InputShape& shape, InputFault& fault, Take&& take) {
    const auto each_facet = [&](auto& reader) {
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
    };
    switch (shape.form) {
    case InputForm::ascii: {
        AsciiReader reader;
        reader.in = &in;
        reader.every_solid = true;
        return open_ascii_stl(reader, fault) && each_facet(reader);
    }
    case InputForm::binary: {
        BinaryReader reader;
        reader.in = &in;
        open_binary_stl(reader);
        return each_facet(reader);
    }
    case InputForm::three_mf: {
        if (shape.package == nullptr) {
            fault = {};
            fault.kind = FaultKind::package_not_read;
            return false;
        }
        PackageReader reader;
        reader.package = shape.package;
        return each_facet(reader);
    }
    case InputForm::damaged_binary:
        break;
    }
    const std::size_t buffered = std::min(in.end - in.pos, binary_head_size);
    describe_damaged_binary({in.buffer + in.pos, buffered}, shape.size, fault);
    return false;
}

} // namespace tubewrap
