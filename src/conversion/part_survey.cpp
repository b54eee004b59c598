#include "conversion/part_survey.h"

#include "stl/ascii/ascii_reader.h"
#include "stl/binary/binary_reader.h"

namespace tubewrap {

namespace {

FacetReadStatus read_facet(AsciiReader& reader, Facet& facet, FacetProgress& progress,
                           InputFault& fault) {
    return read_ascii_facet(reader, facet, progress, fault);
}

FacetReadStatus read_facet(BinaryReader& reader, Facet& facet, FacetProgress& progress,
                           InputFault& fault) {
    return read_binary_facet(reader, facet, progress, fault);
}

template <class Reader> bool survey_facets(Reader& reader, PartSurvey& survey, InputFault& fault) {
    Facet facet;
    for (;;) {
        FacetProgress progress;
        switch (read_facet(reader, facet, progress, fault)) {
        case FacetReadStatus::facet:
            survey_facet(survey, facet);
            break;
        case FacetReadStatus::end:
            return true;
        case FacetReadStatus::fault:
            return false;
        }
    }
}

} // namespace

bool survey_stl(ByteReader& in, const InputShape& shape, PartSurvey& survey, InputFault& fault) {
    switch (shape.form) {
    case StlForm::ascii: {
        AsciiReader reader;
        reader.in = &in;
        return open_ascii_stl(reader, fault) && survey_facets(reader, survey, fault);
    }
    case StlForm::binary: {
        BinaryReader reader;
        reader.in = &in;
        open_binary_stl(reader);
        return survey_facets(reader, survey, fault);
    }
    case StlForm::damaged_binary:
        break;
    }
    const std::size_t buffered = std::min(in.end - in.pos, binary_head_size);
    describe_damaged_binary({in.buffer + in.pos, buffered}, shape.size, fault);
    return false;
}

} // namespace tubewrap
