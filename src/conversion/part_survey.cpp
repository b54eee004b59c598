#include "conversion/part_survey.h"

#include "stl/ascii/ascii_reader.h"
#include "stl/binary/binary_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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

// The extent of a binary record's corners, straight from its bytes.
FacetBox record_box(const char* record) {
    float x[3], y[3], z[3];
    for (std::size_t i = 0; i < 3; ++i) {
        std::memcpy(&x[i], record + 12 + 12 * i, sizeof(float));
        std::memcpy(&y[i], record + 16 + 12 * i, sizeof(float));
        std::memcpy(&z[i], record + 20 + 12 * i, sizeof(float));
    }
    return {std::min({x[0], x[1], x[2]}), std::max({x[0], x[1], x[2]}),
            std::min({y[0], y[1], y[2]}), std::max({y[0], y[1], y[2]}),
            std::min({z[0], z[1], z[2]}), std::max({z[0], z[1], z[2]})};
}

// The whole records in the buffer in one loop, up to the first that is
// not finite, which the reader then reports.
void survey_buffered_records(BinaryReader& reader, PartSurvey& survey) {
    ByteReader& in = *reader.in;
    const std::size_t records = std::min(std::size_t{(in.end - in.pos) / binary_record_size},
                                         std::size_t{reader.declared - reader.taken});
    const char* record = in.buffer + in.pos;
    std::size_t done = 0;
    for (; done < records && record_is_finite(record); ++done, record += binary_record_size) {
        if (!survey_quickly(survey, record_box(record))) {
            survey_facet_slowly(survey, binary_record_facet(record));
        }
    }
    in.pos += done * binary_record_size;
    reader.taken += done;
}

void survey_buffered_records(AsciiReader& /*reader*/, PartSurvey& /*survey*/) {}

template <class Reader> bool survey_facets(Reader& reader, PartSurvey& survey, InputFault& fault) {
    Facet facet;
    for (;;) {
        survey_buffered_records(reader, survey);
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
