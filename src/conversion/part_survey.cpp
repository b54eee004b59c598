#include "conversion/part_survey.h"

#include "conversion/read_facet.h"
#include "conversion/record_runs.h"
#include "platform/compiler.h"
#include "stl/ascii/ascii_reader.h"
#include "stl/binary/binary_reader.h"

#include <algorithm>
#include <cstddef>

namespace tubewrap {

namespace {

// The whole records in the buffer, in runs, up to the first that is not
// finite, which the reader then reports.
void survey_buffered_records(BinaryReader& reader, PartSurvey& survey) {
    ByteReader& in = *reader.in;
    const std::size_t records = std::min(std::size_t{(in.end - in.pos) / binary_record_size},
                                         std::size_t{reader.declared - reader.taken});
    const char* const first = in.buffer + in.pos;
    FacetRun run;
    std::size_t done = 0;
    while (done < records) {
        const char* const start = first + done * binary_record_size;
        const std::size_t most = std::min(facet_run_max, records - done);
        start_run(run, survey);
        for (const char* record = start; run.count < most && record_is_finite(record);
             record += binary_record_size) {
            if (done + run.count + records_asked_ahead < records) {
                prefetch(record + records_asked_ahead * binary_record_size);
            }
            add_to_run(run, binary_record_facet(record));
        }
        survey_record_run(survey, run, start);
        done += run.count;
        if (run.count < most) {
            break; // a record that is not finite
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
